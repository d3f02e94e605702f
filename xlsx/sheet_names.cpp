// SPDX-License-Identifier: Apache-2.0
#include "xlsx/sheet_names.h"

#include <algorithm>

#include "export/utf8.h"

namespace qs {

namespace {

// UTF-16 units of the UTF-8 character that starts with byte b: four-byte characters take two.
std::size_t Utf16Units(unsigned char b) {
    return b >= 0xF0 ? 2 : 1;
}

bool IsLead(unsigned char b) {
    return (b & 0xC0) != 0x80;
}

std::size_t Utf16Length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char b : s)
        if (IsLead(b)) n += Utf16Units(b);
    return n;
}

// Whether s is well-formed UTF-8 whose characters XML 1.0 allows in text, apart from the control
// characters, which the caller names on their own. The sheet name goes into workbook.xml as it
// is: a byte that is not a character, or U+FFFE and U+FFFF, would make that part malformed.
bool IsCharacterData(std::string_view s) {
    return IsUtf8(s) && s.find("\xEF\xBF\xBE") == std::string_view::npos &&
           s.find("\xEF\xBF\xBF") == std::string_view::npos;
}

}  // namespace

std::string SheetNameProblem(std::string_view name) {
    if (name.empty()) return "a sheet name cannot be empty";
    if (!IsCharacterData(name))
        return "a sheet name must be UTF-8 text of characters XML allows (not U+FFFE or U+FFFF)";
    if (Utf16Length(name) > kMaxSheetNameLength)
        return "a sheet name holds at most " + std::to_string(kMaxSheetNameLength) + " characters";
    for (unsigned char c : name) {
        if (c < 0x20) return "a sheet name cannot hold control characters";
        if (std::string_view("[]:*?/\\").find(static_cast<char>(c)) != std::string_view::npos)
            return "a sheet name cannot hold any of [ ] : * ? / \\";
    }
    if (name.front() == '\'' || name.back() == '\'')
        return "a sheet name cannot begin or end with an apostrophe";
    // Excel keeps this name for its change history and refuses a workbook that uses it; other
    // readers follow it.
    if (SameSheetName(name, "History")) return "\"History\" is a name spreadsheet programs reserve";
    return {};
}

std::string ContinuationSheetName(std::string_view base, int sheet) {
    const std::string suffix = " (" + std::to_string(sheet) + ")";
    const std::size_t room = kMaxSheetNameLength - std::min(kMaxSheetNameLength, suffix.size());
    std::size_t units = 0;
    std::size_t cut = 0;
    while (cut < base.size()) {
        const auto b = static_cast<unsigned char>(base[cut]);
        std::size_t next = cut + 1;
        while (next < base.size() && !IsLead(static_cast<unsigned char>(base[next]))) ++next;
        if (units + Utf16Units(b) > room) break;
        units += Utf16Units(b);
        cut = next;
    }
    std::string name(base.substr(0, cut));
    // A cut that leaves an apostrophe or a blank at the end would make an invalid or odd name.
    while (!name.empty() && (name.back() == '\'' || name.back() == ' ')) name.pop_back();
    return name + suffix;
}

bool SameSheetName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace qs
