// SPDX-License-Identifier: Apache-2.0
// Worksheet names: the rules spreadsheet programs enforce on them, and the names of the sheets a
// long result continues on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

// The longest sheet name spreadsheet programs take, in UTF-16 units.
inline constexpr std::size_t kMaxSheetNameLength = 31;

// Why name cannot name a worksheet (empty, too long, a character a sheet name may not hold, an
// apostrophe at either end); empty when it can.
std::string SheetNameProblem(std::string_view name);
// The name of a result's sheet number `sheet` (2, 3, ...) after the one named base:
// "base (2)", base cut at a character boundary so that the whole stays within 31 units.
std::string ContinuationSheetName(std::string_view base, int sheet);
// Whether two sheet names are the same to a spreadsheet, which ignores case (ASCII letters
// here; callers that know more of Unicode check before).
bool SameSheetName(std::string_view a, std::string_view b);

// A worksheet as the workbook lists it.
struct SheetEntry {
    std::string name;
    std::string filter_range;  // "A1:C10" when it has a filter, else empty
    std::int64_t records = 0;  // rows written under the title row
};

}  // namespace qs
