// SPDX-License-Identifier: Apache-2.0
// Writing a result's edits back to its table: whether the result can be written and by which key,
// and the UPDATE, INSERT and DELETE that write one row, with bound parameters and quoted names,
// run on the database thread inside a transaction where the driver allows one.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/statement_info.h"
#include "result/field_def.h"

namespace qs {

class RowWriter {
  public:
    // fields are the result's columns, borrowed for the writer's life (the query owns both).
    // write_database gives the connection a write goes to; it is asked just before each write.
    RowWriter(Connection* connection, const std::vector<FieldDef>& fields,
              std::function<QSqlDatabase()> write_database);

    // Takes the statement's table and finds its key among the result's columns; kind is the
    // database's, for how values are compared and bound.
    void Reset(DriverKind kind, const StatementInfo& info);
    // No result: nothing to write.
    void Clear();

    // Why the result cannot be written back, or empty.
    const QString& ReadOnlyReason() const { return read_only_reason_; }
    // Why this column cannot be written (the result's reason first), or empty.
    QString ColumnReadOnlyReason(int column) const;
    // Whether the key columns of a row's values all hold a value, so that it can be found again.
    bool KeyKnown(const QList<QVariant>& values) const;

    // The writes of one row, given its values now, as read (original) and which columns changed.
    // Each must touch exactly one row; otherwise, or when the database refuses, it throws
    // qs::Error with the message (RowChangedError when the row is no longer as read), and the
    // table is as before. SilentAbort when the operator cancelled.
    void Update(const QList<QVariant>& values, const QList<QVariant>& original,
                const QList<bool>& changed);
    // Returns the values the database filled in (keys from sequences, defaults), in stored form,
    // with their columns; none where the database cannot return them (ODBC).
    std::vector<std::pair<int, QVariant>> Insert(const QList<QVariant>& values,
                                                 const QList<bool>& changed);
    // The row is found by its key and by every value that can be compared, so that a row
    // changed by another user since it was read is not deleted.
    void Delete(const QList<QVariant>& read);

  private:
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const FieldDef& Field(int column) const { return fields_[static_cast<std::size_t>(column)]; }
    QVariant BindValue(const FieldDef& field, const QVariant& value) const;
    // Runs one write that must touch exactly one row, inside a transaction where the driver
    // allows one; returns the RETURNING values when asked for.
    QList<QVariant> RunWrite(const QString& sql, const QList<QVariant>& binds,
                             int returning_columns);

    Connection* connection_;
    const std::vector<FieldDef>& fields_;
    std::function<QSqlDatabase()> write_database_;
    DriverKind kind_ = DriverKind::None;
    QString read_only_reason_;
    QString table_sql_;
    std::vector<int> key_fields_;
};

}  // namespace qs
