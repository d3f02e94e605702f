// SPDX-License-Identifier: Apache-2.0
// An SQLite statement prepared and run by this program, its parameters bound by SQLite's own
// sqlite3_bind_*: the text reaches SQLite as written but for its placeholders, each a "?".
// Qt's driver would rewrite "?" and ":name" wherever its simpler reading of the text finds
// them, and looks its values up in quadratic time.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <vector>

#include "db/result_fetch.h"
#include "db/statement_info.h"
#include "db/statement_params.h"

namespace qs {

class SqliteRows final : public DirectRows {
  public:
    // Prepares the statement on db's connection and binds each of its parameters; throws
    // qs::Error with SQLite's message. Nothing runs yet.
    SqliteRows(const QSqlDatabase& db, const NativeStatement& statement);
    ~SqliteRows() override;
    SqliteRows(const SqliteRows&) = delete;
    SqliteRows& operator=(const SqliteRows&) = delete;

    const StatementInfo& Info() const { return info_; }

    int Next(QString& error) override;
    void AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields) override;
    // Ends the statement (its read lock goes with it).
    void Finish() override;

  private:
    sqlite3_stmt* stmt_ = nullptr;
    StatementInfo info_;
};

}  // namespace qs
