// SPDX-License-Identifier: Apache-2.0
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>
#include <cstdlib>
#include <memory>

#include "db/describe_internal.h"

#ifdef QS_HAVE_FBCLIENT
#include <ibase.h>
#endif

namespace qs::detail {

namespace {

// ---------------------------------------------------------------------------------------------
// Firebird (attached with the UTF8 character set): the XSQLVAR type of the prepared
// statement -> field type:
//
//   SMALLINT / INTEGER / BIGINT (scale 0)       ftSmallint / ftInteger / ftLargeint
//   NUMERIC, DECIMAL (scale < 0)                ftBCD (p <= 18, s <= 4) or ftFMTBcd; the
//                                               precision comes from the column's domain
//   FLOAT / DOUBLE PRECISION                    ftSingle / ftFloat
//   DATE / TIME / TIMESTAMP                     ftDate / ftTime / ftTimeStamp
//   CHAR(n) / VARCHAR(n)                        ftFixedWideChar (blanks cut) / ftWideString
//   CHAR / VARCHAR CHARACTER SET OCTETS         ftBytes / ftVarBytes
//   BLOB SUB_TYPE TEXT                          ftWideMemo (its UTF-8 bytes become text)
//   BLOB (other sub-types)                      ftBlob
//   BOOLEAN                                     ftBoolean
//   anything else                               ftUnknown
//
// The Qt driver hands NUMERIC values over as double precision numbers, so digits past the
// fifteenth of a NUMERIC(18,x) value are rounded before they reach the grid.
// ---------------------------------------------------------------------------------------------
#ifdef QS_HAVE_FBCLIENT
void MapFirebirdType(FieldDef& f, const XSQLVAR& v) {
    const int type = v.sqltype & ~1;
    const int scale = -v.sqlscale;
    constexpr int kOctets = 1;
    constexpr int kUtf8BytesPerChar = 4;
    switch (type) {
        case SQL_TEXT:
            if (v.sqlsubtype == kOctets) return Set(f, ftBytes, Normalize::None, v.sqllen);
            return Set(f, ftFixedWideChar, Normalize::TrimRight, v.sqllen / kUtf8BytesPerChar);
        case SQL_VARYING:
            if (v.sqlsubtype == kOctets) return Set(f, ftVarBytes, Normalize::None, v.sqllen);
            return Set(f, ftWideString, Normalize::None, v.sqllen / kUtf8BytesPerChar);
        case SQL_SHORT:
            if (scale > 0) return SetDecimal(f, 4, scale);
            return Set(f, ftSmallint, Normalize::Integer);
        case SQL_LONG:
            if (scale > 0) return SetDecimal(f, 9, scale);
            return Set(f, ftInteger, Normalize::Integer);
        case SQL_INT64:
            if (scale > 0) return SetDecimal(f, 18, scale);
            return Set(f, ftLargeint, Normalize::Integer);
        case SQL_FLOAT:
            return Set(f, ftSingle, Normalize::Float);
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return Set(f, ftFloat, Normalize::Float);
        // Times carry their fraction's four digits (tenths of a millisecond) in Firebird's
        // own text: "0001-01-01 00:00:00.0000".
        case SQL_TIMESTAMP:
            Set(f, ftTimeStamp);
            f.scale = 4;
            return;
        case SQL_TYPE_DATE:
            return Set(f, ftDate);
        case SQL_TYPE_TIME:
            Set(f, ftTime);
            f.scale = 4;
            return;
        case SQL_BLOB:
            if (v.sqlsubtype == 1) return Set(f, ftWideMemo, Normalize::Utf8Text);
            return Set(f, ftBlob);
        case SQL_BOOLEAN:
            return Set(f, ftBoolean, Normalize::Boolean);
        default:
            return Set(f, ftUnknown);
    }
}

StatementInfo DescribeColumns(QSqlQuery& prepared, QSqlDatabase db) {
    StatementInfo info;
    const QVariant handle = prepared.result()->handle();
    if (!handle.isValid()) Fail(u"The Firebird driver gave no statement handle."_qs);
    isc_stmt_handle stmt = *static_cast<const isc_stmt_handle*>(handle.constData());
    ISC_STATUS_ARRAY status = {};
    auto make = [](int n) {
        XSQLDA* da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
        da->version = SQLDA_VERSION1;
        da->sqln = static_cast<ISC_SHORT>(n);
        return std::unique_ptr<XSQLDA, decltype(&std::free)>(da, &std::free);
    };
    auto da = make(1);
    if (isc_dsql_describe(status, &stmt, SQLDA_VERSION1, da.get())) {
        char text[512];
        const ISC_STATUS* p = status;
        QStringList parts;
        while (fb_interpret(text, sizeof text, &p)) parts << QString::fromUtf8(text);
        Fail(parts.join(u" - "_qs));
    }
    const int count = da->sqld;
    if (count > da->sqln) {
        da = make(count);
        isc_dsql_describe(status, &stmt, SQLDA_VERSION1, da.get());
    }
    for (int i = 0; i < count; ++i) {
        const XSQLVAR& v = da->sqlvar[i];
        FieldDef f;
        f.name = QString::fromUtf8(v.aliasname, v.aliasname_length);
        MapFirebirdType(f, v);
        f.checks_range = true;
        const QString rel = QString::fromUtf8(v.relname, v.relname_length).trimmed();
        const QString column = QString::fromUtf8(v.sqlname, v.sqlname_length).trimmed();
        int table_index = -1;
        // RDB$DB_KEY arrives through the Qt driver decoded as UTF-8 text, which loses its
        // bytes, so it cannot find a row again.
        if (!rel.isEmpty() && !column.isEmpty() && column != u"DB_KEY") {
            table_index = AddTable(info, rel, DoubleQuoted(rel));
            f.base_table = rel;
            f.base_table_sql = DoubleQuoted(rel);
            f.base_column = column;
            f.base_column_sql = DoubleQuoted(column);
        }
        info.fields.push_back(f);
        info.field_table.push_back(table_index);
    }
    // The declared precision of fixed-point columns lives in the column's domain.
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
        FieldDef& f = info.fields[i];
        if (!IsDecimalType(f.type) || f.base_column.isEmpty()) continue;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(
            u"SELECT f.RDB$FIELD_PRECISION FROM RDB$RELATION_FIELDS r "
            "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
            "WHERE r.RDB$RELATION_NAME = ? AND r.RDB$FIELD_NAME = ?"_qs);
        q.addBindValue(f.base_table);
        q.addBindValue(f.base_column);
        if (q.exec() && q.next() && q.value(0).toInt() > 0)
            SetDecimal(f, q.value(0).toInt(), f.scale);
    }
    for (TableInfo& t : info.tables) {
        const QSqlIndex pk = db.primaryIndex(DoubleQuoted(t.name));
        for (int i = 0; i < pk.count(); ++i) t.primary_key << pk.fieldName(i).trimmed();
    }
    return info;
}
#endif

}  // namespace

StatementInfo DescribeFirebird(QSqlDatabase db, QSqlQuery& prepared) {
#ifdef QS_HAVE_FBCLIENT
    return DescribeColumns(prepared, db);
#else
    Q_UNUSED(db);
    Q_UNUSED(prepared);
    NotBuiltIn("Firebird");
#endif
}

}  // namespace qs::detail
