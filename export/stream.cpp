#include "export/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "export/types.h"

namespace qs {

namespace {

constexpr std::size_t kFileBuffer = 1 << 20;

std::string SystemReason(int err) {
    return std::strerror(err);
}

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string CannotCreateFileMessage(const std::string& path, const std::string& reason) {
    return "Cannot create file \"" + path + "\". " + reason;
}

// ---- MemoryStream ----

std::size_t MemoryStream::Read(void* buf, std::size_t n) {
    if (pos_ >= data_.size()) return 0;
    std::size_t take = std::min<std::uint64_t>(n, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
}

void MemoryStream::Write(const void* buf, std::size_t n) {
    if (n == 0) return;
    if (pos_ > data_.size()) data_.resize(pos_);
    std::size_t overlap = std::min<std::uint64_t>(n, data_.size() - pos_);
    if (overlap > 0) std::memcpy(data_.data() + pos_, buf, overlap);
    data_.insert(data_.end(), static_cast<const char*>(buf) + overlap,
                 static_cast<const char*>(buf) + n);
    pos_ += n;
}

void MemoryStream::Truncate(std::uint64_t n) {
    if (n < data_.size()) data_.resize(n);
    pos_ = std::min<std::uint64_t>(pos_, n);
}

// ---- FileStream ----

FileStream::FileStream(const std::string& path, Mode mode) : path_(path) {
    int flags = O_RDWR | O_CLOEXEC | (mode == Mode::Create ? (O_CREAT | O_TRUNC) : 0);
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) {
        int err = errno;
        if (mode == Mode::Create) throw Error(CannotCreateFileMessage(path, SystemReason(err)));
        throw Error("Cannot open file \"" + path + "\". " + SystemReason(err));
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

FileStream::~FileStream() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; callers that care call Close themselves.
    }
}

void FileStream::FlushBuffer() {
    std::size_t done = 0;
    while (done < buf_.size()) {
        ssize_t w = ::pwrite(fd_, buf_.data() + done, buf_.size() - done,
                             static_cast<off_t>(buf_start_ + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            buf_.clear();
            throw Error("Cannot write file \"" + path_ + "\". " + SystemReason(err));
        }
        done += static_cast<std::size_t>(w);
    }
    buf_.clear();
}

void FileStream::Write(const void* data, std::size_t n) {
    if (fd_ < 0) throw Error("Cannot write file \"" + path_ + "\". The file is closed");
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // Keep the buffer one contiguous run that ends at the position.
        if (!buf_.empty() && buf_start_ + buf_.size() != pos_) FlushBuffer();
        if (buf_.empty()) buf_start_ = pos_;
        if (buf_.empty() && n >= kFileBuffer) {
            buf_.assign(p, p + n);  // one big write: skip the copy loop
            pos_ += n;
            FlushBuffer();
            break;
        }
        std::size_t take = std::min(n, kFileBuffer - buf_.size());
        buf_.insert(buf_.end(), p, p + take);
        p += take;
        n -= take;
        pos_ += take;
        if (buf_.size() >= kFileBuffer) FlushBuffer();
    }
    size_ = std::max(size_, pos_);
}

std::size_t FileStream::Read(void* buf, std::size_t n) {
    if (fd_ < 0) return 0;
    if (!buf_.empty()) FlushBuffer();
    std::size_t done = 0;
    while (done < n) {
        ssize_t r =
            ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(pos_ + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw Error("Cannot read file \"" + path_ + "\". " + SystemReason(errno));
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    pos_ += done;
    return done;
}

void FileStream::Seek(std::uint64_t pos) {
    pos_ = pos;
}

std::uint64_t FileStream::Size() const {
    return size_;
}

void FileStream::Flush(bool durable) {
    if (fd_ < 0) return;
    FlushBuffer();
    if (durable && ::fsync(fd_) != 0)
        throw Error("Cannot write file \"" + path_ + "\". " + SystemReason(errno));
}

void FileStream::Close() {
    if (fd_ < 0) return;
    int fd = fd_;
    std::exception_ptr failed;
    try {
        FlushBuffer();
    } catch (...) {
        failed = std::current_exception();
    }
    fd_ = -1;
    if (::close(fd) != 0 && !failed)
        throw Error("Cannot write file \"" + path_ + "\". " + SystemReason(errno));
    if (failed) std::rethrow_exception(failed);
}

// ---- SafeFile ----

SafeFile::SafeFile(const std::string& target) : target_(target) {
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw Error(CannotCreateFileMessage(target, SystemReason(EISDIR)));
    if (target.empty()) throw Error(CannotCreateFileMessage(target, SystemReason(ENOENT)));

    std::string folder = FolderOf(target);
    std::string base = target.substr(target.find_last_of('/') + 1);
    std::random_device rd;
    for (int attempt = 0;; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
        temp_path_ = folder + "/." + base + "." + suffix + ".tmp";
        int fd = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // A replaced file keeps its permissions; a new one gets the usual ones.
            if (exists) ::fchmod(fd, st.st_mode & 07777);
            stream_.reset(new FileStream());
            stream_->fd_ = fd;
            stream_->path_ = temp_path_;
            return;
        }
        int err = errno;
        if (err != EEXIST || attempt > 100) {
            temp_path_.clear();
            throw Error(CannotCreateFileMessage(target, SystemReason(err)));
        }
    }
}

SafeFile::~SafeFile() {
    Discard();
}

void SafeFile::Commit() {
    if (!stream_) throw Error(CannotCreateFileMessage(target_, "The file is not open"));
    try {
        stream_->Flush(true);
        stream_->Close();
    } catch (...) {
        Discard();
        throw;
    }
    stream_.reset();
    if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
        throw Error(CannotCreateFileMessage(target_, SystemReason(err)));
    }
    temp_path_.clear();
}

void SafeFile::Discard() {
    if (stream_) {
        try {
            stream_->Close();
        } catch (...) {
            // The bytes are being thrown away anyway.
        }
        stream_.reset();
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

}  // namespace qs
