// SPDX-License-Identifier: Apache-2.0
// Locale-independent number and date texts: "." as decimal separator, no digit grouping, and no
// process-wide setting read or changed.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/types.h"

namespace qs {

// Appenders write into a caller's buffer and return the end; callers size the buffer from the
// k...Max constants.
inline constexpr std::size_t kIntTextMax = 21;
inline constexpr std::size_t kGeneralTextMax = 32;
inline constexpr std::size_t kDateTimeTextMax = 40;
inline constexpr std::size_t kZonedDateTimeTextMax = 56;  // with nine fraction digits and a zone

char* AppendInt(char* out, std::int64_t v);

// General format with at most 15 significant digits: fixed notation for magnitudes from 0.00001
// with at most 15 integer digits, otherwise mantissa "E" exponent ("1E20", "1.5E-7"). Not for
// NaN or infinities (see IsFiniteNumber).
char* AppendGeneral15(char* out, double v);
inline bool IsFiniteNumber(double v) {
    return std::isfinite(v);
}

// Rounded to four decimals, then the shortest form ("12.5", "3"). Returns false when the value
// does not fit a fixed-point currency.
bool AppendCurrency4(std::string& out, double v);
// The same into a caller's buffer of kGeneralTextMax bytes; null when the value does not fit.
char* AppendCurrency4(char* out, double v);
// A decimal text rounded to four decimals (half away from zero), then the shortest form.
// Returns false when the text is not a plain decimal number.
bool AppendDecimalRounded4(std::string& out, std::string_view decimal);
// A decimal text made canonical: optional "-", digits, optional "." and digits; no exponent.
// Returns false when the text is not a plain decimal number.
bool AppendDecimal(std::string& out, std::string_view decimal);

// "yyyy-mm-dd", then " hh:mm:ss" unless the time is midnight.
char* AppendDateTime(char* out, const DateTimeValue& v);
char* AppendDate(char* out, const DateTimeValue& v);
char* AppendTime(char* out, const DateTimeValue& v);
// A time's fraction of a second: "." and the given number of digits (at most 9), or with
// digits -1 those it needs; nothing for no digits.
char* AppendFraction(char* out, const DateTimeValue& v, int digits);
// A zone offset as PostgreSQL writes it: "+05:30", "+00", "-03:30", "+05:53:28".
char* AppendUtcOffset(char* out, int seconds_east);
// A timestamp with its zone, as PostgreSQL writes it: "2024-07-01 17:30:00.5+05:30".
char* AppendZonedDateTime(char* out, const DateTimeValue& v, int seconds_east);

std::string GeneralText(double v);

}  // namespace qs
