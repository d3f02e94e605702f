// SPDX-License-Identifier: Apache-2.0
// Statements on an ODBC connection run through the ODBC API directly, on a statement handle of
// their own beside Qt's connection. Qt's ODBC plugin asks every driver for things that some lack
// (the MDBTools driver for Access files has no SQLSetStmtAttr at all), and reads each value
// through a QVariant; this road asks only for what a forward read needs, and what a driver
// refuses is said in a message that names it.
//
// The result is a QSqlResult, so a QSqlQuery over it prepares, binds ("?" in order), runs and
// finishes as any other; its handle() is the statement handle, as Qt's own. The block fetch reads
// its rows straight into the store's columns.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>
#include <vector>

#include "result/field_def.h"
#include "result/result_store.h"

namespace qs {

class OdbcRows {
  public:
    virtual ~OdbcRows() = default;
    // Moves to the next row: 1, 0 at the end, -1 when reading failed (error says why).
    virtual int Next(QString& error) = 0;
    // Appends the current row's values, one per field, in their stored form; false when a value
    // could not be read (error says why).
    virtual bool AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields,
                           QString& error) = 0;

    // Whether the prepared statement is one that the driver describes only once it runs
    // (MDBTools parses at SQLExecute, and never writes): the caller then runs it first.
    virtual bool DescribedWhenRun() const = 0;

    // The rows of a query made by NewOdbcQuery; null for any other.
    static OdbcRows* Of(const QSqlQuery& query);
};

// A forward-only query on db, an open QODBC connection, that runs on the ODBC API directly.
// Null when this build has no ODBC headers.
std::unique_ptr<QSqlQuery> NewOdbcQuery(const QSqlDatabase& db);

}  // namespace qs
