// The worksheet parts: their fixed opening and closing text and cell references.
#pragma once

#include <cstdint>
#include <string>

namespace qs {

// Column letters of a cell reference: 0 -> "A", 25 -> "Z", 26 -> "AA"; empty for negatives.
std::string GetA1ByCol(std::int32_t col_num, bool start_zero);

// "xl/worksheets/sheetN.xml" for the 1-based sheet number.
std::string WorksheetPartName(int sheet);

}  // namespace qs
