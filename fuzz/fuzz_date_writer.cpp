// SPDX-License-Identifier: Apache-2.0
// Dates and times of any field values written as text: no fault, the buffer's bound holds, and a
// date that a calendar has reads back through its day number.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "export/number_format.h"
#include "export/types.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int32_t f[7] = {};
    std::memcpy(f, data, size < sizeof f ? size : sizeof f);
    qs::DateTimeValue v;
    v.year = f[0];
    v.month = f[1];
    v.day = f[2];
    v.hour = f[3];
    v.minute = f[4];
    v.second = f[5];
    v.nanosecond = f[6];

    char buf[qs::kDateTimeTextMax + 1];
    buf[qs::kDateTimeTextMax] = '\x7f';
    for (auto write : {&qs::AppendDateTime, &qs::AppendDate, &qs::AppendTime}) {
        const char* end = write(buf, v);
        Check(end >= buf && end <= buf + qs::kDateTimeTextMax, "within the text bound");
    }
    Check(buf[qs::kDateTimeTextMax] == '\x7f', "nothing written past the bound");

    if (v.month >= 1 && v.month <= 12 && v.day >= 1 && v.day <= 28) {
        const qs::DateTimeValue back = qs::DateFromDays(qs::DaysFromDate(v.year, v.month, v.day));
        Check(back.year == v.year && back.month == v.month && back.day == v.day,
              "the day number reads back");
        const std::string text(buf, qs::AppendDate(buf, v));
        std::string year = std::to_string(v.year);
        if (year[0] == '-') year.erase(0, 1);
        Check(text.find(year) != std::string::npos, "the year is written as it is");
    }
    return 0;
}
