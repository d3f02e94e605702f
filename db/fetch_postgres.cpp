// SPDX-License-Identifier: Apache-2.0
#include "db/fetch_postgres.h"

#include <libpq-fe.h>

#include <QMetaType>
#include <charconv>
#include <cmath>
#include <string_view>

#include "result/value_parse.h"

namespace qs {

namespace {

// Type OIDs of the built-in types read here.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kChar = 18,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kTimeTz = 1266,
    kNumeric = 1700,
    kUuid = 2950,
    kRegproc = 24,
    kXid = 28,
    kCid = 29,
    kVoid = 2278,
};

// "HH:MM:SS[.ffffff]" at the start of text: the milliseconds, and the characters read; 24:00:00
// is no time of day. The store counts milliseconds: a finer fraction is cut, never rounded up
// into the next second (nor 9999-12-31 23:59:59.999999 into a year 10000).
std::size_t TimeOfDay(std::string_view text, std::int64_t& msecs) {
    int h, m, s;
    if (text.size() < 8 || text[2] != ':' || text[5] != ':' || !ReadDigits(text.data(), 2, h) ||
        !ReadDigits(text.data() + 3, 2, m) || !ReadDigits(text.data() + 6, 2, s) || h > 23 ||
        m > 59 || s > 59)
        return 0;
    std::size_t n = 8;
    int ms = 0;
    if (n < text.size() && text[n] == '.') {
        int scale = 100;
        ++n;
        const std::size_t first = n;
        while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
            ms += (text[n] - '0') * scale;
            scale /= 10;
            ++n;
        }
        if (n == first) return 0;
    }
    msecs = ((h * 60 + m) * 60 + s) * std::int64_t{1000} + ms;
    return n;
}

// "YYYY-MM-DD HH:MM:SS[.fff]" at the start of text, a year from 1 to 9999 (a BC date carries a
// suffix, a later year a fifth digit): the wall clock's milliseconds since 1970-01-01 00:00.
std::size_t WallClock(std::string_view text, std::int64_t& msecs) {
    std::int64_t days, time;
    if (text.size() < 19 || text[10] != ' ' || !ParseIsoDate(text.substr(0, 10), days)) return 0;
    const std::size_t n = TimeOfDay(text.substr(11), time);
    if (!n) return 0;
    msecs = days * kMsecsPerDay + time;
    return 11 + n;
}

// A zone offset as the server writes it ("+02", "-03:30", "+05:53:28"): seconds east of UTC.
bool ZoneOffset(std::string_view text, int& seconds) {
    int h, m = 0, s = 0;
    if ((text.size() != 3 && text.size() != 6 && text.size() != 9) ||
        (text[0] != '+' && text[0] != '-') || !ReadDigits(text.data() + 1, 2, h))
        return false;
    if (text.size() >= 6 && (text[3] != ':' || !ReadDigits(text.data() + 4, 2, m))) return false;
    if (text.size() == 9 && (text[6] != ':' || !ReadDigits(text.data() + 7, 2, s))) return false;
    seconds = (h * 3600 + m * 60 + s) * (text[0] == '-' ? -1 : 1);
    return true;
}

template <class T>
bool WholeNumber(std::string_view text, T& v) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

std::vector<PgRead> PgReadsFor(const pg_result* result, const std::vector<FieldDef>& fields) {
    std::vector<PgRead> reads(fields.size(), PgRead::Qt);
    const int columns = PQnfields(result);
    for (std::size_t c = 0; c < fields.size() && static_cast<int>(c) < columns; ++c) {
        // Binary results and columns whose rules say otherwise stay with Qt.
        if (PQfformat(result, static_cast<int>(c)) != 0) continue;
        const Normalize n = fields[c].normalize;
        PgRead& r = reads[c];
        switch (PQftype(result, static_cast<int>(c))) {
            case kBool:
                if (n == Normalize::Boolean) r = PgRead::Bool;
                break;
            case kInt2:
            case kInt4:
                if (n == Normalize::Integer) r = PgRead::Int32;
                break;
            case kInt8:
            case kOid:
            case kXid:  // unsigned 32 bits, which Qt's driver reads with atoi and wraps
            case kCid:
                if (n == Normalize::Integer) r = PgRead::Int64;
                break;
            case kFloat4:
            case kFloat8:
                if (n == Normalize::Float) r = PgRead::Float;
                break;
            case kNumeric:
                if (n == Normalize::Decimal) r = PgRead::Decimal;
                break;
            case kChar:
            case kName:
            case kText:
            case kVarchar:
            case kUuid:
            case kRegproc:  // a function's name, 0 by Qt's driver's atoi
            case kVoid:     // the empty text, also 0 by that atoi
                if (n == Normalize::None) r = PgRead::Text;
                break;
            case kBpchar:
                if (n == Normalize::TrimRight) r = PgRead::TextTrimmed;
                break;
            case kBytea:
                if (n == Normalize::None) r = PgRead::Bytea;
                break;
            case kDate:
                if (n == Normalize::None) r = PgRead::Date;
                break;
            case kTime:
                if (n == Normalize::None) r = PgRead::Time;
                break;
            case kTimeTz:
                if (n == Normalize::None) r = PgRead::TimeTz;
                break;
            case kTimestamp:
                if (n == Normalize::None) r = PgRead::Timestamp;
                break;
            case kTimestampTz:
                if (n == Normalize::None) r = PgRead::TimestampTz;
                break;
            default:
                break;
        }
    }
    return reads;
}

bool AppendPostgresValue(StoreColumn& column, PgRead read, const pg_result* result, int row,
                         int c) {
    if (read == PgRead::Qt) return false;
    if (PQgetisnull(result, row, c)) {
        column.AppendNull();
        return true;
    }
    const std::string_view text(PQgetvalue(result, row, c),
                                static_cast<std::size_t>(PQgetlength(result, row, c)));
    switch (read) {
        case PgRead::Qt:
            return false;
        case PgRead::Bool:
            column.AppendBool(text == "t");
            return true;
        case PgRead::Int32: {
            std::int32_t v;
            if (!WholeNumber(text, v)) return false;
            column.AppendInt(v, QMetaType::Int);
            return true;
        }
        case PgRead::Int64: {
            std::int64_t v;
            if (!WholeNumber(text, v)) return false;
            column.AppendInt(v, QMetaType::LongLong);
            return true;
        }
        case PgRead::Float: {
            // NaN, Infinity and -Infinity keep the server's spelling.
            double v;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            if (r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(v))
                column.AppendDouble(v);
            else
                column.AppendUtf8(text);
            return true;
        }
        case PgRead::Decimal:
            // The server writes a numeric in its canonical form already; NaN and the
            // infinities as words.
            column.AppendUtf8(text);
            return true;
        case PgRead::Text:
            column.AppendUtf8(text);
            return true;
        case PgRead::TextTrimmed: {
            std::size_t n = text.size();
            while (n > 0 && text[n - 1] == ' ') --n;
            column.AppendUtf8(text.substr(0, n));
            return true;
        }
        case PgRead::Bytea: {
            std::size_t n = 0;
            unsigned char* bytes =
                PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.data()), &n);
            if (!bytes) return false;
            column.AppendBytes(std::string_view(reinterpret_cast<const char*>(bytes), n));
            PQfreemem(bytes);
            return true;
        }
        case PgRead::Date: {
            std::int64_t days;
            if (text.size() == 10 && ParseIsoDate(text, days))
                column.AppendDate(days);
            else
                column.AppendUtf8(text);  // infinity, BC, a year past 9999
            return true;
        }
        case PgRead::Time: {
            std::int64_t msecs;
            if (TimeOfDay(text, msecs) == text.size())
                column.AppendTime(msecs);
            else
                column.AppendUtf8(text);  // 24:00:00
            return true;
        }
        case PgRead::TimeTz:
            // A time with its zone has no time-of-day cell.
            column.AppendUtf8(text);
            return true;
        case PgRead::Timestamp: {
            std::int64_t msecs;
            if (WallClock(text, msecs) == text.size())
                column.AppendDateTime(msecs, TimeSpec::Local, 0);
            else
                column.AppendUtf8(text);
            return true;
        }
        case PgRead::TimestampTz: {
            std::int64_t msecs;
            int offset;
            const std::size_t n = WallClock(text, msecs);
            if (n && ZoneOffset(text.substr(n), offset)) {
                // The instant with the offset the session wrote it in: shown on the session's
                // wall clock, where no two instants meet, never on this machine's, whose
                // clock goes back once a year.
                column.AppendDateTime(msecs - offset * std::int64_t{1000}, TimeSpec::Offset,
                                      offset);
            } else {
                column.AppendUtf8(text);
            }
            return true;
        }
    }
    return false;
}

}  // namespace qs
