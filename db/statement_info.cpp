// SPDX-License-Identifier: Apache-2.0
#include "db/statement_info.h"

#include "db/describe_internal.h"

namespace qs {

// ODBC uses the quote its driver reports. An empty quote returns the name unquoted. Quotes inside
// the name are doubled, so a"b becomes "a""b".
QString QuoteIdentifier(DriverKind kind, QSqlDatabase db, const QString& name) {
    const QString quote =
        kind == DriverKind::Odbc ? detail::OdbcIdentifierQuote(db) : QStringLiteral("\"");
    if (quote.isEmpty()) return name;
    QString escaped = name;
    escaped.replace(quote, quote + quote);
    return quote + escaped + quote;
}

// PostgreSQL and None fall through to the failure, because PostgreSQL statements are described by
// DescribePostgres from SQL text instead.
StatementInfo DescribePrepared(DriverKind kind, QSqlDatabase db, QSqlQuery& prepared) {
    switch (kind) {
        case DriverKind::Sqlite:
            return detail::DescribeSqlite(db, prepared);
        case DriverKind::Odbc:
            return detail::DescribeOdbc(db, prepared);
        case DriverKind::Firebird:
            return detail::DescribeFirebird(db, prepared);
        case DriverKind::Postgres:
        case DriverKind::None:
            break;
    }
    detail::Fail(QStringLiteral("Internal error: no statement description for this driver."));
}

StatementInfo DescribePostgres(QSqlDatabase db, const QString& sql,
                               const std::vector<unsigned>& param_types) {
    return detail::DescribePostgresStatement(db, sql, param_types);
}

void CancelPostgresQuery(QSqlDatabase db) {
    detail::CancelPostgres(db);
}

}  // namespace qs
