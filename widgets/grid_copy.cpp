// SPDX-License-Identifier: Apache-2.0
#include "widgets/grid_copy.h"

#include <algorithm>

#include "db/query.h"
#include "result/field_value.h"

namespace qs {

void AppendTsvField(std::string& out, std::string_view value) {
    const bool quote =
        value.find_first_of("\t\r\n") != std::string_view::npos || value.starts_with('"');
    if (!quote) {
        out.append(value);
        return;
    }
    out.push_back('"');
    for (const char c : value) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

QString SelectionAsTsv(const Query& query, const QItemSelection& selection,
                       const std::vector<int>& columns, bool with_headers) {
    // The rows any piece covers, as ascending intervals, and the columns it covers in the
    // order shown.
    std::vector<std::pair<int, int>> spans;
    std::vector<char> column_used(static_cast<std::size_t>(query.FieldCount()), 0);
    for (const QItemSelectionRange& r : selection) {
        if (!r.isValid()) continue;
        spans.emplace_back(r.top(), r.bottom());
        for (int c = r.left(); c <= r.right() && c < query.FieldCount(); ++c)
            column_used[static_cast<std::size_t>(c)] = 1;
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> rows;
    for (const auto& s : spans) {
        if (!rows.empty() && s.first <= rows.back().second + 1)
            rows.back().second = std::max(rows.back().second, s.second);
        else
            rows.push_back(s);
    }
    std::vector<int> shown;
    for (const int c : columns)
        if (c >= 0 && c < query.FieldCount() && column_used[static_cast<std::size_t>(c)])
            shown.push_back(c);
    if (rows.empty() || shown.empty()) return {};

    std::string out;
    std::string text;
    if (!with_headers && shown.size() == 1 && rows.size() == 1 &&
        rows.front().first == rows.front().second) {
        // One value goes as it is, to be pasted into a cell's or a chat's text.
        const int row = rows.front().first;
        const FieldDef& field = query.Field(shown.front());
        if (!StoredDisplayText(field, query.Cell(row, shown.front()), text))
            return DisplayText(field, query.Value(row, shown.front()));
        return QString::fromStdString(text);
    }
    if (with_headers) {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (i) out.push_back('\t');
            AppendTsvField(out, query.Field(shown[i]).name.toStdString());
        }
        out.push_back('\n');
    }
    // Room for the usual cell up front: growing a text of many megabytes by doubling copies
    // it again and again.
    qsizetype row_count = 0;
    for (const auto& [top, bottom] : rows) row_count += bottom - top + 1;
    out.reserve(static_cast<std::size_t>(row_count) * shown.size() * 12);
    // One piece (a drag, Ctrl+A, a header click) is the usual case: every cell in it counts.
    const bool whole = selection.size() == 1;
    const QModelIndex root;
    const qsizetype last = query.RecordCount() - 1;
    for (const auto& [top, bottom] : rows) {
        for (qsizetype row = top; row <= std::min<qsizetype>(bottom, last); ++row) {
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (i) out.push_back('\t');
                const int c = shown[i];
                if (!whole && !selection.contains(query.index(static_cast<int>(row), c, root)))
                    continue;
                const FieldDef& field = query.Field(c);
                text.clear();
                if (!StoredDisplayText(field, query.Cell(row, c), text))
                    text = DisplayText(field, query.Value(row, c)).toStdString();
                AppendTsvField(out, text);
            }
            out.push_back('\n');
        }
    }
    return QString::fromStdString(out);
}

}  // namespace qs
