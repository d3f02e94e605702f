// SPDX-License-Identifier: Apache-2.0
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include "db/describe_internal.h"
#include "db/driver_noise.h"

#ifdef QS_HAVE_ODBC
#include <sql.h>
#include <sqlext.h>
#endif

namespace qs::detail {

namespace {

// Returns name unchanged when quote is empty; otherwise doubles each occurrence of quote inside it
// and wraps it, so with quote " the name a"b becomes "a""b".
QString Quote(const QString& quote, const QString& name) {
    if (quote.isEmpty()) return name;
    QString escaped = name;
    escaped.replace(quote, quote + quote);
    return quote + escaped + quote;
}

// ---------------------------------------------------------------------------------------------
// ODBC ("MSSQL", "MSAcc"): the SQL data type that SQLDescribeCol reports -> field type:
//
//   SQL_CHAR / SQL_WCHAR                        ftFixedChar / ftFixedWideChar (trailing blanks cut)
//   SQL_VARCHAR / SQL_WVARCHAR                  ftString / ftWideString
//   SQL_LONGVARCHAR / SQL_WLONGVARCHAR          ftMemo / ftWideMemo
//   SQL_BIT                                     ftBoolean
//   SQL_TINYINT                                 ftByte
//   SQL_SMALLINT / SQL_INTEGER / SQL_BIGINT     ftSmallint / ftInteger / ftLargeint
//   SQL_REAL                                    ftSingle
//   SQL_FLOAT, SQL_DOUBLE                       ftFloat
//   SQL_DECIMAL, SQL_NUMERIC (p, s)             ftBCD (p <= 18, s <= 4) or ftFMTBcd
//   SQL_TYPE_DATE / SQL_TYPE_TIME               ftDate / ftTime
//   SQL_TYPE_TIMESTAMP                          ftTimeStamp
//   SQL_BINARY / SQL_VARBINARY                  ftBytes / ftVarBytes
//   SQL_LONGVARBINARY                           ftBlob
//   SQL_GUID                                    ftGuid
//   anything else                               ftWideString
// ---------------------------------------------------------------------------------------------
#ifdef QS_HAVE_ODBC
void MapOdbcType(FieldDef& f, SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits) {
    // Sizes above the int range become 0, which the field keeps as an unknown size; for example, a
    // reported size of 0x80000000 gives 0.
    const int n = size > 0x7fffffff ? 0 : static_cast<int>(size);
    switch (type) {
        case SQL_CHAR:
            return Set(f, ftFixedChar, Normalize::TrimRight, n);
        case SQL_WCHAR:
            return Set(f, ftFixedWideChar, Normalize::TrimRight, n);
        case SQL_VARCHAR:
            return Set(f, ftString, Normalize::None, n);
        case SQL_WVARCHAR:
            return Set(f, ftWideString, Normalize::None, n);
        case SQL_LONGVARCHAR:
            return Set(f, ftMemo);
        case SQL_WLONGVARCHAR:
            return Set(f, ftWideMemo);
        case SQL_BIT:
            return Set(f, ftBoolean, Normalize::Boolean);
        case SQL_TINYINT:
            return Set(f, ftByte, Normalize::Integer);
        case SQL_SMALLINT:
            return Set(f, ftSmallint, Normalize::Integer);
        case SQL_INTEGER:
            return Set(f, ftInteger, Normalize::Integer);
        case SQL_BIGINT:
            return Set(f, ftLargeint, Normalize::Integer);
        case SQL_REAL:
            return Set(f, ftSingle, Normalize::Float);
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return Set(f, ftFloat, Normalize::Float);
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            // The column size is the precision and the decimal digits are the scale: DECIMAL(10,2)
            // becomes ftBCD, while DECIMAL(19,2) or NUMERIC(10,6) becomes ftFMTBcd.
            return SetDecimal(f, n, digits);
        // ODBC 2 drivers report dates as 9, 10 and 11.
        case SQL_TYPE_DATE:
        case 9:
            return Set(f, ftDate);
        case SQL_TYPE_TIME:
        case 10:
            return Set(f, ftTime);
        case SQL_TYPE_TIMESTAMP:
        case 11:
            return Set(f, ftTimeStamp);
        case SQL_BINARY:
            return Set(f, ftBytes, Normalize::None, n);
        case SQL_VARBINARY:
            return Set(f, ftVarBytes, Normalize::None, n);
        case SQL_LONGVARBINARY:
            return Set(f, ftBlob);
        case SQL_GUID:
            return Set(f, ftGuid);
        // Unlisted types fall back to ftWideString with size 0 and no normalizing.
        default:
            return Set(f, ftWideString);
    }
}

// Joins the statement's diagnostic records with spaces, starting at record 1 and stopping at the
// first call that does not return SQL_SUCCESS. Only 1023 characters are offered, so the zeroed
// last element always ends the text.
QString Diagnostics(SQLHSTMT stmt) {
    QStringList messages;
    SQLWCHAR state[6] = {};
    SQLWCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, i, state, &native, text, 1023,
                                           &length) == SQL_SUCCESS;
         ++i)
        messages << QString::fromUtf16(reinterpret_cast<const char16_t*>(text));
    // With no records, a fixed message is returned, so Fail never receives an empty text.
    if (messages.isEmpty())
        return QStringLiteral("The ODBC driver could not describe the statement.");
    return messages.join(QLatin1Char(' '));
}

// Reads one string attribute of a 1-based column. The buffer length is given in bytes, as
// SQLColAttributeW expects. A failing call yields an empty string, which DescribeColumns treats as
// an unknown base name.
QString OdbcText(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLWCHAR buffer[512] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(
            SQLColAttributeW(stmt, column, field, buffer, sizeof buffer, &length, nullptr)))
        return {};
    // Some drivers leave bytes after an embedded NUL: the name ends there.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer));
    return text;
}

// Falls back to a double quote when there is no connection handle or SQLGetInfo fails. The result
// is trimmed because ODBC reports a blank when identifiers cannot be quoted; the empty result then
// makes Quote leave names bare.
QString OdbcQuoteChar(QSqlDatabase db) {
    const QVariant h = db.driver()->handle();
    if (!h.isValid()) return u"\""_qs;
    SQLHDBC dbc = *static_cast<const SQLHDBC*>(h.constData());
    char quote[8] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length)))
        return u"\""_qs;
    return QString::fromLatin1(quote).trimmed();
}

// Compares only the first 8 bytes of the DBMS name, case-insensitively, so a name longer than the
// 16-byte buffer still matches by its prefix. It returns false without a handle or when the call
// fails.
bool IsMdbTools(QSqlDatabase db) {
    const QVariant h = db.driver()->handle();
    if (!h.isValid()) return false;
    SQLHDBC dbc = *static_cast<const SQLHDBC*>(h.constData());
    char name[16] = {};
    SQLSMALLINT length = 0;
    return SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &length)) &&
           qstrnicmp(name, "MDBTOOLS", 8) == 0;
}

// The quote character is read once, before the loop, so that every table and column name in the
// description uses the same quoting.
StatementInfo DescribeColumns(QSqlQuery& prepared, QSqlDatabase db) {
    StatementInfo info;
    const QString quote = OdbcQuoteChar(db);
    const QVariant handle = prepared.result()->handle();
    if (!handle.isValid()) Fail(u"The ODBC driver gave no statement handle."_qs);
    SQLHSTMT stmt = *static_cast<const SQLHSTMT*>(handle.constData());
    SQLSMALLINT count = 0;
    // Drivers that defer preparing (SQL Server's does) check the statement here and report
    // its errors; the SQLite driver checks only when the statement runs.
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &count))) Fail(Diagnostics(stmt));
    // ODBC numbers columns from 1. A statement without a result set reports 0 columns and gives an
    // empty description.
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
        FieldDef f;
        SQLWCHAR name[512] = {};
        SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // 511 of the 512 characters are offered, so the name always keeps a terminating NUL.
        SQLDescribeColW(stmt, i, name, 511, &name_length, &type, &size, &digits, &nullable);
        f.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name));
        MapOdbcType(f, type, size, digits);
        const QString table = OdbcText(stmt, i, SQL_DESC_BASE_TABLE_NAME);
        const QString column = OdbcText(stmt, i, SQL_DESC_BASE_COLUMN_NAME);
        const QString schema = OdbcText(stmt, i, SQL_DESC_SCHEMA_NAME);
        int table_index = -1;
        // A column is tied to a table only when both its base table and base column are known;
        // otherwise its field_table entry stays -1.
        if (!table.isEmpty() && !column.isEmpty()) {
            // With schema dbo, table Orders and quote ", the display name is dbo.Orders and the
            // SQL name is "dbo"."Orders". AddTable matches on the SQL name, so several columns of
            // one table share one index.
            const QString display = schema.isEmpty() ? table : schema + u'.' + table;
            const QString sql_name =
                (schema.isEmpty() ? QString() : Quote(quote, schema) + u'.') + Quote(quote, table);
            table_index = AddTable(info, display, sql_name);
            f.base_table = display;
            f.base_table_sql = sql_name;
            f.base_column = column;
            f.base_column_sql = Quote(quote, column);
        }
        // fields and field_table grow together, so entry i of field_table is the table index of
        // field i.
        info.fields.push_back(f);
        info.field_table.push_back(table_index);
    }
    return info;
}
#endif

}  // namespace

StatementInfo DescribeOdbc(QSqlDatabase db, QSqlQuery& prepared) {
#ifdef QS_HAVE_ODBC
    // Qt's plugin prints its warnings where MDBTools lacks a catalog function.
    const DriverNoise quiet(IsMdbTools(db));
    StatementInfo info = DescribeColumns(prepared, db);
    // Catalog lookups use the display name (schema.table), not the quoted SQL name.
    for (std::size_t t = 0; t < info.tables.size(); ++t) {
        TableInfo& table = info.tables[t];
        const QSqlIndex pk = db.primaryIndex(table.name);
        for (int i = 0; i < pk.count(); ++i) table.primary_key << pk.fieldName(i);
        // Some drivers (SQLite's) report a column's label as its base column name; a name the
        // table does not have is no column to write to.
        const QSqlRecord columns = db.record(table.name);
        // A base column is dropped only for fields of table t, and only when the table's record
        // was found but has no column of that name. For example, SELECT a AS x FROM t, reported
        // with base column x, loses x but keeps its base table. An empty record keeps every name
        // as reported.
        for (std::size_t i = 0; i < info.fields.size(); ++i) {
            FieldDef& f = info.fields[i];
            if (info.field_table[i] != static_cast<int>(t) || columns.isEmpty() ||
                columns.indexOf(f.base_column) >= 0)
                continue;
            f.base_column.clear();
            f.base_column_sql.clear();
        }
    }
    return info;
#else
    Q_UNUSED(db);
    Q_UNUSED(prepared);
    // NotBuiltIn throws, so no value is returned on this path.
    NotBuiltIn("ODBC");
#endif
}

// Without ODBC support this always yields a double quote, the same fallback that OdbcQuoteChar
// uses.
QString OdbcIdentifierQuote(QSqlDatabase db) {
#ifdef QS_HAVE_ODBC
    return OdbcQuoteChar(db);
#else
    Q_UNUSED(db);
    return QStringLiteral("\"");
#endif
}

}  // namespace qs::detail
