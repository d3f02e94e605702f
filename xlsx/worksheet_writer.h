// SPDX-License-Identifier: Apache-2.0
// The worksheet parts: their fixed opening and closing text and cell references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace qs {

// Column letters of a cell reference: 0 -> "A", 25 -> "Z", 26 -> "AA"; empty for negatives.
std::string GetA1ByCol(std::int32_t col_num, bool start_zero);

// "xl/worksheets/sheetN.xml" for the 1-based sheet number.
std::string WorksheetPartName(int sheet);

class CustomZipProvider;

// A short text kept in N bytes so that it is copied as N bytes, a fixed-size copy with no call,
// and then counted as its own length; the bytes after it are overwritten by what follows.
template <std::size_t N>
struct PaddedText {
    char bytes[N] = {};
    std::uint8_t size = 0;

    static_assert(N < 256);
    // False when the text does not fit.
    bool Assign(std::string_view s) {
        if (s.size() > N) return false;
        std::memcpy(bytes, s.data(), s.size());
        size = static_cast<std::uint8_t>(s.size());
        return true;
    }
    std::string_view view() const { return {bytes, size}; }
    // Copies into room of at least N bytes and returns the end of the text.
    char* CopyTo(char* out) const {
        std::memcpy(out, bytes, N);
        return out + size;
    }
};

// The worksheet text. Attached to a provider it is written in place inside the archive's
// compression chunk (nothing copied); detached it grows in memory of its own. Appending costs
// one capacity test and a copy; Room hands out space for a writer that fills it in place.
class SheetBuffer {
  public:
    void Append(std::string_view s) {
        Ensure(s.size());
        std::memcpy(end_, s.data(), s.size());
        end_ += s.size();
    }
    void Append(char c) {
        Ensure(1);
        *end_++ = c;
    }
    // At least n writable bytes at the end; Commit the end of what was written.
    char* Room(std::size_t n) {
        Ensure(n);
        return end_;
    }
    void Commit(char* end) { end_ = end; }
    // The end, when n bytes fit there without growing; otherwise null.
    char* RoomAtHand(std::size_t n) const {
        return static_cast<std::size_t>(cap_ - end_) >= n ? end_ : nullptr;
    }

    // From now on the text goes into the part that provider is writing; Detach hands over the
    // rest. The provider must see no other call in between.
    void Attach(CustomZipProvider* provider);
    void Detach();

    const char* data() const { return begin_; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    bool empty() const { return end_ == begin_; }
    void clear() { end_ = begin_; }
    // Drops the text and any tie to a provider (after a failure: nothing is handed over).
    void release();

  private:
    void Ensure(std::size_t n) {
        if (static_cast<std::size_t>(cap_ - end_) < n) Grow(n);
    }
    void Grow(std::size_t n);

    std::unique_ptr<char[]> own_;
    CustomZipProvider* provider_ = nullptr;
    char* begin_ = nullptr;
    char* end_ = nullptr;
    char* cap_ = nullptr;
};

}  // namespace qs
