// SPDX-License-Identifier: Apache-2.0
#include "cli/signal_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Run(); });
}

SignalWatch::~SignalWatch() {
    stopping_.store(true);
    // Wakes the watcher with a signal it is waiting for; being stopped, it takes it as the cue
    // to end. A real signal arriving now is not recorded: the run is over.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void SignalWatch::Run() {
    const sigset_t set = CancelSignals();
    for (;;) {
        int signal_number = 0;
        if (sigwait(&set, &signal_number) != 0) continue;
        if (stopping_.load()) return;
        int expected = 0;
        if (caught_.compare_exchange_strong(expected, signal_number) && wake_[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
        }
    }
}

}  // namespace qs::cli
