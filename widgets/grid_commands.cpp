// SPDX-License-Identifier: Apache-2.0
#include "widgets/grid_commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <limits>

#include "db/db_thread.h"
#include "db/query.h"
#include "widgets/data_grid.h"
#include "widgets/grid_copy.h"
#include "widgets/grid_find.h"

namespace qs {

namespace {

QAction* AddAction(DataGrid* grid, const char* name, const QString& text,
                   const QKeySequence& keys) {
    auto* action = new QAction(text, grid);
    // The action is parented to the grid, so it is destroyed with the grid.
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    // Only while the grid itself has the focus: an open cell editor keeps its own Ctrl+C.
    action->setShortcutContext(Qt::WidgetShortcut);
    grid->addAction(action);
    return action;
}

// The columns in the order shown, hidden ones left out.
std::vector<int> ShownColumns(const QHeaderView& header) {
    std::vector<int> columns;
    // logicalIndex maps each visual position to its column, so the list follows columns the user
    // has dragged.
    for (int v = 0; v < header.count(); ++v) {
        const int logical = header.logicalIndex(v);
        if (!header.isSectionHidden(logical)) columns.push_back(logical);
    }
    return columns;
}

}  // namespace

GridCommands::GridCommands(DataGrid* grid) : QObject(grid), grid_(grid) {
    // The find bar is created as a child of the grid, which owns it.
    find_ = new GridFind(grid);
    connect(AddAction(grid, "CopyCells", tr("Copy"), QKeySequence::Copy), &QAction::triggered, this,
            [this] { Copy(false); });
    connect(AddAction(grid, "CopyWithHeaders", tr("Copy with headers"),
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)),
            &QAction::triggered, this, [this] { Copy(true); });
    connect(AddAction(grid, "SetNull", tr("Set to NULL"), QKeySequence()), &QAction::triggered,
            this, &GridCommands::SetNull);
    connect(AddAction(grid, "FindInGrid", tr("Find..."), QKeySequence::Find), &QAction::triggered,
            find_, &GridFind::Open);
    connect(AddAction(grid, "FindNext", tr("Find next"), QKeySequence::FindNext),
            &QAction::triggered, find_, &GridFind::Next);
}

void GridCommands::Copy(bool with_headers) {
    Query* query = grid_->GetQuery();
    // Nothing happens without an open query and a selection model.
    if (!query || !query->Active() || !grid_->selectionModel()) return;
    QItemSelection selection = grid_->selectionModel()->selection();
    const QModelIndex current = grid_->currentIndex();
    // With nothing selected, the current cell alone is copied.
    if (selection.isEmpty() && current.isValid()) selection.select(current, current);
    if (selection.isEmpty()) return;

    QString note;
    const int last = query->rowCount() - 1;
    bool to_end = false;
    // A piece counts as reaching the end when it spans from row 0 to the last fetched row; only
    // then are the unfetched rows pulled in.
    for (const QItemSelectionRange& r : selection) to_end |= r.top() == 0 && r.bottom() == last;
    if (to_end && !query->AllFetched()) {
        bool whole = false;
        try {
            // An unbounded fetch; a failure is reported, and the copy goes on with whatever rows
            // arrived.
            whole = query->FetchAll(std::numeric_limits<qsizetype>::max());
        } catch (...) {
            grid_->ReportError(std::current_exception());
        }
        // What reached the end then reaches the new end, in the view as in the copy.
        const int end = query->rowCount() - 1;
        // Pieces that ended on the old last row are stretched to the new one, and the others keep
        // their rows: with 1000 rows fetched before and 5000 after, rows 0–999 become 0–4999. The
        // view is then reselected to match.
        QItemSelection grown;
        for (const QItemSelectionRange& r : selection) {
            const int bottom = r.top() == 0 && r.bottom() == last ? end : r.bottom();
            grown.select(query->index(r.top(), r.left()), query->index(bottom, r.right()));
        }
        selection = grown;
        grid_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        // When the fetch stopped short, the note gives the count copied and says whether the rest
        // cannot be read or was only not fetched.
        if (!whole)
            note = query->Incomplete()
                       ? tr("Copied the %1 rows fetched; the rest of the result cannot be read: %2")
                             .arg(end + 1)
                             .arg(query->IncompleteReason())
                       : tr("Copied the first %1 rows; the rest of the result was not fetched.")
                             .arg(end + 1);
    } else if (to_end && query->Incomplete()) {
        // All rows are fetched but the result itself is incomplete, so the copy reports this even
        // though nothing new was fetched.
        note = tr("Copied the %1 rows fetched; the rest of the result cannot be read: %2")
                   .arg(last + 1)
                   .arg(query->IncompleteReason());
    }
    QApplication::clipboard()->setText(
        SelectionAsTsv(*query, selection, ShownColumns(*grid_->horizontalHeader()), with_headers));
    if (!note.isEmpty()) emit grid_->Notice(note);
}

void GridCommands::SetNull() {
    Query* query = grid_->GetQuery();
    const QModelIndex at = grid_->currentIndex();
    // Refused while a cell editor is open, and without an open query or a current cell.
    if (!query || !query->Active() || !at.isValid() || grid_->IsEditing()) return;
    try {
        query->SetCellNull(at.row(), at.column());
    } catch (...) {
        grid_->ReportError(std::current_exception());
    }
}

}  // namespace qs
