/*
 * Adapts a table view to a Query model and adds the rules for editing it. SetQuery must come
 * first: the key and edit overrides act only once a query is set. currentChanged posts the pending
 * row when the cursor leaves it for another row. If that post fails, a queued call moves the
 * cursor back to the row. reverting_ is shared by currentChanged, InsertAt and that queued call,
 * so that moves made by the grid itself never post a row. Exceptions raised while handling Qt
 * events go to the error handler through Report instead of propagating.
 */
#include "platform/data_grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include "export/types.h"

namespace qs {

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
    // AnyKeyPressed lets typing open an editor; edit() narrows this to keys that produce a
    // printable character.
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(true);
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumWidth(12);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalScrollBar()->setSingleStep(8);
}

void DataGrid::SetQuery(Query* query) {
    query_ = query;
    setModel(query);
    // Query::Open and Close both reset the model, so every newly opened result gets its default
    // widths again.
    connect(query, &QAbstractItemModel::modelReset, this, &DataGrid::ApplyDefaultWidths);
    // Covers a query that is already open when it is attached.
    ApplyDefaultWidths();
}

void DataGrid::Report(std::exception_ptr e) const {
    // With no handler set, the error is dropped.
    if (error_handler_) error_handler_(e);
}

int DataGrid::DefaultColumnWidth(int column) const {
    // Falls back to 64 pixels when there is no query or the column is out of range.
    if (!query_ || column < 0 || column >= query_->FieldCount()) return 64;
    // Qt fonts report no overhang, so the rule's overhang terms cancel out.
    const QFontMetrics metrics(font());
    // Example: a display width of 10 with a '0' advance of 7 px gives 10 * 7 + 4 = 74 px.
    return query_->Field(column).DisplayWidth() * metrics.horizontalAdvance(u'0') + 4;
}

void DataGrid::ApplyDefaultWidths() {
    if (!query_) return;
    for (int c = 0; c < query_->FieldCount(); ++c) setColumnWidth(c, DefaultColumnWidth(c));
    const QFontMetrics metrics(font());
    // Fixed row height is the font height plus 6, e.g. 16 px gives 22 px.
    verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
}

void DataGrid::CommitEditor() {
    if (state() != EditingState) return;
    for (QWidget* editor : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Committing before closing sends the typed text to the model through setData; closing
        // alone would discard it.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DataGrid::PostPending() {
    // The editor is committed first so that the post writes what is still being typed.
    CommitEditor();
    if (query_) query_->PostPending();
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (reverting_ || !query_ || !previous.isValid()) return;
    const int pending = query_->PendingRow();
    // Posts only when leaving the pending row for a different row. With row 3 pending, moving from
    // (3,1) to (3,2) keeps it pending; moving to (4,1) posts it.
    if (pending < 0 || pending != previous.row() || current.row() == previous.row()) return;
    try {
        query_->PostPending();
    } catch (...) {
        Report(std::current_exception());
        // Back to the row that was not written, so that nothing typed is lost from sight.
        const int row = query_->PendingRow();
        const int column = previous.column();
        // Queued rather than done inside currentChanged, so the move back runs after the current
        // move has finished. Using this as the context drops the call if the grid is destroyed
        // first.
        QTimer::singleShot(0, this, [this, row, column] {
            // The result may have closed or shrunk before the queued call runs.
            if (!query_ || row < 0 || row >= query_->rowCount()) return;
            reverting_ = true;
            setCurrentIndex(query_->index(row, std::max(column, 0)));
            reverting_ = false;
        });
    }
}

bool DataGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (query_ && index.isValid() && state() != EditingState) {
        bool attempt = trigger == AllEditTriggers || (editTriggers() & trigger);
        if (trigger == AnyKeyPressed && event && event->type() == QEvent::KeyPress) {
            // Only keys that type a character start an edit; shortcuts do not.
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Arrow keys carry empty text and control shortcuts carry non-printable text, so
            // neither opens an editor.
            attempt = attempt && !text.isEmpty() && text.front().isPrint();
        }
        if (attempt) {
            const QString reason = query_->ColumnReadOnlyReason(index.column());
            if (!reason.isEmpty()) {
                // Returning false keeps the base class from opening an editor on a read-only
                // column.
                Report(std::make_exception_ptr(Error(reason.toStdString())));
                return false;
            }
        }
    }
    return QTableView::edit(index, trigger, event);
}

void DataGrid::InsertAt(int row) {
    try {
        query_->InsertRow(row);
        // Keeps the current column; with no current cell (-1), column 0 is used.
        const int column = std::max(currentIndex().column(), 0);
        // While the flag is set, currentChanged skips posting, so jumping to the new row does not
        // write the row being left.
        reverting_ = true;
        setCurrentIndex(query_->index(row, column));
        reverting_ = false;
    } catch (...) {
        // Cleared here too, because the throw can come after the flag was set.
        reverting_ = false;
        Report(std::current_exception());
    }
}

void DataGrid::DeleteCurrent() {
    const int row = currentIndex().row();
    if (row < 0) return;
    // A row that was added and never written is removed without asking.
    if (!(query_->PendingRow() == row && query_->PendingIsInsert())) {
        if (confirm_ && !confirm_(DeleteQuestion())) return;
    }
    try {
        query_->DeleteRow(row);
    } catch (...) {
        Report(std::current_exception());
    }
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    if (query_ && query_->Active() && state() != EditingState) {
        // Dropping the keypad flag makes the keypad Insert, Delete and Down keys act like the main
        // ones.
        const auto mods = event->modifiers() & ~Qt::KeypadModifier;
        switch (event->key()) {
            case Qt::Key_Escape:
                if (mods == Qt::NoModifier && query_->PendingRow() >= 0) {
                    query_->CancelPending();
                    return;
                }
                break;
            case Qt::Key_Insert:
                if (mods == Qt::NoModifier) {
                    InsertAt(std::max(currentIndex().row(), 0));
                    return;
                }
                break;
            case Qt::Key_Delete:
                if (mods == Qt::ControlModifier) {
                    DeleteCurrent();
                    return;
                }
                break;
            case Qt::Key_Down: {
                // Moving down from the last row of a complete result adds a row, unless that
                // row is itself a new one with nothing typed yet.
                const int row = currentIndex().row();
                const int last = query_->rowCount() - 1;
                // The row is added only after the whole result has been fetched and when the
                // result is not read-only.
                if (mods == Qt::NoModifier && row == last && row >= 0 && query_->AllFetched() &&
                    query_->ReadOnlyReason().isEmpty() &&
                    !(query_->PendingRow() == row && query_->PendingIsInsert())) {
                    InsertAt(last + 1);
                    return;
                }
                break;
            }
            default:
                break;
        }
    }
    // Unhandled keys, and handled keys whose conditions failed, get the table view's normal
    // behaviour.
    QTableView::keyPressEvent(event);
}

}  // namespace qs
