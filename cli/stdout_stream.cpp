#include "cli/stdout_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "export/types.h"

namespace qs::cli {

namespace {

constexpr std::size_t kBuffer = 1 << 20;

}  // namespace

ForwardStream::ForwardStream(int fd) : fd_(fd) {
    buf_.reserve(kBuffer);
}

ForwardStream::~ForwardStream() = default;

std::size_t ForwardStream::Read(void*, std::size_t) {
    throw Error("Cannot read back what was written to standard output.");
}

void ForwardStream::Seek(std::uint64_t pos) {
    if (pos != written_) throw Error("Cannot seek in standard output.");
}

void ForwardStream::Write(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    written_ += n;
    if (buf_.size() + n <= kBuffer) {
        buf_.insert(buf_.end(), p, p + n);
        return;
    }
    Flush();
    if (n < kBuffer) {
        buf_.insert(buf_.end(), p, p + n);
        return;
    }
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0)
            throw Error(std::string("Cannot write to standard output: ") + std::strerror(errno));
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void ForwardStream::Flush() {
    const char* p = buf_.data();
    std::size_t n = buf_.size();
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0)
            throw Error(std::string("Cannot write to standard output: ") + std::strerror(errno));
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    buf_.clear();
}

}  // namespace qs::cli
