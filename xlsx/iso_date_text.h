// SPDX-License-Identifier: Apache-2.0
// Dates and times kept as text (SQLite has no date type) in the ISO 8601 forms SQLite's own date
// functions read: "YYYY-MM-DD", a time "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff" alone or after the
// date (a space or "T" between), and after a time a zone, "Z" or "+HH:MM"/"-HH:MM", which turns
// the value into UTC as SQLite does.
#pragma once

#include <string_view>

#include "export/types.h"

namespace qs {

struct IsoDateText {
    DateTimeValue value;  // a time alone carries the date 1899-12-30
    bool has_date = false;
    bool has_time = false;
};

// False when text is none of those forms or names no real date.
bool ParseIsoDateText(std::string_view text, IsoDateText& out);

}  // namespace qs
