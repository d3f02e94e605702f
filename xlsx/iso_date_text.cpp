// SPDX-License-Identifier: Apache-2.0
#include "xlsx/iso_date_text.h"

namespace qs {

namespace {

// Reads exactly 'count' decimal digits starting at s[at] into 'value'. It fails if the text runs
// short or if any character is not a digit, and it leaves 'value' untouched on failure.
// Subtracting '0' in unsigned arithmetic makes characters below '0' wrap to large numbers, so the
// single d > 9 test rejects characters on both sides of the digit range.
bool Digits(std::string_view s, std::size_t at, int count, int& value) {
    if (at + static_cast<std::size_t>(count) > s.size()) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned d = static_cast<unsigned>(s[at + static_cast<std::size_t>(i)]) - '0';
        if (d > 9) return false;
        v = v * 10 + static_cast<int>(d);
    }
    value = v;
    return true;
}

bool LeapYear(int y) {
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "HH:MM[:SS[.f...]]" at s[at]; advances at.
bool Time(std::string_view s, std::size_t& at, DateTimeValue& v) {
    if (!Digits(s, at, 2, v.hour) || at + 2 >= s.size() || s[at + 2] != ':' ||
        !Digits(s, at + 3, 2, v.minute) || v.hour > 23 || v.minute > 59)
        return false;
    // Moves past "HH:MM". Seconds and fraction are reset so that a shorter form never keeps values
    // from an earlier parse.
    at += 5;
    v.second = 0;
    v.nanosecond = 0;
    if (at < s.size() && s[at] == ':') {
        if (!Digits(s, at + 1, 2, v.second) || v.second > 59) return false;
        at += 3;
        if (at < s.size() && s[at] == '.') {
            ++at;
            const std::size_t first = at;
            // The first fraction digit weighs 100000000 ns, so ".5" gives 500000000 and ".123"
            // gives 123000000. Past the ninth digit the scale is 0, so further digits are consumed
            // but add nothing.
            int scale = 100000000;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
                v.nanosecond += (s[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
            // A '.' with no digit after it fails the parse.
            if (at == first) return false;
        }
    }
    return true;
}

// "Z" or "+HH:MM"/"-HH:MM" at s[at], blanks before it allowed: minutes east of UTC.
bool Zone(std::string_view s, std::size_t& at, int& minutes) {
    while (at < s.size() && s[at] == ' ') ++at;
    minutes = 0;
    // Nothing left after the blanks means no zone, which gives an offset of 0.
    if (at == s.size()) return true;
    if (s[at] == 'Z' || s[at] == 'z') {
        ++at;
        return true;
    }
    int h, m;
    // The sign is required, and offsets up to 14 hours and 59 minutes are accepted either way.
    if ((s[at] != '+' && s[at] != '-') || !Digits(s, at + 1, 2, h) || at + 3 >= s.size() ||
        s[at + 3] != ':' || !Digits(s, at + 4, 2, m) || h > 14 || m > 59)
        return false;
    minutes = (h * 60 + m) * (s[at] == '-' ? -1 : 1);
    at += 6;
    return true;
}

}  // namespace

bool ParseIsoDateText(std::string_view s, IsoDateText& out) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // Reset first so that flags from an earlier call never linger. A failed parse can still leave
    // partly filled fields in 'out'.
    out = IsoDateText();
    DateTimeValue& v = out.value;
    std::size_t at = 0;
    // A '-' at index 4 of a text at least 10 long selects the date form. Anything else must be a
    // time starting at index 0.
    if (s.size() >= 10 && s[4] == '-') {
        if (!Digits(s, 0, 4, v.year) || s[7] != '-' || !Digits(s, 5, 2, v.month) ||
            !Digits(s, 8, 2, v.day))
            return false;
        static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // February gets its 29th day only in a leap year, so 2023-02-29 fails and 2024-02-29
        // passes.
        if (v.year < 1 || v.month < 1 || v.month > 12 || v.day < 1 ||
            v.day > kMonthDays[v.month - 1] + (v.month == 2 && LeapYear(v.year) ? 1 : 0))
            return false;
        out.has_date = true;
        at = 10;
        // A date alone ends here with has_time still false.
        if (at == s.size()) return true;
        if (s[at] != ' ' && s[at] != 'T' && s[at] != 't') return false;
        ++at;
    }
    if (!Time(s, at, v)) return false;
    out.has_time = true;
    int zone = 0;
    // Any text left after the zone fails the parse.
    if (!Zone(s, at, zone) || at != s.size()) return false;
    if (zone != 0) {
        // To UTC, as SQLite reads it; a time alone wraps around the day.
        std::int64_t minutes = v.hour * 60 + v.minute - zone;
        // Without a date the day shift is still computed but then dropped, so only the clock time
        // wraps around.
        std::int64_t days = out.has_date ? DaysFromDate(v.year, v.month, v.day) : 0;
        // Floor division into whole days. For "2024-03-01 00:30+01:00", minutes = 30 - 60 = -30,
        // days shift by -1 and minutes become 1410, giving 23:30 on 2024-02-29. Seconds and
        // fraction stay as parsed.
        days += minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
        minutes -= (minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440)) * 1440;
        v.hour = static_cast<int>(minutes / 60);
        v.minute = static_cast<int>(minutes % 60);
        if (out.has_date) {
            const DateTimeValue d = DateFromDays(days);
            v.year = d.year;
            v.month = d.month;
            v.day = d.day;
        }
    }
    return true;
}

}  // namespace qs
