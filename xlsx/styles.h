// SPDX-License-Identifier: Apache-2.0
// Cell formats of the styles part: what the worksheet's s attributes point at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/grid.h"

namespace qs {

// One cell format of the styles part.
struct RStyle {
    std::int32_t NumFmt = 0;
    std::int32_t NumFont = 0;
    std::int32_t NumAlignment = 0;
    std::int32_t NumBackColor = 0;
    std::int32_t NumBorder = 0;
    bool Vertical = false;
    bool Wrap = false;
    friend bool operator==(const RStyle&, const RStyle&) = default;
};

// The first id of the number formats a workbook defines itself.
inline constexpr std::int32_t kFirstCustomNumFmt = 164;

// Number formats of typed date and time cells.
inline constexpr std::string_view kDateFormat = "yyyy-mm-dd";
inline constexpr std::string_view kTimeFormat = "hh:mm:ss";
inline constexpr std::string_view kDateTimeFormat = "yyyy-mm-dd hh:mm:ss";
// For values with a fraction of a second: without it, readers round or cut the seconds.
inline constexpr std::string_view kTimeMsFormat = "hh:mm:ss.000";
inline constexpr std::string_view kDateTimeMsFormat = "yyyy-mm-dd hh:mm:ss.000";

// Six uppercase hex digits, red, green, blue; system colours resolved through colors.
std::string ColorToHex(Color color, const SystemColors& colors = SystemColors::Default());
// True when every character is one of "#", ",", ".", "0".
bool IsNumber(std::string_view text);

}  // namespace qs
