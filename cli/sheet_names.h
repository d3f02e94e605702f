// The sheet names given on the command line, checked as a spreadsheet checks them before any
// work starts: each valid, and none the same as another or as another's continuation sheets
// ("Name (2)", ...), whatever the case.
#pragma once

#include <QString>
#include <vector>

namespace qs::cli {

// The first problem with names, as a sentence; empty when there is none. Empty names (the
// default ones) are not checked.
QString SheetNamesProblem(const std::vector<QString>& names);

}  // namespace qs::cli
