// SPDX-License-Identifier: Apache-2.0
#include "db/row_prefetch.h"

#include <pthread.h>

#include <chrono>
#include <utility>

namespace qs {

namespace {

// Thrown inside the reading to end it early; never leaves the helper thread.
struct StopReading {};

}  // namespace

// How long a reading that is asked to stop may take to reach its next batch of rows before its
// statement is cancelled: rows that come quickly are never cut off by a cancel.
constexpr std::chrono::milliseconds kStopWait{200};

RowPrefetch::RowPrefetch(DirectRows& rows, StatementCanceller canceller, int columns,
                         qsizetype max_rows, std::size_t max_text_bytes)
    : rows_(rows),
      canceller_(std::move(canceller)),
      max_rows_(max_rows),
      max_text_bytes_(max_text_bytes),
      next_(columns) {
    thread_ = std::thread([this] { Loop(); });
}

RowPrefetch::~RowPrefetch() {
    bool stuck;
    {
        std::unique_lock lock(mutex_);
        stop_ = true;
        cv_.notify_all();
        stuck = !cv_.wait_for(lock, kStopWait, [this] { return !busy_; });
    }
    if (stuck) canceller_.Cancel();
    thread_.join();
}

void RowPrefetch::Request(const std::vector<FieldDef>& fields) {
    {
        std::lock_guard lock(mutex_);
        fields_ = fields;
        requested_ = true;
        rows_read_.store(0, std::memory_order_relaxed);
    }
    cv_.notify_all();
}

void RowPrefetch::Take(FetchOutcome& out, const std::function<void(qsizetype)>& waiting) {
    std::unique_lock lock(mutex_);
    while (!cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return ready_; })) {
        if (!waiting) continue;
        lock.unlock();
        try {
            waiting(rows_read_.load(std::memory_order_relaxed));
        } catch (...) {
            stop_ = true;
            throw;
        }
        lock.lock();
    }
    ready_ = false;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    std::swap(out, next_);
}

void RowPrefetch::Loop() {
    pthread_setname_np(pthread_self(), "rows");
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return requested_ || stop_; });
        if (stop_) break;
        requested_ = false;
        busy_ = true;
        lock.unlock();
        std::exception_ptr failure;
        bool stopped = false;
        try {
            FetchBlockInto(next_, rows_, fields_, max_rows_, max_text_bytes_, [this](qsizetype n) {
                rows_read_.store(n, std::memory_order_relaxed);
                if (stop_.load(std::memory_order_relaxed)) throw StopReading{};
            });
        } catch (const StopReading&) {
            stopped = true;
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        if (stopped) break;
        failure_ = failure;
        ready_ = true;
        cv_.notify_all();
    }
    // The destructor may be waiting for the reading to stop.
    cv_.notify_all();
}

}  // namespace qs
