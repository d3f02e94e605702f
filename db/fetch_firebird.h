// SPDX-License-Identifier: Apache-2.0
// Firebird rows read through the client library's own statement handle, beside Qt's driver: a
// scaled integer (NUMERIC, DECIMAL) is kept as its exact decimal text instead of the double Qt
// makes of it, and no per-value QVariant is built. BLOBs are read by their ids in the
// statement's own transaction, where the BLOBs a statement builds live.
#pragma once

#include <QSqlQuery>
#include <QString>
#include <memory>
#include <vector>

#include "result/field_def.h"
#include "result/result_store.h"

namespace qs {

class FirebirdRows {
  public:
    // The reader of cursor's rows, for a Firebird statement that has run and whose rows Qt has
    // not started to read; null otherwise, and for columns that stay with Qt's reading (arrays,
    // types this reader does not know).
    static std::unique_ptr<FirebirdRows> For(QSqlQuery& cursor);
    ~FirebirdRows();

    // The next row: 1 read, 0 no further rows, -1 failed (error holds the database's message).
    int Next(QString& error);
    // Appends the current row's value of each column to block; false, with the database's
    // message and nothing appended, when a BLOB of the row cannot be read.
    bool AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields, QString& error);

  private:
    struct State;
    explicit FirebirdRows(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The exact decimal text of value scaled by 10^-scale ("-12.3400" for -123400 at scale 4).
void AppendScaledInteger(StoreColumn& column, std::int64_t value, int scale);

}  // namespace qs
