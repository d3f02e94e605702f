// SPDX-License-Identifier: Apache-2.0
#include "xlsx/cell_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "export/number_format.h"
#include "xlsx/iso_date_text.h"
#include "xlsx/xml_writer.h"

namespace qs {

namespace {

bool ParseDouble(std::string_view s, double& v) {
    while (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The shortest text that reads back as exactly this double.
void AppendShortest(std::string& out, double v, bool single) {
    char buf[64];
    char* end = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v)).ptr
                       : std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
}

// A plain decimal text whose value a spreadsheet holds exactly: at most 15 significant digits,
// well inside the range of a double.
bool ExactInSpreadsheet(std::string_view decimal) {
    const int digits = SignificantDigits(decimal);
    if (digits < 0 || digits > 15) return false;
    if (digits == 0) return true;
    std::size_t i = 0;
    if (decimal[0] == '-' || decimal[0] == '+') ++i;
    while (i < decimal.size() && decimal[i] == '0') ++i;
    std::size_t int_digits = 0;
    while (i + int_digits < decimal.size() && decimal[i + int_digits] != '.') ++int_digits;
    if (int_digits > 300) return false;
    if (int_digits == 0) {
        // 0.000...: leading zeros of the fraction
        std::size_t j = i + 1, zeros = 0;
        while (j < decimal.size() && decimal[j] == '0') ++j, ++zeros;
        if (zeros > 300) return false;
    }
    return true;
}

bool IntegerPastDouble(std::int64_t v) {
    return v > kLargestExactCellInteger || v < -kLargestExactCellInteger;
}

// A decimal text whose value is a whole number past 2^53 ("9007199254740993", "-1e16" is no
// decimal text); a fraction of zeros counts as whole.
bool DecimalIntegerPastDouble(std::string_view decimal) {
    std::size_t i = 0;
    if (i < decimal.size() && (decimal[i] == '-' || decimal[i] == '+')) ++i;
    while (i < decimal.size() && decimal[i] == '0') ++i;
    const std::size_t first = i;
    std::uint64_t m = 0;
    bool past = false;
    for (; i < decimal.size() && decimal[i] >= '0' && decimal[i] <= '9'; ++i) {
        if (i - first >= 19) {
            past = true;  // 20 digits and more
        } else {
            m = m * 10 + static_cast<unsigned>(decimal[i] - '0');
        }
    }
    if (i < decimal.size()) {
        if (decimal[i] != '.') return false;
        for (++i; i < decimal.size(); ++i)
            if (decimal[i] != '0') return false;
    }
    return past || m > static_cast<std::uint64_t>(kLargestExactCellInteger);
}

bool BeforeMarch1900(const DateTimeValue& v) {
    return v.year < 1900 || (v.year == 1900 && v.month < 3);
}

// A date serial's text. From day 1,000,000 (the year 4637) on, eight decimals are left of the 15
// significant digits that spreadsheet programs keep, and the shortest text of a time near
// midnight has 17 (2958465.9999999884 for 9999-12-31 23:59:59.999): readers round it into the
// next day, past the last date they show. There the serial is written with 15 digits, rounded
// to the nearest but never into the next day: still the same millisecond.
void AppendSerial(std::string& out, double serial) {
    char buf[64];
    constexpr double kFarDay = 1e6;
    if (serial < kFarDay) {
        out.append(buf, std::to_chars(buf, buf + sizeof buf, serial, std::chars_format::fixed).ptr);
        return;
    }
    const double day = std::floor(serial);
    constexpr double kSteps = 1e8;  // 15 digits less the day's 7
    const double steps = std::min(std::round((serial - day) * kSteps), kSteps - 1);
    char* p = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(day)).ptr;
    if (steps > 0) {
        char frac[16];
        const auto f = std::to_chars(frac, frac + sizeof frac,
                                     static_cast<std::int64_t>(steps) + std::int64_t{100000000});
        std::size_t n = static_cast<std::size_t>(f.ptr - frac);
        while (frac[n - 1] == '0') --n;
        *p++ = '.';
        p = std::copy(frac + 1, frac + n, p);
    }
    out.append(buf, p);
}

// The database's own text of a date, or of a timestamp with its time even at midnight and the
// fraction of its second: as many digits as given, else those it needs.
void AppendDatabaseText(std::string& out, FieldType type, const DateTimeValue& dt,
                        int fraction_digits) {
    char buf[kZonedDateTimeTextMax];
    char* p = AppendDate(buf, dt);
    if (type != ftDate) {
        *p++ = ' ';
        p = AppendFraction(AppendTime(p, dt), dt, fraction_digits);
    }
    out.append(buf, p);
}

// A typed cell for a date, a time or both, by the field's kind.
TypedCell DateTimeCell(std::string& out, std::string_view& text, FieldType type,
                       const DateTimeValue& dt, int fraction_digits = -1) {
    double serial;
    // Before 1900-03-01 readers disagree on the serial numbers (a leap day 1900-02-29 that some
    // count and some do not; serial 0 is a time of day to some): those dates are written as
    // text. A time of day alone carries 1899-12-30 and is no date.
    const bool time_of_day = type == ftTime;
    if ((time_of_day || !BeforeMarch1900(dt)) && DateSerial(dt, serial)) {
        AppendSerial(out, serial);
        if (type == ftDate) return TypedCell::Date;
        if (time_of_day) return dt.nanosecond ? TypedCell::TimeMs : TypedCell::Time;
        return dt.nanosecond ? TypedCell::DateTimeMs : TypedCell::DateTime;
    }
    AppendDatabaseText(out, type, dt, fraction_digits);
    text = out;
    return TypedCell::Text;
}

}  // namespace

bool IsBinaryType(FieldType t) {
    switch (t) {
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftGraphic:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
            return true;
        default:
            return false;
    }
}

bool InNumericSet(FieldType t) {
    switch (t) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftBytes:
        case ftAutoInc:
        case ftFMTBcd:
        case ftSingle:
            return true;
        default:
            return false;
    }
}

bool ConvertValue(std::string& out, FieldType type, const FieldValue& v, bool want_number) {
    switch (v.kind) {
        case FieldValue::Null:
            return true;
        case FieldValue::Bool:
            if (v.b)
                out.append("True", 4);
            else
                out.append("False", 5);
            return !want_number;
        case FieldValue::Int: {
            char buf[kIntTextMax];
            out.append(buf, AppendInt(buf, v.i));
            return !want_number || !IntegerPastDouble(v.i);
        }
        case FieldValue::Float:
            if (!IsFiniteNumber(v.f)) {
                out += GeneralText(v.f);
                return false;
            }
            if (type == ftBCD && AppendCurrency4(out, v.f)) return true;
            {
                char buf[kGeneralTextMax];
                out.append(buf, AppendGeneral15(buf, v.f));
            }
            return true;
        case FieldValue::Decimal:
        case FieldValue::Text: {
            std::size_t mark = out.size();
            if (want_number && DecimalIntegerPastDouble(v.s)) {
                out += v.s;
                return false;
            }
            if (type == ftBCD && AppendDecimalRounded4(out, v.s)) return true;
            if (type == ftFloat || type == ftCurrency || type == ftSingle || type == ftExtended) {
                double d;
                if (ParseDouble(v.s, d) && IsFiniteNumber(d)) {
                    char buf[kGeneralTextMax];
                    out.append(buf, AppendGeneral15(buf, d));
                    return true;
                }
            } else if (want_number || v.kind == FieldValue::Decimal) {
                if (AppendDecimal(out, v.s)) return true;
            }
            out.resize(mark);
            out += v.s;
            return !want_number;
        }
        case FieldValue::DateTime: {
            char buf[kDateTimeTextMax];
            out.append(buf, AppendDateTime(buf, v.dt));
            return !want_number;
        }
        case FieldValue::Bytes:
            out += v.s;
            return !want_number;
    }
    return false;
}

TypedCell ConvertTyped(std::string& out, std::string_view& text, FieldType type,
                       const FieldValue& v) {
    switch (v.kind) {
        case FieldValue::Null:
            return TypedCell::Absent;
        case FieldValue::Bool:
            out += v.b ? '1' : '0';
            return TypedCell::Bool;
        case FieldValue::Int: {
            char buf[kIntTextMax];
            out.append(buf, AppendInt(buf, v.i));
            if (ExactInSpreadsheet(out)) return TypedCell::Number;
            text = out;
            return TypedCell::Text;
        }
        case FieldValue::Float:
            if (!IsFiniteNumber(v.f)) {
                out += GeneralText(v.f);
                text = out;
                return TypedCell::Text;
            }
            AppendShortest(out, v.f, type == ftSingle);
            return TypedCell::Number;
        case FieldValue::Decimal:
        case FieldValue::Text:
            if (IsoDateText iso; v.date_text && ParseIsoDateText(v.s, iso)) {
                const FieldType kind = iso.has_date ? (iso.has_time ? ftDateTime : ftDate) : ftTime;
                const TypedCell cell = DateTimeCell(out, text, kind, iso.value);
                if (cell != TypedCell::Text) return cell;
                out.clear();  // no serial number: the text as the database keeps it
            }
            if (v.kind == FieldValue::Decimal || IsNumericFieldType(type)) {
                if (AppendDecimal(out, v.s) && ExactInSpreadsheet(out)) return TypedCell::Number;
                out.clear();
                double d;
                if ((type == ftFloat || type == ftSingle || type == ftExtended) &&
                    ParseDouble(v.s, d) && IsFiniteNumber(d)) {
                    AppendShortest(out, d, type == ftSingle);
                    return TypedCell::Number;
                }
            }
            text = v.s;
            return TypedCell::Text;
        case FieldValue::DateTime:
            return DateTimeCell(out, text, type, v.dt, v.fraction_digits);
        case FieldValue::Bytes:
            text = v.s;
            return TypedCell::Text;
    }
    return TypedCell::Absent;
}

bool DateSerial(const DateTimeValue& v, double& serial) {
    static const std::int64_t kEpoch = DaysFromDate(1899, 12, 30);
    static const std::int64_t kFirst = DaysFromDate(1900, 1, 1);
    static const std::int64_t kMarch1900 = DaysFromDate(1900, 3, 1);
    static const std::int64_t kLast = DaysFromDate(9999, 12, 31);
    if (v.month < 1 || v.month > 12 || v.day < 1 || v.day > 31 || v.hour < 0 || v.hour > 23 ||
        v.minute < 0 || v.minute > 59 || v.second < 0 || v.second > 60 || v.nanosecond < 0)
        return false;
    const std::int64_t days = DaysFromDate(v.year, v.month, v.day);
    std::int64_t day_number = 0;
    if (days != kEpoch) {
        if (days < kFirst || days > kLast) return false;
        // Spreadsheet programs count a 29 February 1900 that never was.
        day_number = days - kEpoch - (days < kMarch1900 ? 1 : 0);
    }
    const double seconds = v.hour * 3600.0 + v.minute * 60.0 + v.second + v.nanosecond / 1e9;
    serial = static_cast<double>(day_number) + seconds / 86400.0;
    return true;
}

int SignificantDigits(std::string_view decimal) {
    std::size_t i = 0;
    if (i < decimal.size() && (decimal[i] == '-' || decimal[i] == '+')) ++i;
    int first = -1, last = -1, pos = 0;
    bool point = false, any = false;
    for (; i < decimal.size(); ++i) {
        const char c = decimal[i];
        if (c == '.') {
            if (point) return -1;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return -1;
        any = true;
        if (c != '0') {
            if (first < 0) first = pos;
            last = pos;
        }
        ++pos;
    }
    if (!any) return -1;
    return first < 0 ? 0 : last - first + 1;
}

std::size_t CellTextLength(std::string_view text) {
    if (text.size() <= kMaxCellChars) return text.size();
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    const auto* p = begin;
    std::size_t units = 0;
    while (p < end) {
        std::size_t len = 1, u = 1;
        if (*p >= 0x80) {
            len = Utf8Length(p, end);
            if (len == 0) len = 1;
            if (len == 4) u = 2;  // a surrogate pair in UTF-16
        }
        if (units + u > kMaxCellChars) break;
        units += u;
        p += len;
    }
    return static_cast<std::size_t>(p - begin);
}

}  // namespace qs
