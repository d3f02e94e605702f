// SPDX-License-Identifier: Apache-2.0
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

#include "export/os/wait_interrupt.h"

namespace qs::os {

namespace {

struct Installed {
    std::mutex mutex;
    int fd = -1;
    // Shared, so that a wait still running keeps the function it took alive.
    std::shared_ptr<const std::function<void()>> check;
};

Installed& Current() {
    static Installed installed;
    return installed;
}

}  // namespace

WaitInterrupt::WaitInterrupt(int wake_fd, std::function<void()> check) {
    Installed& i = Current();
    std::lock_guard lock(i.mutex);
    i.fd = wake_fd;
    i.check = std::make_shared<const std::function<void()>>(std::move(check));
}

WaitInterrupt::~WaitInterrupt() {
    Installed& i = Current();
    std::lock_guard lock(i.mutex);
    i.fd = -1;
    i.check.reset();
}

void InterruptibleSleep(int ms) {
    int fd = -1;
    std::shared_ptr<const std::function<void()>> check;
    {
        Installed& i = Current();
        std::lock_guard lock(i.mutex);
        fd = i.fd;
        check = i.check;
    }
    if (check) (*check)();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int n;
        while ((n = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        if (n > 0 && check) (*check)();
    }
    // No descriptor, or one that turned readable without a cancel: the rest of the time asleep,
    // so that a wait keeps its length.
    const auto left = until - std::chrono::steady_clock::now();
    if (left > std::chrono::steady_clock::duration::zero())
        ::usleep(static_cast<useconds_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
}

}  // namespace qs::os
