// SPDX-License-Identifier: Apache-2.0
// Seekable byte streams: the export writes its archive into one of these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "export/os/file.h"

namespace qs {

class Stream {
  public:
    virtual ~Stream() = default;
    // Reads up to n bytes at the position; returns how many were read (0 at the end).
    virtual std::size_t Read(void* buf, std::size_t n) = 0;
    // Writes all n bytes at the position or throws Error.
    virtual void Write(const void* buf, std::size_t n) = 0;
    virtual std::uint64_t Position() const = 0;
    virtual void Seek(std::uint64_t pos) = 0;
    virtual std::uint64_t Size() const = 0;
    // A hint: about n more bytes are coming at the position. Streams that can make room for them
    // in one go (an in-memory one) do; the others ignore it.
    virtual void Reserve(std::uint64_t n) { (void)n; }

    void Write(std::string_view s) { Write(s.data(), s.size()); }
};

class MemoryStream final : public Stream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::string_view initial) : data_(initial.begin(), initial.end()) {}

    std::size_t Read(void* buf, std::size_t n) override;
    void Write(const void* buf, std::size_t n) override;
    std::uint64_t Position() const override { return pos_; }
    void Seek(std::uint64_t pos) override { pos_ = pos; }
    std::uint64_t Size() const override { return data_.size(); }
    void Reserve(std::uint64_t n) override;

    const std::vector<char>& Data() const { return data_; }
    std::string_view View() const { return {data_.data(), data_.size()}; }
    void Clear() {
        data_.clear();
        pos_ = 0;
    }
    // Cuts the stream back to n bytes (position is clamped).
    void Truncate(std::uint64_t n);

  private:
    std::vector<char> data_;
    std::uint64_t pos_ = 0;
};

// An in-memory stream kept in fixed-size blocks: it grows without moving or copying what it
// holds, and it can hand its bytes over block by block, freeing each block once it is copied, so
// that moving it into another stream never holds its content twice.
class BlockStream final : public Stream {
  public:
    BlockStream() = default;
    ~BlockStream() override;
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    std::size_t Read(void* buf, std::size_t n) override;
    void Write(const void* buf, std::size_t n) override;
    std::uint64_t Position() const override { return pos_; }
    void Seek(std::uint64_t pos) override { pos_ = pos; }
    std::uint64_t Size() const override { return size_; }

    // Writes every byte, from the first, to out at its position and empties this stream; each
    // block is freed as soon as it has been written. A failure leaves this stream empty too.
    void MoveTo(Stream& out);

    static constexpr std::size_t kBlock = 1 << 20;

  private:
    char* Block(std::size_t index);  // allocates it, zero-filled, when missing
    void FreeAll();

    std::vector<char*> blocks_;
    std::uint64_t pos_ = 0;
    std::uint64_t size_ = 0;
};

// A file opened for reading and writing. Throws Error with the system's reason on failure.
class FileStream final : public Stream {
  public:
    enum class Mode { Create, Open };
    FileStream(const std::string& path, Mode mode);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::size_t Read(void* buf, std::size_t n) override;
    void Write(const void* buf, std::size_t n) override;
    std::uint64_t Position() const override { return pos_; }
    void Seek(std::uint64_t pos) override;
    std::uint64_t Size() const override;

    // Flushes buffered bytes and, with durable, asks the system to put them on disk.
    void Flush(bool durable);
    void Close();
    const std::string& Path() const { return path_; }

  private:
    friend class SafeFile;
    // Over a file that another object owns and closes; messages name path.
    FileStream(os::File borrowed, const std::string& path);
    void FlushBuffer();
    void WriteAt(const char* p, std::size_t n, std::uint64_t at);

    os::File file_ = os::kNoFile;
    bool owned_ = true;
    std::string path_;
    std::uint64_t pos_ = 0;
    std::uint64_t size_ = 0;
    // Write-behind buffer: bytes [buf_start_, buf_start_ + buf_.size()) not yet in the file.
    std::vector<char> buf_;
    std::uint64_t buf_start_ = 0;
    // Written bytes [behind_start_, behind_end_) whose write-back is not started yet.
    std::uint64_t behind_start_ = 0;
    std::uint64_t behind_end_ = 0;
};

// "Cannot create file "<path>". <reason>"
std::string CannotCreateFileMessage(const std::string& path, const std::string& reason);

}  // namespace qs
