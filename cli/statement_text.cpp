// SPDX-License-Identifier: Apache-2.0
#include "cli/statement_text.h"

#include "export/utf8.h"

namespace qs::cli {

qsizetype FirstNonUtf8Byte(QByteArrayView bytes) {
    const std::size_t at = qs::FirstNonUtf8Byte(
        std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
    // The checker's npos ("none bad") becomes -1, the value callers here test against.
    return at == std::string_view::npos ? -1 : static_cast<qsizetype>(at);
}

QString StatementBytesProblem(QByteArrayView bytes) {
    // The NUL check comes first, so input holding both a NUL and bad bytes reports the NUL.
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
