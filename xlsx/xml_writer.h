// SPDX-License-Identifier: Apache-2.0
// A small XML writer for the package parts: UTF-8, attributes in the order set, no indentation,
// empty elements in the short form.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "export/force_inline.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace qs {

class XmlWriter {
  public:
    // Starts with <?xml version="1.0" encoding="UTF-8" standalone="yes"?> and CR LF.
    XmlWriter();

    XmlWriter& Start(std::string_view name);
    XmlWriter& Attr(std::string_view name, std::string_view value);
    XmlWriter& Attr(std::string_view name, long long value);
    XmlWriter& Text(std::string_view text);
    XmlWriter& End();
    // <name>text</name>
    XmlWriter& Element(std::string_view name, std::string_view text);

    // Closes every open element and returns the document.
    const std::string& Finish();

    static void AppendEscapedText(std::string& out, std::string_view text);
    static void AppendEscapedAttr(std::string& out, std::string_view text);

  private:
    void CloseStartTag();

    std::string out_;
    std::vector<std::string> open_;
    bool start_tag_open_ = false;
};

// Cell text escaped for an element's content: &, < and > as entities, CR as a character reference
// (a parser turns a literal CR into a line feed). Characters XML cannot carry become a blank;
// invalid UTF-8 becomes U+FFFD, one for each longest run of bytes that starts a character and
// breaks off ("61 E2 82 62" is "a", U+FFFD, "b"), one for each other stray byte.
void AppendXMLValue(std::string& out, std::string_view text);
// The same into raw space of at least kXMLValueGrowth * text.size() bytes; returns the end.
// When replaced is given, it counts the characters written as a blank or U+FFFD.
inline constexpr std::size_t kXMLValueGrowth = 5;
char* WriteXMLValue(char* out, std::string_view text, std::int64_t* replaced = nullptr);
// WriteXMLValue for a cell's text: most are eight to sixteen plain bytes, which two overlapping
// eight-byte words test and copy with no call; the rest take WriteXMLValue.
QS_FORCE_INLINE char* WriteCellXMLValue(char* out, std::string_view text, std::int64_t* replaced);
std::string StrToXMLValue(std::string_view text);

// Length of the valid UTF-8 sequence at p (at most end), or 0 for an invalid one.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end);
// Length of the invalid UTF-8 at p (at most end) that stands for one U+FFFD: the bytes that
// begin a character before it breaks off, or the one stray byte.
std::size_t BrokenUtf8Length(const unsigned char* p, const unsigned char* end);

// Whether all eight bytes of w stand for themselves in a value: printable ASCII other than the
// markup characters & < >.
inline bool AllPlainXmlBytes(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    if (w & kHighs) return false;
    if ((w - 0x20 * kOnes) & kHighs) return false;  // a byte below 0x20 borrows
    return !(has_zero(w ^ ('&' * kOnes)) | has_zero(w ^ ('<' * kOnes)) |
             has_zero(w ^ ('>' * kOnes)));
}

QS_FORCE_INLINE char* WriteCellXMLValue(char* out, std::string_view text, std::int64_t* replaced) {
    const std::size_t n = text.size();
    if (n - 8 <= 8) {  // 8 to 16 bytes; shorter ones wrap round to large
        std::uint64_t head, tail;
        std::memcpy(&head, text.data(), 8);
        std::memcpy(&tail, text.data() + n - 8, 8);
#if defined(__SSE2__) || defined(_M_X64)
        // Both words in one register, tested in a few instructions. Signed, the bytes below
        // 0x20 are the control characters and every byte from 0x80 on; '<' and '>' differ only
        // in bit 1.
        const __m128i v =
            _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
        __m128i bad = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
        bad = _mm_or_si128(bad, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
        bad = _mm_or_si128(bad,
                           _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('>')));
        const bool plain = _mm_movemask_epi8(bad) == 0;
#else
        const bool plain = AllPlainXmlBytes(head) && AllPlainXmlBytes(tail);
#endif
        if (plain) {
            std::memcpy(out, &head, 8);
            std::memcpy(out + n - 8, &tail, 8);
            return out + n;
        }
    }
    return WriteXMLValue(out, text, replaced);
}

inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

}  // namespace qs
