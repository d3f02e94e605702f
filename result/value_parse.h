// SPDX-License-Identifier: Apache-2.0
// Fixed-format readers for the date and time texts that databases keeping dates as text (SQLite)
// hand over. Each accepts exactly the texts that come back unchanged from the form written on
// update, so that a value read this way is written back as it was.
#pragma once

#include <QStringView>
#include <cstdint>
#include <string_view>

namespace qs {

// "yyyy-MM-dd" with a year from 1 to 9999: days since 1970-01-01.
bool ParseIsoDate(QStringView text, std::int64_t& days);
// "HH:mm:ss", or "HH:mm:ss.zzz" with a non-zero fraction: milliseconds since midnight.
bool ParseIsoTime(QStringView text, std::int64_t& msecs);
// The date, one space, the time: milliseconds since 1970-01-01 00:00 of the same wall clock.
bool ParseIsoDateTime(QStringView text, std::int64_t& msecs);
// The same forms in UTF-8 (or any ASCII-compatible) text.
bool ParseIsoDate(std::string_view text, std::int64_t& days);
bool ParseIsoTime(std::string_view text, std::int64_t& msecs);
bool ParseIsoDateTime(std::string_view text, std::int64_t& msecs);

inline constexpr std::int64_t kMsecsPerDay = 86400000;

// Reads count digits at p, in any character type; false when one is not a digit.
template <class C>
inline bool ReadDigits(const C* p, int count, int& value) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned d = static_cast<unsigned>(p[i]) - '0';
        if (d > 9) return false;
        v = v * 10 + static_cast<int>(d);
    }
    value = v;
    return true;
}

// Milliseconds since 1970-01-01 00:00 of a wall clock as whole days and the milliseconds into
// the last of them (never negative).
struct DayAndTime {
    std::int64_t days;
    std::int64_t msecs;
};
inline DayAndTime SplitWallMsecs(std::int64_t msecs) {
    DayAndTime r{msecs / kMsecsPerDay, msecs % kMsecsPerDay};
    if (r.msecs < 0) {
        r.msecs += kMsecsPerDay;
        --r.days;
    }
    return r;
}

}  // namespace qs
