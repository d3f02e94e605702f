// The query and its result: runs the operator's statement on the connection, fetches its rows
// on demand, 50 at a time, and serves them to the result grid as a table model. Edits made in
// the grid are written back to the statement's table by its key.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSqlQuery>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/connection.h"
#include "platform/field_def.h"
#include "platform/statement_info.h"

namespace qs {

class Query : public QAbstractTableModel {
    Q_OBJECT
  public:
    // Rows fetched at opening and at each further fetch.
    static constexpr int kRowsetSize = 50;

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
    // Forgets the result: the grid shows no rows and no columns. Unsaved edits are dropped.
    void Close();
    bool Active() const { return active_; }

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const FieldDef& Field(int column) const { return fields_[static_cast<std::size_t>(column)]; }
    // Rows fetched so far (with rows added in the grid).
    qsizetype RecordCount() const { return static_cast<qsizetype>(rows_.size()); }
    bool AllFetched() const { return !cursor_; }
    QVariant Value(qsizetype row, int column) const {
        return rows_[static_cast<std::size_t>(row)].values[column];
    }
    QString CellDisplayText(qsizetype row, int column) const {
        return DisplayText(Field(column), Value(row, column));
    }

    // Fetches up to count further rows; returns how many came. Throws qs::Error.
    qsizetype FetchRows(qsizetype count);
    // Fetches until the result ends or RecordCount() exceeds limit. progress is called between
    // rowsets with the rows so far and stops the fetch by returning false. Returns false when
    // stopped that way. Throws qs::Error.
    bool FetchAll(qsizetype limit, const std::function<bool(qsizetype)>& progress = {});

    // ---- Editing ----
    // Why the result cannot be edited, or empty.
    const QString& ReadOnlyReason() const { return read_only_reason_; }
    // Why this column cannot be edited (the result's reason first), or empty.
    QString ColumnReadOnlyReason(int column) const;
    // The row with changes not yet written, or -1.
    int PendingRow() const { return pending_.row; }
    bool PendingIsInsert() const { return pending_.insert; }
    // Puts what the operator typed into a cell. Throws qs::Error (not editable, not a value of
    // the field's kind, or the earlier pending row could not be written).
    void SetCell(int row, int column, const QString& text);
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
    struct Row {
        QList<QVariant> values;
        bool no_key = false;  // added without RETURNING and without its key typed
    };
    struct Pending {
        int row = -1;
        bool insert = false;
        QList<QVariant> original;
        QList<bool> changed;
    };

    void Report(std::exception_ptr e) const;

    // The stored rows as the editing code reads and changes them; how rows are held is the
    // fetch's concern. None of these emits model signals.
    QList<QVariant> RowValues(qsizetype row) const {
        return rows_[static_cast<std::size_t>(row)].values;
    }
    void SetValue(qsizetype row, int column, const QVariant& value) {
        rows_[static_cast<std::size_t>(row)].values[column] = value;
    }
    void SetRowValues(qsizetype row, const QList<QVariant>& values) {
        rows_[static_cast<std::size_t>(row)].values = values;
    }
    // An empty row (every value NULL) at position row.
    void InsertStoredRow(qsizetype row) {
        Row r;
        r.values.resize(FieldCount());
        rows_.insert(rows_.begin() + row, std::move(r));
    }
    void RemoveStoredRow(qsizetype row) { rows_.erase(rows_.begin() + row); }
    // A row added without RETURNING and without its key typed cannot be found again.
    bool RowHasNoKey(qsizetype row) const { return rows_[static_cast<std::size_t>(row)].no_key; }
    void SetRowHasNoKey(qsizetype row, bool no_key) {
        rows_[static_cast<std::size_t>(row)].no_key = no_key;
    }
    void ReadRows(qsizetype count, std::vector<Row>& out);
    void EndCursor();
    void InferTypes();
    void FindKey(const StatementInfo& info);
    QSqlDatabase WriteDatabase();
    QVariant BindValue(const FieldDef& field, const QVariant& value) const;
    void UpdateRow(int row);
    void InsertPendingRow(int row);
    // Runs one write that must touch exactly one row, inside a transaction where the driver
    // allows one; returns the RETURNING values when asked for.
    QList<QVariant> RunWrite(const QString& sql, const QList<QVariant>& binds,
                             int returning_columns);
    void ClearPending() { pending_ = Pending(); }

    Connection* connection_;
    QString sql_;
    QList<QVariant> params_;
    bool active_ = false;
    DriverKind kind_ = DriverKind::None;
    std::unique_ptr<QSqlQuery> cursor_;
    std::vector<FieldDef> fields_;
    std::vector<Row> rows_;
    Pending pending_;
    QString read_only_reason_;
    QString table_sql_;
    std::vector<int> key_fields_;
    std::function<void(std::exception_ptr)> error_handler_;
};

}  // namespace qs
