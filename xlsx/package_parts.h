// SPDX-License-Identifier: Apache-2.0
// The seven fixed parts of the workbook package, built from constants (one timestamp aside).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "export/stream.h"
#include "xlsx/sheet_names.h"

namespace qs {

// Each builder writes one complete XML document into the stream at its position.
void ToTheme(Stream& stream);
void ToRels(Stream& stream);
void ToApp(Stream& stream);
void ToCore(Stream& stream);
// The same with the creation time given (UTC, seconds since 1970).
void ToCoreAt(Stream& stream, std::time_t created_utc);
void ToRelsWorkbook(Stream& stream);
void ToWorkbook(Stream& stream);
void ToContentTypes(Stream& stream);
// The parts that list the worksheets, for a workbook of `sheets` worksheets ("Sheet1" ...).
// With one sheet they are the builders above.
void ToApp(Stream& stream, int sheets);
void ToRelsWorkbook(Stream& stream, int sheets);
void ToWorkbook(Stream& stream, int sheets);
void ToContentTypes(Stream& stream, int sheets);
// The parts that name the worksheets, for the sheets given; ToWorkbook also defines each
// filtered sheet's filter range.
void ToApp(Stream& stream, const std::vector<SheetEntry>& sheets);
void ToWorkbook(Stream& stream, const std::vector<SheetEntry>& sheets);

using PartBuilder = void (*)(Stream&);

// Rows 1 to 7 of the package: the builders and their entry names, in archive order.
inline constexpr int kFixedPartCount = 7;
extern const PartBuilder kFixedPartBuilders[kFixedPartCount];
extern const char* const kFixedPartNames[kFixedPartCount];

// Rows of the fixed parts that list the worksheets.
inline constexpr int kAppPartRow = 2;
inline constexpr int kRelsWorkbookPartRow = 4;
inline constexpr int kWorkbookPartRow = 5;
inline constexpr int kContentTypesPartRow = 6;

inline constexpr const char* kWorksheetPartName = "xl/worksheets/sheet1.xml";
inline constexpr const char* kStylesPartName = "xl/styles.xml";

// Namespaces used by more than one part.
inline constexpr const char* kNsSpreadsheetMain =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kNsOfficeDocRels =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kNsMarkupCompat =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr const char* kNsX14ac =
    "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac";
inline constexpr const char* kNsX14 =
    "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";

}  // namespace qs
