// SPDX-License-Identifier: Apache-2.0
// Value types shared by the grid export driver and its format writers. Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qs {

// Every failure of the export code is one of these; the message is what the operator sees.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A colour value: 0x00BBGGRR for an ordinary colour; a top byte of 0xFF names a system colour by
// its low byte.
using Color = std::int32_t;
inline constexpr Color clBlack = 0x000000;
inline constexpr Color clWhite = 0xFFFFFF;
inline constexpr Color clWindow = static_cast<Color>(0xFF000005);
inline constexpr Color clWindowText = static_cast<Color>(0xFF000008);
inline constexpr Color clBtnFace = static_cast<Color>(0xFF00000F);
inline constexpr Color clDefault = 0x20000000;
inline constexpr Color clNone = 0x1FFFFFFF;

inline constexpr bool IsSystemColor(Color c) {
    return c < 0;
}

enum Alignment : std::uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

struct FontStyles {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    friend bool operator==(const FontStyles&, const FontStyles&) = default;
};

// A font as the grid describes it. Size is in points; charset is carried but never compared.
struct Font {
    std::string name = "Tahoma";
    int size = 11;
    Color color = clWindowText;
    int charset = 1;  // DEFAULT_CHARSET
    FontStyles style;

    // Name, size, colour and style: what makes two fonts the same in a workbook.
    bool SameLook(const Font& o) const {
        return size == o.size && color == o.color && style == o.style && name == o.name;
    }
};

// The data-access library's field kinds, in its order.
enum FieldType : std::uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle
};

// Integer, floating-point, currency and BCD kinds: the ones a grid right-aligns.
bool IsNumericFieldType(FieldType t);

// What a grid shows for memo and binary fields instead of their content: the field class's
// name without its leading T and trailing "Field" ("Memo", "Blob"). Null for other kinds.
const char* FieldClassDescription(FieldType t);

// Calendar date and time of day, exactly as the database gave them (no time zone arithmetic).
// A time-only value carries the date 1899-12-30.
struct DateTimeValue {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int nanosecond = 0;

    bool IsMidnight() const { return hour == 0 && minute == 0 && second == 0 && nanosecond == 0; }
    friend bool operator==(const DateTimeValue&, const DateTimeValue&) = default;
};

// Days since 1970-01-01 to a civil date and back (proleptic Gregorian).
DateTimeValue DateFromDays(std::int64_t days);
std::int64_t DaysFromDate(int year, int month, int day);

// One field's value on the current record. Text, Decimal and Bytes point into storage owned by
// the dataset, valid until the dataset moves or the next value is read from the same field.
struct FieldValue {
    enum Kind : std::uint8_t { Null, Bool, Int, Float, Decimal, Text, DateTime, Bytes };
    Kind kind = Null;
    bool b = false;
    std::int64_t i = 0;
    double f = 0;
    DateTimeValue dt;
    std::string_view s;  // Decimal: ASCII digits with an optional "-" and "."; Text: UTF-8
    // Text: a date, time or timestamp that the database keeps as text, read as one where its
    // form is ISO 8601 and cells are typed.
    bool date_text = false;
    // DateTime: the digits of a second's fraction that the database's own text of a time
    // always has (Firebird's four); -1 where it writes only those it needs.
    std::int8_t fraction_digits = -1;
    // DateTime: a timestamp with a zone, dt being its wall clock at utc_offset (seconds east of
    // UTC), as the database's session shows it.
    bool has_offset = false;
    std::int32_t utc_offset = 0;

    static FieldValue MakeNull() { return {}; }
    static FieldValue MakeBool(bool v) {
        FieldValue r;
        r.kind = Bool;
        r.b = v;
        return r;
    }
    static FieldValue MakeInt(std::int64_t v) {
        FieldValue r;
        r.kind = Int;
        r.i = v;
        return r;
    }
    static FieldValue MakeFloat(double v) {
        FieldValue r;
        r.kind = Float;
        r.f = v;
        return r;
    }
    static FieldValue MakeDecimal(std::string_view v) {
        FieldValue r;
        r.kind = Decimal;
        r.s = v;
        return r;
    }
    static FieldValue MakeText(std::string_view v) {
        FieldValue r;
        r.kind = Text;
        r.s = v;
        return r;
    }
    static FieldValue MakeDateTime(const DateTimeValue& v) {
        FieldValue r;
        r.kind = DateTime;
        r.dt = v;
        return r;
    }
    static FieldValue MakeBytes(std::string_view v) {
        FieldValue r;
        r.kind = Bytes;
        r.s = v;
        return r;
    }
};

}  // namespace qs
