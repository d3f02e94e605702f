// SPDX-License-Identifier: Apache-2.0
#include "db/streamed_fetch.h"

#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "db/query.h"
#include "export/types.h"

namespace qs {

// The blocks read and not yet taken. Shared with the database thread, which may outlive the
// waiting when it is given up.
struct StreamedFetch::Queue {
    std::mutex mutex;
    std::deque<FetchOutcome> blocks;

    void Push(FetchOutcome&& out) {
        std::lock_guard lock(mutex);
        blocks.push_back(std::move(out));
    }
    std::optional<FetchOutcome> Pop() {
        std::lock_guard lock(mutex);
        if (blocks.empty()) return std::nullopt;
        std::optional<FetchOutcome> out(std::move(blocks.front()));
        blocks.pop_front();
        return out;
    }
    bool Empty() {
        std::lock_guard lock(mutex);
        return blocks.empty();
    }
};

StreamedFetch::StreamedFetch(Query& query, qsizetype block_rows)
    : query_(query),
      thread_(query.connection_->Thread()),
      queue_(std::make_shared<Queue>()),
      busy_(thread_.ShowBusy()) {
    if (!query.active_ || !query.cursor_) return;
    query.streaming_ = true;
    // The queue is not bounded: every block ends in the result anyway, so one waiting here is
    // no extra memory, and a reader held back could wait for a GUI thread that waits for it.
    started_ = thread_.Start(QStringLiteral("Fetching the rest of the result..."),
                             query.ReadRest(std::numeric_limits<qsizetype>::max(), block_rows,
                                            [queue = queue_](FetchOutcome&& out) {
                                                queue->Push(std::move(out));
                                                if (Operation* op = Operation::Current())
                                                    op->Notify();
                                            }));
}

StreamedFetch::~StreamedFetch() {
    Stop();
}

bool StreamedFetch::MoreToCome() const {
    return started_ && (!started_->Ended() || !queue_->Empty());
}

bool StreamedFetch::TakeNext() {
    if (!started_) return false;
    for (;;) {
        if (std::optional<FetchOutcome> out = queue_->Pop()) {
            try {
                query_.TakeBlock(std::move(*out));
            } catch (const Error&) {
                // Said as the export of an incomplete result says it, with the reason.
                if (query_.Incomplete()) query_.CheckComplete();
                throw;
            }
            return true;
        }
        if (started_->Ended()) {
            query_.streaming_ = false;
            return false;
        }
        try {
            thread_.WaitNotified(*started_);
        } catch (const SilentAbort&) {
            TakeQueued();
            throw;
        }
    }
}

void StreamedFetch::Stop() noexcept {
    if (!started_) return;
    if (!started_->Ended()) {
        started_->Op().RequestCancel();
        try {
            while (!thread_.WaitNotified(*started_)) {
            }
        } catch (...) {
            // Cancelled as asked, or given up on: the connection was cut then.
        }
    }
    TakeQueued();
}

void StreamedFetch::TakeQueued() noexcept {
    // After a cancel, a read that failed failed because its connection was cut: its rows stay,
    // and the reason the result is incomplete is the cut, not the library's words for it.
    const bool cancelled = started_->Op().Cancelled();
    while (std::optional<FetchOutcome> out = queue_->Pop()) {
        if (cancelled) out->error.clear();
        try {
            query_.TakeBlock(std::move(*out));
        } catch (...) {
            // A failed read: the result is marked incomplete, which says it.
        }
    }
    query_.streaming_ = false;
    if (cancelled && query_.Incomplete()) emit query_.CompletenessChanged();
}

}  // namespace qs
