/*
 * Converts driver values held in QVariant into the export's FieldValue and guesses column types
 * from values. ToFieldValue branches on the variant's runtime type. Text, decimal text and
 * oversized unsigned numbers are written into the caller's buffer before the Make function is
 * called, so one buffer serves every cell. A decimal-typed column keeps its exact text when that
 * text is plain ASCII digits, '.' and '-'.
 */
#include "platform/field_value.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <charconv>
#include <limits>

namespace qs {

namespace {

// UTF-16 to UTF-8 into a reused buffer: the export reads every text cell through here, so it
// must not allocate once the buffer has grown to the longest text.
void AssignUtf8(std::string& out, QStringView text) {
    // Each UTF-16 unit encodes to at most 3 bytes, and a surrogate pair (2 units) to 4, so size*3
    // never overflows the buffer.
    out.resize(static_cast<std::size_t>(text.size()) * 3);
    char* p = out.data();
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Example: the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate is no character
        }
        // The code-point range picks a sequence of 1 to 4 bytes; U+00E9, for example, becomes 0xC3
        // 0xA9.
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Shrinks to the bytes actually written; the grown capacity stays for the next call.
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// A decimal text is ASCII already; copy it as it is.
bool AssignAsciiDecimal(std::string& out, QStringView text) {
    out.resize(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Any non-ASCII unit rejects the text; the caller then overwrites the buffer with UTF-8.
        if (c >= 0x80) return false;
        out[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    return IsAsciiDecimal(out);
}

DateTimeValue FromDate(const QDate& d) {
    DateTimeValue v;
    v.year = d.year();
    v.month = d.month();
    v.day = d.day();
    return v;
}

void SetTime(DateTimeValue& v, const QTime& t) {
    v.hour = t.hour();
    v.minute = t.minute();
    v.second = t.second();
    // QTime holds milliseconds, so 250 ms becomes 250000000 ns.
    v.nanosecond = t.msec() * 1000000;
}

}  // namespace

bool IsAsciiDecimal(std::string_view text) {
    // Empty text is not decimal; text such as "1E5" fails on the 'E' and is exported as text.
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
    return true;
}

FieldValue ToFieldValue(const FieldDef& field, const QVariant& v, std::string& buffer) {
    // A null of any type becomes a null value before the type is looked at.
    if (v.isNull()) return FieldValue::MakeNull();
    switch (v.typeId()) {
        case QMetaType::Bool:
            return FieldValue::MakeBool(v.toBool());
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
            return FieldValue::MakeInt(v.toLongLong());
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            // Values up to the int64 maximum stay integers; larger ones are written out as decimal
            // text.
            if (u <= static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                return FieldValue::MakeInt(static_cast<std::int64_t>(u));
            // The largest uint64, 18446744073709551615, has 20 digits, so 24 chars always fit.
            buffer.resize(24);
            const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), u).ptr;
            buffer.resize(static_cast<std::size_t>(end - buffer.data()));
            return FieldValue::MakeDecimal(buffer);
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return FieldValue::MakeFloat(v.toDouble());
        case QMetaType::QString: {
            // Reads the stored string in place instead of converting the variant.
            const QString* s = static_cast<const QString*>(v.constData());
            if (IsDecimalType(field.type) && AssignAsciiDecimal(buffer, *s))
                return FieldValue::MakeDecimal(buffer);
            AssignUtf8(buffer, *s);
            return FieldValue::MakeText(buffer);
        }
        case QMetaType::QDate:
            return FieldValue::MakeDateTime(FromDate(*static_cast<const QDate*>(v.constData())));
        case QMetaType::QTime: {
            DateTimeValue t;  // a time of day carries the date 1899-12-30
            SetTime(t, *static_cast<const QTime*>(v.constData()));
            return FieldValue::MakeDateTime(t);
        }
        case QMetaType::QDateTime: {
            const QDateTime& dt = *static_cast<const QDateTime*>(v.constData());
            DateTimeValue t = FromDate(dt.date());
            SetTime(t, dt.time());
            return FieldValue::MakeDateTime(t);
        }
        case QMetaType::QByteArray: {
            const QByteArray& b = *static_cast<const QByteArray*>(v.constData());
            return FieldValue::MakeBytes(
                std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
        }
        default:
            // Any other type is exported as its QVariant string form.
            AssignUtf8(buffer, v.toString());
            return FieldValue::MakeText(buffer);
    }
}

// Only Int and LongLong count as integers; a UInt value, for example, gives ftWideString.
FieldType InferredFieldType(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            return ftLargeint;
        case QMetaType::Double:
            return ftFloat;
        case QMetaType::QByteArray:
            return ftBlob;
        case QMetaType::Bool:
            return ftBoolean;
        default:
            return ftWideString;
    }
}

}  // namespace qs
