// SPDX-License-Identifier: Apache-2.0
// The workbook written to a pipe: a stream over a file descriptor that only goes forward, with
// no seek and no read back, so that nothing but the bytes already sent is ever needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/stream.h"

namespace qs::cli {

// Whether path is the file that standard output goes to (/dev/stdout, or the file the shell
// redirected it to), so that nothing else is printed into the workbook.
bool IsStandardOutput(const std::string& path);

class ForwardStream final : public Stream {
  public:
    explicit ForwardStream(int fd);
    ~ForwardStream() override;
    ForwardStream(const ForwardStream&) = delete;
    ForwardStream& operator=(const ForwardStream&) = delete;

    std::size_t Read(void* buf, std::size_t n) override;
    void Write(const void* buf, std::size_t n) override;
    std::uint64_t Position() const override { return written_; }
    // Only to where it already is: anything else throws qs::Error.
    void Seek(std::uint64_t pos) override;
    std::uint64_t Size() const override { return written_; }

    // Sends what is buffered. Throws qs::Error with the system's reason.
    void Flush();
    // When the descriptor is a regular file (`1<> file`), cuts it where the workbook ends, so no
    // bytes of a longer old file stay behind it. Call after Flush. Throws qs::Error.
    void TruncateFileHere();

  private:
    int fd_;
    std::vector<char> buf_;
    std::uint64_t written_ = 0;  // counted when taken, buffered or not
};

}  // namespace qs::cli
