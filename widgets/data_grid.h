// SPDX-License-Identifier: Apache-2.0
// The result grid: a table view over the query that shows its rows, fetches more as it scrolls,
// and lets the operator change, add and delete rows. A changed row is written when the operator
// leaves it.
#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <exception>
#include <functional>

#include "db/query.h"

namespace qs {

class GridCommands;
class GridSort;

class DataGrid : public QTableView {
    Q_OBJECT
  public:
    explicit DataGrid(QWidget* parent = nullptr);

    void SetQuery(Query* query);
    Query* GetQuery() const { return query_; }

    // Where errors go that arise inside the grid's own event handling.
    void SetErrorHandler(std::function<void(std::exception_ptr)> handler) {
        error_handler_ = std::move(handler);
    }
    // Hands an error to the error handler.
    void ReportError(std::exception_ptr e) const { Report(e); }
    // Copy, copy with headers, set to NULL and find.
    GridCommands& Commands() { return *commands_; }
    // Sorting by a column's title.
    GridSort& Sorting() { return *sort_; }
    // Asks the operator a yes/no question (before a delete); answers yes when unset.
    void SetConfirm(std::function<bool(const QString&)> confirm) { confirm_ = std::move(confirm); }

    // Takes what an open cell editor holds into the row, then writes a pending row. Throws the
    // database's message and keeps the row as typed when that fails; a value the field does not
    // take keeps its editor open and throws the reason. When another user changed the row since
    // it was read, the operator is asked whether to drop the typed values (they cannot be
    // written); no keeps them and throws SilentAbort, the question having said why.
    void PostPending();

    // The width a column gets when a result opens: wide enough for its title and for the values
    // of the rows fetched at opening, within 4 and 40 digit widths (and two thirds of the grid).
    int DefaultColumnWidth(int column) const;

    // Whether a cell editor is open.
    bool IsEditing() const { return state() == EditingState; }
    // Whether an editor holds a value the field refused, waiting to be corrected.
    bool HoldsRefusedValue() const { return !refused_editor_.isNull(); }

    // The question asked before a row is deleted.
    static QString DeleteQuestion() { return QStringLiteral("Delete record?"); }
    // The question asked when a row that another user changed is about to be left behind.
    static QString DiscardQuestion(const QString& message);

    // The last reason shown for refusing an edit (a read-only cell, a value the field does not
    // take), or empty.
    const QString& EditMessage() const { return edit_message_; }
    // Whether the indicator column shows the current-row arrow for row: it does for the
    // current row unless an edit marker ("I", "*") stands there.
    bool ShowsCurrentRowArrow(int row) const;

  signals:
    // An edit was refused; message says why. The grid shows it as a tooltip at the cell.
    void EditRefused(const QString& message);
    // The refused value was given up (Esc): its reason no longer holds.
    void EditRefusalEnded();
    // Something the operator should know about a command that did only part of its work.
    void Notice(const QString& text);

  protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void Report(std::exception_ptr e) const;
    void Refuse(const QString& message, const QRect& cell);
    void CommitEditor();
    void ResultOpened();
    void ApplyDefaultWidths();
    void InsertAt(int row);
    void DeleteCurrent();

    Query* query_ = nullptr;
    std::function<void(std::exception_ptr)> error_handler_;
    std::function<bool(const QString&)> confirm_;
    bool reverting_ = false;
    // The open result had no rows yet when its widths were set.
    bool widths_await_rows_ = false;
    // The cell whose editor is open, and that editor while it holds a value that was refused.
    QPersistentModelIndex editing_;
    QPointer<QWidget> refused_editor_;
    QString edit_message_;
    GridCommands* commands_ = nullptr;
    GridSort* sort_ = nullptr;
};

}  // namespace qs
