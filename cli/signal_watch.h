// Ctrl+C and SIGTERM as a cancel request. The signals are blocked in every thread and taken by
// one watching thread (sigwait), so no code runs in a signal handler: the watcher records the
// signal, which the export checks at every record, and asks the database to stop a statement
// that is still running in the server.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "db/db_cancel.h"

namespace qs::cli {

class SignalWatch {
  public:
    // Blocks SIGINT and SIGTERM in the calling thread and in every thread started after it, then
    // starts the watcher. Construct it first thing in main, before any other thread exists.
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // 0 until a signal came, then its number (the first one).
    int Caught() const { return caught_.load(std::memory_order_relaxed); }

    // A signal from now on also cancels through canceller (on the watcher's thread). Disarm
    // before the connection it belongs to closes.
    void Arm(StatementCanceller canceller);
    void Disarm();

  private:
    void Run();

    std::atomic<int> caught_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // guards canceller_
    StatementCanceller canceller_;
    std::thread thread_;
};

// Disarms on leaving a scope, whichever way it is left.
class ArmedCanceller {
  public:
    explicit ArmedCanceller(SignalWatch* watch) : watch_(watch) {}
    ~ArmedCanceller() {
        if (watch_) watch_->Disarm();
    }
    ArmedCanceller(const ArmedCanceller&) = delete;
    ArmedCanceller& operator=(const ArmedCanceller&) = delete;

  private:
    SignalWatch* watch_;
};

}  // namespace qs::cli
