// Seekable byte streams: the export writes its archive into one of these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
    FileStream() = default;
    void FlushBuffer();

    int fd_ = -1;
    std::string path_;
    std::uint64_t pos_ = 0;
    std::uint64_t size_ = 0;
    // Write-behind buffer: bytes [buf_start_, buf_start_ + buf_.size()) not yet in the file.
    std::vector<char> buf_;
    std::uint64_t buf_start_ = 0;
};

// A file that replaces its target only when complete: the bytes go to a temporary file in the
// target's folder, which Commit renames over the target. Without Commit (an error, or Discard)
// the temporary file is removed and the target keeps its old content.
class SafeFile {
  public:
    // Throws Error "Cannot create file "<target>". <reason>" when the folder cannot take a file.
    explicit SafeFile(const std::string& target);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    Stream& stream() { return *stream_; }
    void Commit();
    void Discard();
    bool IsOpen() const { return stream_ != nullptr; }

  private:
    std::string target_;
    std::string temp_path_;
    std::unique_ptr<FileStream> stream_;
};

// "Cannot create file "<path>". <reason>"
std::string CannotCreateFileMessage(const std::string& path, const std::string& reason);

}  // namespace qs
