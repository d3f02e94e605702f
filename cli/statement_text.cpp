#include "cli/statement_text.h"

namespace qs::cli {

qsizetype FirstNonUtf8Byte(QByteArrayView bytes) {
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        qsizetype len = 0;
        char32_t c = 0;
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
        if (i + len > size) return i;
        for (qsizetype k = 1; k < len; ++k) {
            const auto t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80) return i;
            c = (c << 6) | (t & 0x3F);
        }
        if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return i;
        i += len;
    }
    return -1;
}

QString StatementBytesProblem(QByteArrayView bytes) {
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        return u"holds a NUL byte (at byte %1), which would end the statement there and drop "
               "the rest; nothing was run"_qs.arg(nul);
    if (const qsizetype bad = FirstNonUtf8Byte(bytes); bad >= 0)
        return u"is not UTF-8 text (byte %1 is 0x%2), and would run as other characters; "
               "nothing was run"_qs.arg(bad)
                   .arg(static_cast<unsigned char>(bytes[bad]), 2, 16, QChar(u'0'));
    return {};
}

}  // namespace qs::cli
