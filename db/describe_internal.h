// SPDX-License-Identifier: Apache-2.0
// What the per-driver statement descriptions share. Each driver's description lives in its own
// file because the client libraries' headers define clashing macros (SQL_DOUBLE, SQL_DATE, ...).
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include "db/statement_info.h"
#include "export/types.h"

namespace qs::detail {

[[noreturn]] inline void Fail(const QString& message) {
    throw Error(message.toStdString());
}

[[noreturn]] inline void NotBuiltIn(const char* what) {
    Fail(QStringLiteral("This build cannot describe statements for %1: its client library was "
                        "not found when the program was built.")
             .arg(QLatin1StringView(what)));
}

// Exact and fixed-point numbers: BCD up to 18 digits with at most 4 decimals, FMTBcd beyond.
inline void SetDecimal(FieldDef& f, int precision, int scale) {
    f.precision = precision;
    f.scale = scale;
    f.type = (precision > 0 && precision <= 18 && scale >= 0 && scale <= 4) ? ftBCD : ftFMTBcd;
    f.normalize = Normalize::Decimal;
}

inline void Set(FieldDef& f, FieldType type, Normalize normalize = Normalize::None, int size = 0) {
    f.type = type;
    f.normalize = normalize;
    f.size = size;
}

// Registers the table a column comes from; returns its index.
inline int AddTable(StatementInfo& info, const QString& name, const QString& sql_name) {
    for (std::size_t i = 0; i < info.tables.size(); ++i)
        if (info.tables[i].sql_name == sql_name) return static_cast<int>(i);
    info.tables.push_back(TableInfo{name, sql_name, {}});
    return static_cast<int>(info.tables.size()) - 1;
}

inline QString DoubleQuoted(QString name) {
    name.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Each throws NotBuiltIn when its client library was missing at build time.
StatementInfo DescribeSqlite(QSqlDatabase db, QSqlQuery& prepared);
StatementInfo DescribeOdbc(QSqlDatabase db, QSqlQuery& prepared);
StatementInfo DescribeFirebird(QSqlDatabase db, QSqlQuery& prepared);
StatementInfo DescribePostgresStatement(QSqlDatabase db, const QString& sql,
                                        const std::vector<unsigned>& param_types);
QString OdbcIdentifierQuote(QSqlDatabase db);
void CancelPostgres(QSqlDatabase db);

}  // namespace qs::detail
