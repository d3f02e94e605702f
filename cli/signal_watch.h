// SPDX-License-Identifier: Apache-2.0
// Ctrl+C and SIGTERM as a cancel request. The signals are blocked in every thread and taken by
// one watching thread (sigwait), so no code runs in a signal handler. The watcher only records
// the signal and makes WakeFd() readable: whatever waits (the database wait's event loop, a
// read of the statement or the definitions) watches that descriptor and stops; the watcher
// itself never calls into a client library, which could block it.
#pragma once

#include <atomic>
#include <thread>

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
    int Caught() const { return caught_.load(std::memory_order_acquire); }
    // Readable from the first signal on (never drained).
    int WakeFd() const { return wake_[0]; }

  private:
    void Run();

    std::atomic<int> caught_{0};
    std::atomic<bool> stopping_{false};
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace qs::cli
