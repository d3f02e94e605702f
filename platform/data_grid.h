// The result grid: a table view over the query that shows its rows, fetches more as it scrolls,
// and lets the operator change, add and delete rows. A changed row is written when the operator
// leaves it.
#pragma once

#include <QTableView>
#include <exception>
#include <functional>

#include "platform/query.h"

namespace qs {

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
    // Asks the operator a yes/no question (before a delete); answers yes when unset.
    void SetConfirm(std::function<bool(const QString&)> confirm) { confirm_ = std::move(confirm); }

    // Takes what an open cell editor holds into the row, then writes a pending row. Throws the
    // database's message and keeps the row as typed when that fails.
    void PostPending();

    // The width a column gets when a result opens: the field's display width in characters
    // times the width of the digit "0" in the grid's font, plus 4 pixels.
    int DefaultColumnWidth(int column) const;

    // Whether a cell editor is open.
    bool IsEditing() const { return state() == EditingState; }

    // The question asked before a row is deleted.
    static QString DeleteQuestion() { return QStringLiteral("Delete record?"); }

  protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Report(std::exception_ptr e) const;
    void CommitEditor();
    void ApplyDefaultWidths();
    void InsertAt(int row);
    void DeleteCurrent();

    Query* query_ = nullptr;
    std::function<void(std::exception_ptr)> error_handler_;
    std::function<bool(const QString&)> confirm_;
    bool reverting_ = false;
};

}  // namespace qs
