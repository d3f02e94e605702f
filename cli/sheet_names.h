// SPDX-License-Identifier: Apache-2.0
// The sheet names given on the command line, checked as a spreadsheet checks them before any
// work starts: each valid, and none the same as another sheet the workbook may come to hold,
// whatever the case: another name, its continuation sheets ("Name (2)", ...), the continuation
// sheets of another long name cut to the same start, or the "SheetN" of an unnamed statement.
#pragma once

#include <QString>
#include <vector>

namespace qs::cli {

// The first problem with names (one per statement, in order), as a sentence; empty when there is
// none. An empty name is an unnamed statement's: its sheets are "Sheet1", "Sheet2", ... by place,
// so it may take any "SheetN" from its own position on.
QString SheetNamesProblem(const std::vector<QString>& names);

}  // namespace qs::cli
