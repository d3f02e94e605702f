// SPDX-License-Identifier: Apache-2.0
// The query and its result: runs the operator's statement on the connection, fetches its rows
// on demand, 50 at a time, into a compact result store, and serves them to the result grid as a
// table model. Edits made in the grid are kept as the row being edited until its RowWriter writes
// them back to the statement's table by its key.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "db/connection.h"
#include "db/result_fetch.h"
#include "db/row_writer.h"
#include "db/statement_info.h"
#include "result/field_def.h"
#include "result/result_store.h"

namespace qs {

class Query : public QAbstractTableModel {
    Q_OBJECT
  public:
    // Rows fetched at opening and at each further fetch.
    static constexpr int kRowsetSize = 50;
    // Rows per block when the rest of a result is fetched at once.
    static constexpr qsizetype kBulkRows = 65536;
    // The data role that tells a NULL (true) from a value where the display text of both may be
    // empty (binary and memo columns show their own mark for NULL).
    static constexpr int kIsNullRole = Qt::UserRole + 1;

    explicit Query(Connection* connection, QObject* parent = nullptr);
    ~Query() override;

    // The command text, run unchanged.
    void ClearSql() { sql_.clear(); }
    void SetSqlText(const QString& text) { sql_ = text; }
    const QString& SqlText() const { return sql_; }
    // The tool gives statements no parameter values, so the list is only ever emptied.
    void ClearParams() { params_.clear(); }

    // Connects if needed, describes the statement, runs it and fetches the first rows. A
    // statement that returns no result set is refused before it runs. Throws qs::Error; the
    // query stays closed then. Opening an open query does nothing.
    void Open();
    // Runs the statement as Open does, but one that returns no result set runs too and gives the
    // rows it changed (-1 when the database does not say), the query staying closed; nullopt
    // when a result opened.
    std::optional<qint64> OpenOrRun();
    // Forgets the result: the grid shows no rows and no columns. Unsaved edits are dropped.
    void Close();
    bool Active() const { return active_; }

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const FieldDef& Field(int column) const { return fields_[static_cast<std::size_t>(column)]; }
    // Rows fetched so far (with rows added in the grid).
    qsizetype RecordCount() const { return store_.RowCount(); }
    bool AllFetched() const { return !cursor_; }
    QVariant Value(qsizetype row, int column) const { return store_.Value(row, column); }
    // The stored value as it is held; text in it is valid until the rows change.
    NativeCell Cell(qsizetype row, int column) const { return store_.Cell(row, column); }
    QString CellDisplayText(qsizetype row, int column) const {
        return DisplayText(Field(column), Value(row, column));
    }

    // Fetches up to count further rows; returns how many came. Throws qs::Error, SilentAbort
    // when the operator cancelled (the rows read before stay).
    qsizetype FetchRows(qsizetype count);
    // Fetches until the result ends or RecordCount() exceeds limit, in one operation on the
    // database thread whose progress dialog shows the records so far. Returns false when the
    // operator cancelled it (the rows read before stay, the rest can still be fetched). Throws
    // qs::Error.
    bool FetchAll(qsizetype limit);

    // The two halves of a fetch, for running the reading where the connection is used:
    // ReadBlock reads up to count further rows from the open result into a block and touches
    // neither the model nor the stored rows (cancel and progress as FetchBlock takes them; at
    // the end it finishes the statement). TakeBlock, on the model's thread, appends the block's
    // rows with one insertion, lets the cursor go at the end, and on a failed read marks the
    // result incomplete and throws the database's message. Returns the rows appended.
    FetchOutcome ReadBlock(qsizetype count, const std::atomic<bool>* cancel = nullptr,
                           std::atomic<qint64>* progress = nullptr);
    qsizetype TakeBlock(FetchOutcome&& outcome);

    // A result whose fetch failed keeps the rows it got but is incomplete until the statement
    // runs again; IncompleteReason is the database's message.
    bool Incomplete() const { return incomplete_; }
    const QString& IncompleteReason() const { return incomplete_reason_; }
    // Throws qs::Error saying that the result is incomplete, and why, when it is: what writes the
    // result out calls this first so that a partial result never passes for the whole.
    void CheckComplete() const;

    // Orders the rows by a column (see ResultStore::Sort). Sorting needs the whole result: the
    // rest is fetched first, its progress offering Cancel, and a pending row is written. Returns
    // false when the operator cancelled (nothing is sorted). Throws qs::Error: an incomplete
    // result, a row that cannot be written.
    bool Sort(int column, Qt::SortOrder order);

  signals:
    // Incomplete() changed: a fetch failed, or the result went away.
    void CompletenessChanged();

  public:
    // ---- Editing ----
    // Why the result cannot be edited, or empty.
    const QString& ReadOnlyReason() const { return writer_.ReadOnlyReason(); }
    // Why this column cannot be edited (the result's reason first), or empty.
    QString ColumnReadOnlyReason(int column) const { return writer_.ColumnReadOnlyReason(column); }
    // The row with changes not yet written, or -1.
    int PendingRow() const { return pending_.row; }
    bool PendingIsInsert() const { return pending_.insert; }
    // Puts what the operator typed into a cell. Throws qs::Error (not editable, not a value of
    // the field's kind, or the earlier pending row could not be written).
    void SetCell(int row, int column, const QString& text);
    // Sets the cell back to NULL, as a change of the row like any other. Throws as SetCell.
    void SetCellNull(int row, int column);
    // Writes the pending row. On failure throws the database's message and keeps every typed
    // value, so that the operator can correct it or cancel.
    void PostPending();
    // Puts the pending row back as it was (an added row goes away).
    void CancelPending();
    // Adds an empty row at position row (the pending row is written first).
    void InsertRow(int row);
    // Deletes the row from the table and the grid. Throws qs::Error.
    void DeleteRow(int row);

    // Receives errors that arise where no caller can take them (fetching while the grid
    // scrolls, edits committed by the grid's editor).
    void SetErrorHandler(std::function<void(std::exception_ptr)> handler) {
        error_handler_ = std::move(handler);
    }

    // ---- QAbstractTableModel ----
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

  private:
    friend class StreamedFetch;

    struct Pending {
        int row = -1;
        bool insert = false;
        QList<QVariant> original;
        QList<bool> changed;
    };

    void Report(std::exception_ptr e) const;
    std::optional<qint64> OpenOrRun(bool run_without_result);

    // The stored rows as the editing code reads and changes them; how rows are held is the
    // fetch's concern. None of these emits model signals.
    QList<QVariant> RowValues(qsizetype row) const {
        QList<QVariant> values;
        values.reserve(FieldCount());
        for (int c = 0; c < FieldCount(); ++c) values << store_.Value(row, c);
        return values;
    }
    void SetValue(qsizetype row, int column, const QVariant& value) {
        store_.SetValue(row, column, value);
    }
    void SetRowValues(qsizetype row, const QList<QVariant>& values) {
        for (int c = 0; c < FieldCount() && c < values.size(); ++c)
            store_.SetValue(row, c, values[c]);
    }
    // An empty row (every value NULL) at position row.
    void InsertStoredRow(qsizetype row) { store_.InsertRow(row); }
    void RemoveStoredRow(qsizetype row) { store_.RemoveRow(row); }
    // A row added without RETURNING and without its key typed cannot be found again.
    bool RowHasNoKey(qsizetype row) const { return store_.RowHasNoKey(row); }
    void SetRowHasNoKey(qsizetype row, bool no_key) { store_.SetRowHasNoKey(row, no_key); }
    // Hands the cursor to the database thread, to be closed there.
    void DropCursor(bool wait = false);
    // Reads blocks of up to block rows on the database thread until the result ends or holds
    // more than limit rows; the blocks are then taken on this thread.
    struct Read {
        std::vector<FetchOutcome> blocks;
        bool cancelled = false;
    };
    Read ReadOnDatabaseThread(const QString& label, qsizetype limit, qsizetype block);
    // The database thread's side of such a read, handing each block to sink as it comes. What
    // it uses is copied or borrowed as a plain pointer: the operation may outlive the model's
    // waiting for it.
    std::function<void(Operation&)> ReadRest(qsizetype limit, qsizetype block,
                                             std::function<void(FetchOutcome&&)> sink) const;
    void InferTypes();
    // Where a write goes: the rest of a result that shares the write's connection is fetched
    // first.
    QSqlDatabase WriteDatabase();
    // Writes the added row and takes back what the database filled in.
    void InsertPendingRow(int row);
    void ClearPending() { pending_ = Pending(); }
    // The two halves of a cell edit: what must hold before the value is parsed (the column
    // editable, an earlier pending row written, the row findable), then the change itself.
    void PrepareEdit(int row, int column);
    void StoreEdit(int row, int column, const QVariant& value);

    Connection* connection_;
    QString sql_;
    QList<QVariant> params_;
    bool active_ = false;
    DriverKind kind_ = DriverKind::None;
    std::unique_ptr<QSqlQuery> cursor_;
    std::vector<FieldDef> fields_;
    ResultStore store_;
    bool incomplete_ = false;
    QString incomplete_reason_;
    // The rest is being read by a StreamedFetch, whose blocks are taken as they come.
    bool streaming_ = false;
    Pending pending_;
    RowWriter writer_;  // after fields_, which it borrows
    std::function<void(std::exception_ptr)> error_handler_;
};

}  // namespace qs
