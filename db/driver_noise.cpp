// SPDX-License-Identifier: Apache-2.0
#include "db/driver_noise.h"

// Linux only (a memory file in place of descriptor 2); elsewhere a catch does nothing.
#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <mutex>
#include <string>

namespace qs {

#ifdef __linux__

namespace {

// Recursive so that a nested catch on the same thread can lock again, while a catch on another
// thread waits until the outermost one ends.
std::recursive_mutex g_mutex;
int g_depth = 0;  // catches open on the thread that holds the mutex

}  // namespace

DriverNoise::DriverNoise(bool active) : active_(active) {
    if (!active_) return;
    g_mutex.lock();
    // Only the outermost catch moves descriptor 2; a nested one keeps file_ at -1, so its Text is
    // empty and its destructor only counts down and unlocks.
    if (g_depth++ > 0) return;
    std::fflush(stderr);
    file_ = memfd_create("querysheet-driver-noise", MFD_CLOEXEC);
    if (file_ < 0) return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // On failure both descriptors are closed and reset to -1, so standard error stays where it
    // was.
    if (saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) {
        if (saved_ >= 0) close(saved_);
        close(file_);
        saved_ = file_ = -1;
    }
}

DriverNoise::~DriverNoise() {
    if (!active_) return;
    if (saved_ >= 0) {
        std::fflush(stderr);
        // The flush above sends what is still buffered into the memory file before the original
        // descriptor returns.
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    if (file_ >= 0) close(file_);
    --g_depth;
    g_mutex.unlock();
}

QString DriverNoise::Text() const {
    if (file_ < 0) return {};
    std::fflush(stderr);
    std::string text;
    char buffer[4096];
    // pread from offset 0 leaves the file position alone; reading stops at end of file or once
    // more than 64 KiB is gathered, so at most one 4096-byte block past that.
    for (off_t at = 0;;) {
        const ssize_t n = pread(file_, buffer, sizeof buffer, at);
        if (n <= 0 || text.size() > (1 << 16)) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return QString::fromUtf8(text).trimmed();
}

#else

// Nothing is caught here, so Text always returns empty.
DriverNoise::DriverNoise(bool active) : active_(active) {}
DriverNoise::~DriverNoise() = default;
QString DriverNoise::Text() const {
    return {};
}

#endif

}  // namespace qs
