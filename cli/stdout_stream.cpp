#include "cli/stdout_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "export/types.h"

namespace qs::cli {

namespace {

constexpr std::size_t kBuffer = 1 << 20;

void WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0)
            throw Error(std::string("Cannot write to standard output: ") + std::strerror(errno));
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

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
    WriteAll(fd_, p, n);
}

void ForwardStream::Flush() {
    WriteAll(fd_, buf_.data(), buf_.size());
    buf_.clear();
}

}  // namespace qs::cli
