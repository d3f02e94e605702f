// SPDX-License-Identifier: Apache-2.0
#include "cli/signal_aware_read.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "cli/export_job.h"
#include "cli/signal_watch.h"

namespace qs::cli {

namespace {

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void ThrowIfCaught(const SignalWatch& watch) {
    if (const int s = watch.Caught()) throw Cancelled(s);
}

}  // namespace

// Checks for a signal before opening, then loops: poll waits with no timeout on the input and the
// wake descriptor, a caught signal throws Cancelled, and reads append until end of input, an error
// or the limit.
ReadResult ReadWhole(const QString& path, const SignalWatch& watch, qsizetype limit) {
    ReadResult r;
    ThrowIfCaught(watch);
    const bool from_stdin = path == u"-";
    // Not blocking in open: a FIFO without a writer would keep it waiting. Standard input is
    // shared with the shell, so its flags stay as they are; poll alone guards its reads.
    const int fd = from_stdin ? STDIN_FILENO
                              : ::open(QFile::encodeName(path).constData(),
                                       O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // errno is taken before anything else can change it; only ENOENT counts as missing.
        r.missing = errno == ENOENT;
        r.error = ErrnoText(errno);
        return r;
    }
    // Closes the opened descriptor on every return or throw, but never standard input, which the
    // process shares.
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) ::close(fd);
        }
    } closer{fd, !from_stdin};
    struct stat st;
    // Opening a folder read-only can succeed, so it is caught here and reported as a folder
    // instead of failing later on read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        r.folder = true;
        r.error = u"it is a folder"_qs;
        return r;
    }
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {watch.WakeFd(), POLLIN, 0}};
        // When the watcher has no wake descriptor, only the input is watched.
        const int n = ::poll(fds, watch.WakeFd() >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.error = ErrnoText(errno);
            return r;
        }
        // Checked after every wake, so a signal wins even when input is ready too.
        ThrowIfCaught(watch);
        if (fds[0].revents == 0) continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            // Checked before appending: a read that would take the total past the limit discards
            // everything read so far.
            if (r.bytes.size() + got > limit) {
                r.bytes = QByteArray();
                r.too_large = true;
                // limit >> 20 turns bytes into MiB, so a limit of 64 << 20 shows as 64.
                r.error = u"it holds more than %1 MiB"_qs.arg(limit >> 20);
                return r;
            }
            r.bytes.append(buffer, got);
            continue;
        }
        if (got == 0) return r;
        // EAGAIN comes from the non-blocking descriptor when nothing is ready yet; the loop goes
        // back to poll.
        if (errno == EAGAIN || errno == EINTR) continue;
        r.error = ErrnoText(errno);
        return r;
    }
}

}  // namespace qs::cli
