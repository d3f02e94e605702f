// SPDX-License-Identifier: Apache-2.0
#include "result/field_value.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <charconv>
#include <cstring>
#include <limits>

#include "export/number_format.h"
#include "result/value_parse.h"

namespace qs {

namespace {

void SetTime(DateTimeValue& v, std::int64_t msecs) {
    v.hour = static_cast<int>(msecs / 3600000);
    v.minute = static_cast<int>(msecs / 60000 % 60);
    v.second = static_cast<int>(msecs / 1000 % 60);
    v.nanosecond = static_cast<int>(msecs % 1000) * 1000000;
}

// Days since 1970-01-01 of 0001-01-01: before it, years count without a year 0 in Qt's dates.
constexpr std::int64_t kFirstDay = -719162;
// Days since 1970-01-01 of 9999-12-31: the last date written with four year digits.
constexpr std::int64_t kLastDay = 2932896;

// Milliseconds since 1970-01-01 00:00 of a wall clock as its date and time.
DateTimeValue FromWallMsecs(std::int64_t msecs) {
    const DayAndTime split = SplitWallMsecs(msecs);
    DateTimeValue v = DateFromDays(split.days);
    SetTime(v, split.msecs);
    return v;
}

// Two digits of v at p.
inline char* Put2(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
}

// "yyyy-MM-dd HH:mm:ss[.zzz]" pieces as the grid shows them (milliseconds only when present).
char* PutDate(char* p, const DateTimeValue& v) {
    p = Put2(p, v.year / 100);
    p = Put2(p, v.year % 100);
    *p++ = '-';
    p = Put2(p, v.month);
    *p++ = '-';
    return Put2(p, v.day);
}

char* PutTime(char* p, const DateTimeValue& v) {
    p = Put2(p, v.hour);
    *p++ = ':';
    p = Put2(p, v.minute);
    *p++ = ':';
    p = Put2(p, v.second);
    if (const int ms = v.nanosecond / 1000000) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + ms / 100);
        p = Put2(p, ms % 100);
    }
    return p;
}

// UTF-16 to UTF-8 into a reused buffer: the export reads every text cell through here, so it
// must not allocate once the buffer has grown to the longest text.
void AssignUtf8(std::string& out, QStringView text) {
    out.resize(static_cast<std::size_t>(text.size()) * 3);
    char* p = out.data();
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate is no character
        }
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
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// A decimal text is ASCII already; copy it as it is.
bool AssignAsciiDecimal(std::string& out, QStringView text) {
    out.resize(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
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
    v.nanosecond = t.msec() * 1000000;
}

// A date column whose database keeps dates as text: a text there that is no date in the stored
// form may still be one in another ISO 8601 spelling.
bool IsDateText(const FieldDef& field) {
    return field.normalize == Normalize::IsoDate || field.normalize == Normalize::IsoTime ||
           field.normalize == Normalize::IsoDateTime;
}

// A time or timestamp value gets the fraction digits its field's database writes.
void SetFractionDigits(FieldValue& value, const FieldDef& field) {
    if (field.scale >= 0 && field.scale <= 9)
        value.fraction_digits = static_cast<std::int8_t>(field.scale);
}

FieldValue TimeValue(const FieldDef& field, const DateTimeValue& v) {
    FieldValue value = FieldValue::MakeDateTime(v);
    SetFractionDigits(value, field);
    return value;
}

}  // namespace

bool IsAsciiDecimal(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
    return true;
}

FieldValue ToFieldValue(const FieldDef& field, const QVariant& v, std::string& buffer) {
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
            if (u <= static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                return FieldValue::MakeInt(static_cast<std::int64_t>(u));
            buffer.resize(24);
            const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), u).ptr;
            buffer.resize(static_cast<std::size_t>(end - buffer.data()));
            return FieldValue::MakeDecimal(buffer);
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return FieldValue::MakeFloat(v.toDouble());
        case QMetaType::QString: {
            const QString* s = static_cast<const QString*>(v.constData());
            if (IsDecimalType(field.type) && AssignAsciiDecimal(buffer, *s))
                return FieldValue::MakeDecimal(buffer);
            AssignUtf8(buffer, *s);
            FieldValue text = FieldValue::MakeText(buffer);
            text.date_text = IsDateText(field);
            return text;
        }
        case QMetaType::QDate:
            return FieldValue::MakeDateTime(FromDate(*static_cast<const QDate*>(v.constData())));
        case QMetaType::QTime: {
            DateTimeValue t;  // a time of day carries the date 1899-12-30
            SetTime(t, *static_cast<const QTime*>(v.constData()));
            return TimeValue(field, t);
        }
        case QMetaType::QDateTime: {
            const QDateTime& dt = *static_cast<const QDateTime*>(v.constData());
            DateTimeValue t = FromDate(dt.date());
            SetTime(t, dt.time());
            FieldValue value = TimeValue(field, t);
            if (field.zoned) {
                value.has_offset = true;
                value.utc_offset = dt.offsetFromUtc();
            }
            return value;
        }
        case QMetaType::QByteArray: {
            const QByteArray& b = *static_cast<const QByteArray*>(v.constData());
            return FieldValue::MakeBytes(
                std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
        }
        default:
            AssignUtf8(buffer, v.toString());
            return FieldValue::MakeText(buffer);
    }
}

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

bool StoredFieldValue(const FieldDef& field, const NativeCell& c, FieldValue& value) {
    // value is a default one: only what the kind needs is set, with no value made and copied
    // over it (this runs for every cell an export reads from the store).
    switch (c.kind) {
        case CellKind::Null:
            return true;
        case CellKind::Bool:
            value.kind = FieldValue::Bool;
            value.b = c.i != 0;
            return true;
        case CellKind::Int:
            if (c.meta == QMetaType::ULongLong && c.i < 0) return false;  // beyond qint64
            value.kind = FieldValue::Int;
            value.i = c.i;
            return true;
        case CellKind::Double:
            value.kind = FieldValue::Float;
            value.f = c.f;
            return true;
        case CellKind::Date:
            if (c.i < kFirstDay) return false;
            value.kind = FieldValue::DateTime;
            value.dt = DateFromDays(c.i);
            return true;
        case CellKind::Time:
            value.kind = FieldValue::DateTime;  // a time of day carries the date 1899-12-30
            SetTime(value.dt, c.i);
            SetFractionDigits(value, field);
            return true;
        case CellKind::DateTime:
            // A day of margin for the offset.
            if (c.i < (kFirstDay + 1) * kMsecsPerDay) return false;
            switch (c.spec) {
                case TimeSpec::Utc:
                case TimeSpec::Local:  // kept as the wall clock read
                    value.dt = FromWallMsecs(c.i);
                    break;
                case TimeSpec::Offset:
                    value.dt = FromWallMsecs(c.i + c.offset * 1000LL);
                    value.has_offset = field.zoned;
                    value.utc_offset = c.offset;
                    break;
                default:
                    return false;
            }
            value.kind = FieldValue::DateTime;
            SetFractionDigits(value, field);
            return true;
        case CellKind::Text:
            value.s = c.s;
            if (IsDecimalType(field.type) && IsAsciiDecimal(c.s)) {
                value.kind = FieldValue::Decimal;
            } else {
                value.kind = FieldValue::Text;
                value.date_text = IsDateText(field);
            }
            return true;
        case CellKind::Bytes:
            value.kind = FieldValue::Bytes;
            value.s = c.s;
            return true;
        case CellKind::Other:
            return false;
    }
    return false;
}

char* StoredDisplayTextInto(const FieldDef& field, const NativeCell& c, char* buf,
                            std::size_t size) {
    if (field.IsBlobLike()) return nullptr;
    char* p = buf;
    switch (c.kind) {
        case CellKind::Null:
            return p;
        case CellKind::Text:
            if (IsDecimalType(field.type) || c.s.size() > size) return nullptr;
            if (!c.s.empty()) std::memcpy(p, c.s.data(), c.s.size());
            return p + c.s.size();
        case CellKind::Date:
            if (c.i < kFirstDay || c.i > kLastDay || size < kStoredDisplayTextMax) return nullptr;
            return PutDate(p, DateFromDays(c.i));
        case CellKind::Time: {
            if (size < kStoredDisplayTextMax) return nullptr;
            DateTimeValue t;
            SetTime(t, c.i);
            return PutTime(p, t);
        }
        case CellKind::DateTime: {
            const std::int64_t wall = c.spec == TimeSpec::Offset ? c.i + c.offset * 1000LL : c.i;
            if (wall < kFirstDay * kMsecsPerDay || wall >= (kLastDay + 1) * kMsecsPerDay ||
                size < kStoredDisplayTextMax)
                return nullptr;
            const DateTimeValue v = FromWallMsecs(wall);
            p = PutDate(p, v);
            *p++ = ' ';
            p = PutTime(p, v);
            // A timestamp with a zone shows the offset the session wrote it with.
            if (field.zoned && c.spec != TimeSpec::Local)
                p = AppendUtcOffset(p, c.spec == TimeSpec::Offset ? c.offset : 0);
            return p;
        }
        default:
            return nullptr;
    }
}

char* StoredDisplayTextInto(const FieldDef& field, const NativeCell& c, const FieldValue& v,
                            char* buf, std::size_t size) {
    // The date StoredFieldValue made is the one the text shows: it is not made again. A zoned
    // timestamp's offset depends on more than v holds, and takes the cell's own way.
    if (v.kind == FieldValue::DateTime && size >= kStoredDisplayTextMax && !field.IsBlobLike()) {
        if (c.kind == CellKind::Date && c.i >= kFirstDay && c.i <= kLastDay)
            return PutDate(buf, v.dt);
        if (c.kind == CellKind::DateTime && !field.zoned && c.i >= (kFirstDay + 1) * kMsecsPerDay) {
            const std::int64_t wall = c.spec == TimeSpec::Offset ? c.i + c.offset * 1000LL : c.i;
            if (wall < (kLastDay + 1) * kMsecsPerDay) {
                char* p = PutDate(buf, v.dt);
                *p++ = ' ';
                return PutTime(p, v.dt);
            }
        }
    }
    return StoredDisplayTextInto(field, c, buf, size);
}

bool StoredDisplayText(const FieldDef& field, const NativeCell& c, std::string& text) {
    if (c.kind == CellKind::Text) {
        if (field.IsBlobLike() || IsDecimalType(field.type)) return false;
        text.assign(c.s);
        return true;
    }
    char buf[kStoredDisplayTextMax];
    const char* end = StoredDisplayTextInto(field, c, buf, sizeof buf);
    if (!end) return false;
    text.assign(static_cast<const char*>(buf), end);
    return true;
}

}  // namespace qs
