// SPDX-License-Identifier: Apache-2.0
// The grid's selection as tab-separated text, the form spreadsheets and chat programs paste: one
// line per selected row, the selected columns in the order shown, values as the grid shows them,
// NULL as an empty field.
#pragma once

#include <QItemSelection>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

class Query;

// Appends value as one field. A value holding a tab, a line break or a leading quote goes in
// quotes with its quotes doubled, which spreadsheets read back as the one cell it was.
void AppendTsvField(std::string& out, std::string_view value);

// The selected cells of query's rows as text. columns are the logical columns in the order
// shown (hidden ones left out); a cell inside the selected rows and columns that is itself not
// selected (a selection of separate pieces) is an empty field. with_headers puts the column
// titles first. A single cell without titles gives its value alone, as it shows, unquoted.
QString SelectionAsTsv(const Query& query, const QItemSelection& selection,
                       const std::vector<int>& columns, bool with_headers);

}  // namespace qs
