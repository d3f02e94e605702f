// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cstring>

#include "export/stream.h"

namespace qs {

std::size_t MemoryStream::Read(void* buf, std::size_t n) {
    // This returns the number of bytes copied, and 0 at or past the end.
    if (pos_ >= data_.size()) return 0;
    std::size_t take = std::min<std::uint64_t>(n, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
}

void MemoryStream::Write(const void* buf, std::size_t n) {
    if (n == 0) return;
    // Writing past the end first fills the gap with zero bytes. With size 4 and position 2, a
    // 5-byte write overwrites 2 bytes, appends 3, and leaves size and position at 7.
    if (pos_ > data_.size()) data_.resize(pos_);
    std::size_t overlap = std::min<std::uint64_t>(n, data_.size() - pos_);
    if (overlap > 0) std::memcpy(data_.data() + pos_, buf, overlap);
    data_.insert(data_.end(), static_cast<const char*>(buf) + overlap,
                 static_cast<const char*>(buf) + n);
    pos_ += n;
}

void MemoryStream::Reserve(std::uint64_t n) {
    // The room is counted from the farther of the position and the end.
    const std::uint64_t want = std::max<std::uint64_t>(pos_, data_.size()) + n;
    if (want > data_.capacity()) data_.reserve(static_cast<std::size_t>(want));
}

void MemoryStream::Truncate(std::uint64_t n) {
    // This only ever shrinks the data; the position is pulled back to at most n.
    if (n < data_.size()) data_.resize(n);
    pos_ = std::min<std::uint64_t>(pos_, n);
}

}  // namespace qs
