// SPDX-License-Identifier: Apache-2.0
// Describes a statement's result columns before it runs, through each driver's own handles:
// whether it returns rows at all, each column's field type, and which table column it shows.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <vector>

#include "db/connection.h"
#include "result/field_def.h"

struct sqlite3_stmt;

namespace qs {

// A table that result columns come from.
struct TableInfo {
    QString name;             // as the database names it, for messages
    QString sql_name;         // quoted and qualified, ready for SQL
    QStringList primary_key;  // base column names, in key order; empty when it has none
};

struct StatementInfo {
    std::vector<FieldDef> fields;  // empty: the statement returns no result set
    std::vector<TableInfo> tables;
    std::vector<int> field_table;  // per field: index into tables, -1 for expressions
};

// Describes a statement prepared through Qt (QSQLITE, QODBC, QIBASE); nothing has run yet.
StatementInfo DescribePrepared(DriverKind kind, QSqlDatabase db, QSqlQuery& prepared);
// Describes a statement SQLite prepared outside Qt (null: only blanks or comments).
StatementInfo DescribeSqliteStatement(QSqlDatabase db, sqlite3_stmt* stmt);
// Describes a statement for QPSQL, which Qt cannot prepare for every kind of statement: the
// server prepares it as the unnamed statement and describes it; nothing runs. Throws the
// server's message when it cannot be prepared. param_types are the type OIDs of its $n
// parameters (0: inferred by the server).
StatementInfo DescribePostgres(QSqlDatabase db, const QString& sql,
                               const std::vector<unsigned>& param_types = {});

// The quoting of identifiers on this connection ("x" with doubled quotes, or what the ODBC
// driver names).
QString QuoteIdentifier(DriverKind kind, QSqlDatabase db, const QString& name);

// Asks the server to stop sending a PostgreSQL result that is closed before its end.
void CancelPostgresQuery(QSqlDatabase db);

}  // namespace qs
