// SPDX-License-Identifier: Apache-2.0
#include "cli/stdout_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "export/types.h"

namespace qs::cli {

namespace {

// Written bytes are held up to this size (1 MiB) before they go to the descriptor.
constexpr std::size_t kBuffer = 1 << 20;

void WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // EPIPE means the reader closed the pipe, and it gets a message of its own.
        if (w < 0 && errno == EPIPE)
            throw Error(
                "Cannot write to standard output: its reader closed it before the workbook was "
                "complete (broken pipe).");
        if (w < 0)
            throw Error(std::string("Cannot write to standard output: ") + std::strerror(errno));
        // A partial write advances past what was taken, and the loop sends the rest.
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

// Compares the device and inode of descriptor 1 with those of path, so /dev/stdout or the redirect
// target matches; if either stat fails, the result is false.
bool IsStandardOutput(const std::string& path) {
    struct stat out {};
    struct stat named {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

ForwardStream::ForwardStream(int fd) : fd_(fd) {
    buf_.reserve(kBuffer);
}

ForwardStream::~ForwardStream() = default;

std::size_t ForwardStream::Read(void*, std::size_t) {
    throw Error("Cannot read back what was written to standard output.");
}

void ForwardStream::Seek(std::uint64_t pos) {
    // Seeking to the current position is a no-op, so writers that seek to where they already are
    // keep working.
    if (pos != written_) throw Error("Cannot seek in standard output.");
}

void ForwardStream::Write(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    // Counted before buffering, so Position and Size include bytes not yet sent.
    written_ += n;
    // There are three cases: the chunk fits the buffer and is kept; otherwise the buffer is
    // flushed, then a chunk under 1 MiB is buffered and a larger one is written straight through.
    // For example, with 900 KiB buffered, a 200 KiB write flushes the 900 KiB and buffers the 200
    // KiB.
    if (buf_.size() + n <= kBuffer) {
        buf_.insert(buf_.end(), p, p + n);
        return;
    }
    Flush();
    if (n < kBuffer) {
        buf_.insert(buf_.end(), p, p + n);
        return;
    }
    WriteAll(fd_, p, n);
}

void ForwardStream::Flush() {
    WriteAll(fd_, buf_.data(), buf_.size());
    buf_.clear();
}

void ForwardStream::TruncateFileHere() {
    struct stat st {};
    // Only regular files are cut; pipes and terminals have no length to cut.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Appending writes land at the end whatever is cut, and what came before is not ours.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || (flags & O_APPEND)) return;
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    // When the current offset is at or past the file's size, no old bytes lie beyond it.
    if (end < 0 || end >= st.st_size) return;
    if (::ftruncate(fd_, end) != 0)
        throw Error(std::string("Cannot cut standard output's file at the workbook's end: ") +
                    std::strerror(errno));
}

}  // namespace qs::cli
