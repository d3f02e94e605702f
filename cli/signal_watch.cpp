#include "cli/signal_watch.h"

#include <pthread.h>
#include <signal.h>

namespace qs::cli {

namespace {

sigset_t CancelSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

SignalWatch::SignalWatch() {
    const sigset_t set = CancelSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this] { Run(); });
}

SignalWatch::~SignalWatch() {
    Disarm();
    stopping_.store(true);
    // Wakes the watcher with a signal it is waiting for; being stopped, it takes it as the cue
    // to end. A real signal arriving now is not recorded: the run is over.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

void SignalWatch::Run() {
    const sigset_t set = CancelSignals();
    for (;;) {
        int signal_number = 0;
        if (sigwait(&set, &signal_number) != 0) continue;
        if (stopping_.load()) return;
        int expected = 0;
        caught_.compare_exchange_strong(expected, signal_number);
        std::lock_guard lock(mutex_);
        canceller_.Cancel();
    }
}

void SignalWatch::Arm(StatementCanceller canceller) {
    std::lock_guard lock(mutex_);
    canceller_ = std::move(canceller);
    // A signal that came before the statement started still stops it.
    if (Caught()) canceller_.Cancel();
}

void SignalWatch::Disarm() {
    std::lock_guard lock(mutex_);
    canceller_ = StatementCanceller();
}

}  // namespace qs::cli
