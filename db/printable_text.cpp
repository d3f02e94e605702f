// SPDX-License-Identifier: Apache-2.0
#include "db/printable_text.h"

namespace qs {

namespace {

// What a terminal would act on, or what would reorder the text around it, instead of showing.
bool NeedsEscape(char32_t c) {
    if (c == u'\t' || c == u'\n') return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    // Bidirectional embeddings, overrides and isolates reorder what follows them.
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;
    return false;
}

}  // namespace

QString Printable(QStringView text) {
    const auto hex = [](char32_t u, int width) {
        return QString::number(u, 16).toUpper().rightJustified(width, u'0');
    };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        const char32_t u = c.unicode();
        if (c.isSurrogate() || (NeedsEscape(u) && u >= 0x100))
            out += u"\\u{"_qs + hex(u, 4) + u'}';
        else if (NeedsEscape(u))
            out += u"\\x"_qs + hex(u, 2);
        else
            out += c;
    }
    return out;
}

}  // namespace qs
