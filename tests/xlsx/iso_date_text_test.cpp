// SPDX-License-Identifier: Apache-2.0
// The ISO 8601 spellings of dates and times kept as text that SQLite's date functions read.
#include "xlsx/iso_date_text.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(IsoDateText, SpellingsSqliteReads) {
    struct Case {
        const char* text;
        bool ok;
        bool has_date, has_time;
        DateTimeValue value;
    };
    const Case cases[] = {
        {"2024-02-29", true, true, false, {2024, 2, 29, 0, 0, 0, 0}},
        {"2024-02-29 13:05", true, true, true, {2024, 2, 29, 13, 5, 0, 0}},
        {"2024-02-29T13:05:09", true, true, true, {2024, 2, 29, 13, 5, 9, 0}},
        {"2024-02-29t13:05:09", true, true, true, {2024, 2, 29, 13, 5, 9, 0}},
        {"2024-02-29 13:05:09.5", true, true, true, {2024, 2, 29, 13, 5, 9, 500000000}},
        {"2024-02-29 13:05:09.123456789", true, true, true, {2024, 2, 29, 13, 5, 9, 123456789}},
        {"2024-02-29T13:05:09Z", true, true, true, {2024, 2, 29, 13, 5, 9, 0}},
        // A zone turns the value into UTC, across midnight and the year's end if need be.
        {"2024-01-01T00:30:00+02:00", true, true, true, {2023, 12, 31, 22, 30, 0, 0}},
        {"2023-12-31 23:30 -01:00", true, true, true, {2024, 1, 1, 0, 30, 0, 0}},
        {"13:05", true, false, true, {1899, 12, 30, 13, 5, 0, 0}},
        {"13:05:09.789", true, false, true, {1899, 12, 30, 13, 5, 9, 789000000}},
        {"01:00+02:00", true, false, true, {1899, 12, 30, 23, 0, 0, 0}},
        {" 2024-02-29 ", true, true, false, {2024, 2, 29, 0, 0, 0, 0}},
        // Not dates: other forms, impossible days and times, a zone on a date alone.
        {"2024-02-30", false, false, false, {}},
        {"2023-02-29", false, false, false, {}},
        {"2024-13-01", false, false, false, {}},
        {"0000-01-01", false, false, false, {}},
        {"24:00", false, false, false, {}},
        {"12:60", false, false, false, {}},
        {"12:00:00.", false, false, false, {}},
        {"2024-02-29Z", false, false, false, {}},
        {"2024-02-29 13", false, false, false, {}},
        {"13:05+0200", false, false, false, {}},
        {"20240229", false, false, false, {}},
        {"soon", false, false, false, {}},
        {"", false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IsoDateText out;
        ASSERT_EQ(ParseIsoDateText(c.text, out), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(out.has_date, c.has_date);
        EXPECT_EQ(out.has_time, c.has_time);
        EXPECT_EQ(out.value, c.value);
    }
}

}  // namespace
}  // namespace qs
