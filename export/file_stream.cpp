// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <exception>

#include "export/stream.h"
#include "export/types.h"

namespace qs {

namespace {

constexpr std::size_t kFileBuffer = 1 << 20;
// A write at least this long goes to the file as it is (after what the buffer holds): copying it
// into the buffer first would cost more than the system call it saves.
constexpr std::size_t kDirectWrite = 64 << 10;
constexpr std::uint64_t kWriteBehind = 8 << 20;

}  // namespace

std::string CannotCreateFileMessage(const std::string& path, const std::string& reason) {
    return "Cannot create file \"" + path + "\". " + reason;
}

FileStream::FileStream(const std::string& path, Mode mode) : path_(path) {
    if (const int err = os::OpenFile(path, mode == Mode::Create, file_)) {
        if (mode == Mode::Create) throw Error(CannotCreateFileMessage(path, os::Reason(err)));
        throw Error("Cannot open file \"" + path + "\". " + os::Reason(err));
    }
    std::uint64_t size = 0;
    if (os::FileSize(file_, size) == 0) size_ = size;
}

FileStream::FileStream(os::File borrowed, const std::string& path)
    : file_(borrowed), owned_(false), path_(path) {}

FileStream::~FileStream() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; callers that care call Close themselves.
    }
}

void FileStream::WriteAt(const char* p, std::size_t n, std::uint64_t at) {
    if (const int err = os::WriteAt(file_, p, n, at))
        throw Error("Cannot write file \"" + path_ + "\". " + os::Reason(err));
    // A file written front to back goes to the disk while it grows, not all at the final
    // flush: the write-back of each finished stretch is started here and not waited for.
    if (at == behind_end_) {
        behind_end_ = at + n;
        if (behind_end_ - behind_start_ >= kWriteBehind) {
            os::StartWriteBack(file_, behind_start_, behind_end_ - behind_start_);
            behind_start_ = behind_end_;
        }
    }
}

void FileStream::FlushBuffer() {
    if (buf_.empty()) return;
    try {
        WriteAt(buf_.data(), buf_.size(), buf_start_);
    } catch (...) {
        buf_.clear();
        throw;
    }
    buf_.clear();
}

void FileStream::Write(const void* data, std::size_t n) {
    if (file_ == os::kNoFile)
        throw Error("Cannot write file \"" + path_ + "\". The file is closed");
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // Keep the buffer one contiguous run that ends at the position.
        if (!buf_.empty() && buf_start_ + buf_.size() != pos_) FlushBuffer();
        if (buf_.empty()) buf_start_ = pos_;
        if (n >= kDirectWrite) {
            FlushBuffer();
            WriteAt(p, n, pos_);  // a big write goes straight to the file, uncopied
            pos_ += n;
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
    if (file_ == os::kNoFile) return 0;
    if (!buf_.empty()) FlushBuffer();
    std::size_t done = 0;
    if (const int err = os::ReadAt(file_, buf, n, pos_, done))
        throw Error("Cannot read file \"" + path_ + "\". " + os::Reason(err));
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
    if (file_ == os::kNoFile) return;
    FlushBuffer();
    if (!durable) return;
    if (const int err = os::SyncFile(file_))
        throw Error("Cannot write file \"" + path_ + "\". " + os::Reason(err));
}

void FileStream::Close() {
    if (file_ == os::kNoFile) return;
    const os::File file = file_;
    std::exception_ptr failed;
    try {
        FlushBuffer();
    } catch (...) {
        failed = std::current_exception();
    }
    file_ = os::kNoFile;
    if (owned_ && !failed) {
        if (const int err = os::CloseFile(file))
            throw Error("Cannot write file \"" + path_ + "\". " + os::Reason(err));
    } else if (owned_) {
        os::CloseFile(file);
    }
    if (failed) std::rethrow_exception(failed);
}

}  // namespace qs
