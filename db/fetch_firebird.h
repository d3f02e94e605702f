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

#include "db/result_fetch.h"
#include "result/field_def.h"
#include "result/result_store.h"

namespace qs {

// It uses only the client library, never Qt: once Qt has run the statement, the rows may be
// read on any one thread at a time.
class FirebirdRows final : public DirectRows {
  public:
    // The reader of cursor's rows, for a Firebird statement that has run and whose rows Qt has
    // not started to read; null otherwise, and for columns that stay with Qt's reading (arrays,
    // types this reader does not know).
    static std::unique_ptr<FirebirdRows> For(QSqlQuery& cursor);
    ~FirebirdRows() override;

    // The next row with its BLOBs read: 1 read, 0 no further rows, -1 failed (error holds the
    // database's message; a row whose BLOB cannot be read is not read at all).
    int Next(QString& error) override;
    // Appends the current row's value of each column to block.
    void AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields) override;
    // The statement is Qt's: it ends with the query that ran it.
    void Finish() override {}

  private:
    struct State;
    explicit FirebirdRows(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The exact decimal text of value scaled by 10^-scale ("-12.3400" for -123400 at scale 4).
void AppendScaledInteger(StoreColumn& column, std::int64_t value, int scale);

}  // namespace qs
