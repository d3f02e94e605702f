// SPDX-License-Identifier: Apache-2.0
#include "result/value_parse.h"

#include "export/types.h"

namespace qs {

namespace {

// Checks fixed-layout ISO date, time and date-time texts and turns them into day or millisecond
// counts, for both UTF-16 and byte strings. Templated helpers over the character type do the work.
// DatePart checks the "yyyy-MM-dd" positions and the calendar ranges. TimePart checks "HH:mm:ss"
// with an optional ".zzz". IsoDateTime joins the two at one space. The public overloads only pass
// on pointer and length, and ParseIsoDate checks the length itself because DatePart reads fixed
// offsets.
inline bool LeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

template <class C>
bool DatePart(const C* p, std::int64_t& days) {
    int y, m, d;
    if (p[4] != '-' || p[7] != '-' || !ReadDigits(p, 4, y) || !ReadDigits(p + 5, 2, m) ||
        !ReadDigits(p + 8, 2, d))
        return false;
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    // February gets a 29th day only in leap years: 2024 gives 29, 1900 gives 28 because it is
    // divisible by 100 and not by 400, and 2000 gives 29.
    const int last = kMonthDays[m - 1] + (m == 2 && LeapYear(y) ? 1 : 0);
    if (d > last) return false;
    days = DaysFromDate(y, m, d);
    return true;
}

template <class C>
bool TimePart(const C* p, std::ptrdiff_t size, std::int64_t& msecs) {
    int h, mi, s, ms = 0;
    // Only the two exact lengths are accepted, so any trailing text or a shorter fraction fails.
    if (size != 8 && size != 12) return false;
    if (p[2] != ':' || p[5] != ':' || !ReadDigits(p, 2, h) || !ReadDigits(p + 3, 2, mi) ||
        !ReadDigits(p + 6, 2, s))
        return false;
    if (h > 23 || mi > 59 || s > 59) return false;
    if (size == 12) {
        // Milliseconds are written only when there are some.
        if (p[8] != '.' || !ReadDigits(p + 9, 3, ms) || ms == 0) return false;
    }
    // For example, 12:34:56.789 gives ((12*60+34)*60+56)*1000+789 = 45296789.
    msecs = ((h * 60 + mi) * 60 + s) * std::int64_t{1000} + ms;
    return true;
}

template <class C>
bool IsoDateTime(const C* p, std::ptrdiff_t size, std::int64_t& msecs) {
    std::int64_t days, time;
    // Checking for at least 19 characters first keeps DatePart's fixed reads in range. TimePart
    // then accepts only 8 or 12 remaining characters, so whole texts of 19 or 23 characters pass.
    if (size < 19 || p[10] != ' ' || !DatePart(p, days) || !TimePart(p + 11, size - 11, time))
        return false;
    msecs = days * kMsecsPerDay + time;
    return true;
}

}  // namespace

bool ParseIsoDate(QStringView text, std::int64_t& days) {
    return text.size() == 10 && DatePart(text.utf16(), days);
}

bool ParseIsoTime(QStringView text, std::int64_t& msecs) {
    return TimePart(text.utf16(), text.size(), msecs);
}

bool ParseIsoDateTime(QStringView text, std::int64_t& msecs) {
    return IsoDateTime(text.utf16(), text.size(), msecs);
}

bool ParseIsoDate(std::string_view text, std::int64_t& days) {
    return text.size() == 10 && DatePart(text.data(), days);
}

bool ParseIsoTime(std::string_view text, std::int64_t& msecs) {
    return TimePart(text.data(), static_cast<std::ptrdiff_t>(text.size()), msecs);
}

bool ParseIsoDateTime(std::string_view text, std::int64_t& msecs) {
    return IsoDateTime(text.data(), static_cast<std::ptrdiff_t>(text.size()), msecs);
}

}  // namespace qs
