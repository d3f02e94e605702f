// SPDX-License-Identifier: Apache-2.0
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include "db/describe_internal.h"

#ifdef QS_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace qs::detail {

namespace {

// ---------------------------------------------------------------------------------------------
// SQLite: a column's type is the type name it was declared with (sqlite3_column_decltype);
// values carry their own storage class. Declared name (case-insensitive) -> field type:
//
//   BOOL, BOOLEAN, BIT                          ftBoolean
//   TINYINT, INT1                               ftShortint
//   SMALLINT, INT2                              ftSmallint
//   INT, INTEGER, INT4, MEDIUMINT               ftInteger
//   BIGINT, INT8, any other name with "INT"     ftLargeint
//   REAL, FLOAT, DOUBLE [PRECISION]             ftFloat
//   MONEY, CURRENCY                             ftCurrency
//   DECIMAL(p,s), NUMERIC(p,s), NUMBER(p,s)     ftBCD (p <= 18, s <= 4) or ftFMTBcd
//   DECIMAL, NUMERIC (no precision)             ftFMTBcd
//   DATE / TIME                                 ftDate / ftTime (ISO texts become values)
//   DATETIME / TIMESTAMP                        ftDateTime / ftTimeStamp
//   CHAR(n), VARCHAR(n), NCHAR, NVARCHAR, TEXT  ftWideString (n characters; TEXT unbounded)
//   CLOB, MEMO, NTEXT, LONGTEXT, LONGVARCHAR    ftWideMemo
//   BLOB, BINARY, VARBINARY, IMAGE              ftBlob
//   GUID, UUID, UNIQUEIDENTIFIER                ftGuid
//   no declared type (expressions)              from the first values: integer ftLargeint,
//                                               real ftFloat, blob ftBlob, else ftWideString
//   anything else                               ftWideString
// ---------------------------------------------------------------------------------------------
[[maybe_unused]] void MapSqliteType(FieldDef& f, const char* declared) {
    if (!declared || !*declared) {
        f.inferred = true;
        Set(f, ftWideString);
        return;
    }
    QString decl = QString::fromUtf8(declared).trimmed().toUpper();
    int precision = 0, scale = -1;
    const qsizetype open = decl.indexOf(u'(');
    if (open >= 0) {
        const qsizetype close = decl.indexOf(u')', open);
        const QStringList args = decl.mid(open + 1, close < 0 ? -1 : close - open - 1).split(u',');
        precision = args.value(0).trimmed().toInt();
        if (args.size() > 1) scale = args.value(1).trimmed().toInt();
        decl = decl.left(open).trimmed();
    }
    auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (decl == QLatin1StringView(n)) return true;
        return false;
    };
    if (is({"BOOL", "BOOLEAN", "BIT"})) return Set(f, ftBoolean, Normalize::Boolean);
    if (is({"TINYINT", "INT1"})) return Set(f, ftShortint, Normalize::Integer);
    if (is({"SMALLINT", "INT2"})) return Set(f, ftSmallint, Normalize::Integer);
    if (is({"INT", "INTEGER", "INT4", "MEDIUMINT"})) return Set(f, ftInteger, Normalize::Integer);
    if (decl.contains(u"INT"_qs)) return Set(f, ftLargeint, Normalize::Integer);
    if (is({"MONEY", "CURRENCY", "SMALLMONEY"})) {
        Set(f, ftCurrency, Normalize::Float);
        f.scale = 4;
        return;
    }
    if (is({"DECIMAL", "NUMERIC", "NUMBER", "DEC"})) {
        if (precision > 0) return SetDecimal(f, precision, scale < 0 ? 0 : scale);
        Set(f, ftFMTBcd, Normalize::Decimal);
        return;
    }
    if (decl.contains(u"REAL"_qs) || decl.contains(u"FLOA"_qs) || decl.contains(u"DOUB"_qs))
        return Set(f, ftFloat, Normalize::Float);
    if (is({"DATE"})) return Set(f, ftDate, Normalize::IsoDate);
    if (is({"TIME"})) return Set(f, ftTime, Normalize::IsoTime);
    if (is({"DATETIME", "SMALLDATETIME", "DATETIME2"}))
        return Set(f, ftDateTime, Normalize::IsoDateTime);
    if (is({"TIMESTAMP"})) return Set(f, ftTimeStamp, Normalize::IsoDateTime);
    if (is({"CLOB", "MEMO", "NTEXT", "LONGTEXT", "MEDIUMTEXT", "LONGVARCHAR", "LONGWVARCHAR"}))
        return Set(f, ftWideMemo);
    if (decl.contains(u"BLOB"_qs) || is({"BINARY", "VARBINARY", "IMAGE", "LONGVARBINARY"}))
        return Set(f, ftBlob);
    if (is({"GUID", "UUID", "UNIQUEIDENTIFIER"})) return Set(f, ftGuid);
    if (decl.contains(u"CHAR"_qs) || decl.contains(u"TEXT"_qs) || decl.contains(u"CLOB"_qs))
        return Set(f, ftWideString, Normalize::None, precision);
    Set(f, ftWideString);
}

#ifdef QS_HAVE_SQLITE3
StatementInfo DescribeColumns(sqlite3_stmt* stmt) {
    StatementInfo info;
    if (!stmt) return info;  // an empty statement (only blanks or comments) returns nothing
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
        FieldDef f;
        f.name = QString::fromUtf8(sqlite3_column_name(stmt, i));
        MapSqliteType(f, sqlite3_column_decltype(stmt, i));
        const char* table = sqlite3_column_table_name(stmt, i);
        const char* origin = sqlite3_column_origin_name(stmt, i);
        const char* schema = sqlite3_column_database_name(stmt, i);
        int table_index = -1;
        if (table && origin) {
            const QString t = QString::fromUtf8(table);
            const QString s = schema ? QString::fromUtf8(schema) : QString();
            const QString sql_name = (s.isEmpty() || s == u"main")
                                         ? DoubleQuoted(t)
                                         : DoubleQuoted(s) + u'.' + DoubleQuoted(t);
            table_index =
                AddTable(info, (s.isEmpty() || s == u"main") ? t : s + u'.' + t, sql_name);
            f.base_table = info.tables[table_index].name;
            f.base_table_sql = sql_name;
            f.base_column = QString::fromUtf8(origin);
            f.base_column_sql = DoubleQuoted(f.base_column);
        }
        info.fields.push_back(f);
        info.field_table.push_back(table_index);
    }
    return info;
}

void FindKeys(QSqlDatabase db, StatementInfo& info) {
    for (TableInfo& t : info.tables) {
        const QSqlIndex pk = db.primaryIndex(t.name);
        for (int i = 0; i < pk.count(); ++i) t.primary_key << pk.fieldName(i);
        // Its rowid, selected under one of its names, identifies a row of an ordinary table
        // as well; a declared column of that name hides the rowid.
        const QSqlRecord columns = db.record(t.name);
        for (std::size_t i = 0; i < info.fields.size(); ++i) {
            FieldDef& f = info.fields[i];
            if (info.field_table[i] < 0 || info.tables[info.field_table[i]].sql_name != t.sql_name)
                continue;
            const QString& c = f.base_column;
            const bool rowid_name = c.compare(u"rowid"_qs, Qt::CaseInsensitive) == 0 ||
                                    c.compare(u"oid"_qs, Qt::CaseInsensitive) == 0 ||
                                    c.compare(u"_rowid_"_qs, Qt::CaseInsensitive) == 0;
            if (rowid_name && columns.indexOf(c) < 0) f.is_row_id = true;
        }
    }
}
#endif

}  // namespace

StatementInfo DescribeSqlite(QSqlDatabase db, QSqlQuery& prepared) {
#ifdef QS_HAVE_SQLITE3
    const QVariant handle = prepared.result()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        Fail(u"The SQLite driver gave no statement handle."_qs);
    return qs::DescribeSqliteStatement(db, *static_cast<sqlite3_stmt* const*>(handle.constData()));
#else
    Q_UNUSED(db);
    Q_UNUSED(prepared);
    NotBuiltIn("SQLite");
#endif
}

}  // namespace qs::detail

#ifdef QS_HAVE_SQLITE3
namespace qs {

StatementInfo DescribeSqliteStatement(QSqlDatabase db, sqlite3_stmt* stmt) {
    StatementInfo info = detail::DescribeColumns(stmt);
    detail::FindKeys(db, info);
    return info;
}

}  // namespace qs
#endif
