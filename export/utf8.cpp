// SPDX-License-Identifier: Apache-2.0
#include "export/utf8.h"

namespace qs {

std::size_t FirstNonUtf8Byte(std::string_view s) {
    const std::size_t size = s.size();
    std::size_t i = 0;
    while (i < size) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t c = 0;
        // Lead bytes 0xC0, 0xC1 and those above 0xF4 are refused outright, since they begin only
        // overlong forms or code points past U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
        } else {
            return i;
        }
        // A sequence cut short by the end of the text reports its lead byte's offset.
        if (i + len > size) return i;
        for (std::size_t k = 1; k < len; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return i;
            c = (c << 6) | (t & 0x3F);
        }
        // The range check catches what the lead byte cannot: E0 80 80 decodes to 0, below 0x800,
        // so the offset of E0 is returned.
        if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return i;
        i += len;
    }
    return std::string_view::npos;
}

}  // namespace qs
