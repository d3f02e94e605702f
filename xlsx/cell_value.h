// SPDX-License-Identifier: Apache-2.0
// How a field's value becomes a worksheet cell: number or text, and the value's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/types.h"

namespace qs {

// The most characters a cell holds, counted as spreadsheet programs count them: UTF-16 units.
inline constexpr std::size_t kMaxCellChars = 32767;
// The largest integer whose number cell reads back as itself (2^53): past it a double stands for
// a neighbour of the value, so such integers are written as text.
inline constexpr std::int64_t kLargestExactCellInteger = std::int64_t{1} << 53;

// Binary field kinds: written without their content.
bool IsBinaryType(FieldType t);
// The field kinds written as number cells when cells are not typed.
bool InNumericSet(FieldType t);

// The value as text with "." as decimal separator. Returns false when a number was wanted and
// the value has no numeric text, or when text was wanted and the value is only a number (the
// caller then writes the other kind of cell).
bool ConvertValue(std::string& out, FieldType type, const FieldValue& v, bool want_number);

// What a typed cell is.
// TimeMs and DateTimeMs carry a fraction of a second, shown in their format.
enum class TypedCell : std::uint8_t {
    Absent,
    Number,
    Bool,
    Text,
    Date,
    Time,
    DateTime,
    TimeMs,
    DateTimeMs
};

// The cell for a value when cells are typed. For Number, Bool and the date kinds `out` receives
// the cell's value text; for Text, `text` is the cell's text (pointing into `out` or the value).
TypedCell ConvertTyped(std::string& out, std::string_view& text, FieldType type,
                       const FieldValue& v);

// The date serial number of a date and time (days since 1899-12-30 as spreadsheet programs
// count them, with their leap day 1900-02-29 in mind). False before 1900-01-01 or after
// 9999-12-31, where spreadsheet programs have no serial numbers; a time-only value (date
// 1899-12-30) is the day fraction alone.
bool DateSerial(const DateTimeValue& v, double& serial);

// The significant digits of a plain decimal text ("-0012.3400" has 4). -1 when the text is
// not a plain decimal number.
int SignificantDigits(std::string_view decimal);

// The longest prefix of text that fits a cell, cut between characters. Invalid UTF-8 bytes
// count as one character each (they are written as U+FFFD).
std::size_t CellTextLength(std::string_view text);

}  // namespace qs
