// SPDX-License-Identifier: Apache-2.0
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>
#include <vector>

#include "db/describe_internal.h"

#ifdef QS_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace qs::detail {

namespace {

// ---------------------------------------------------------------------------------------------
// PostgreSQL: the type OID and modifier of each column of the described statement -> field type:
//
//   boolean                                     ftBoolean
//   smallint / integer / bigint                 ftSmallint / ftInteger / ftLargeint
//   oid, xid, cid (unsigned 32 bits)            ftLargeint
//   real / double precision                     ftSingle / ftFloat
//   numeric(p,s)                                ftBCD (p <= 18, s <= 4) or ftFMTBcd (exact text)
//   numeric                                     ftFMTBcd
//   date / time, timetz / timestamp, timestamptz  ftDate / ftTime / ftTimeStamp
//   character(n)                                ftFixedWideChar (trailing blanks cut)
//   character varying(n), text, name, "char"    ftWideString
//   bytea                                       ftBlob
//   uuid                                        ftGuid
//   regproc, void                               ftWideString (void: the empty text)
//   anything else (json, interval, money, ...)  ftWideString, as the server writes it
// ---------------------------------------------------------------------------------------------
#ifdef QS_HAVE_LIBPQ
void MapPostgresType(FieldDef& f, Oid type, int mod) {
    switch (type) {
        case 16:
            return Set(f, ftBoolean, Normalize::Boolean);
        case 17:
            return Set(f, ftBlob);
        case 18:
            return Set(f, ftWideString, Normalize::None, 1);
        case 19:
            return Set(f, ftWideString, Normalize::None, 63);
        case 20:
        case 26:
        case 28:
        case 29:
            return Set(f, ftLargeint, Normalize::Integer);
        case 21:
            return Set(f, ftSmallint, Normalize::Integer);
        case 23:
            return Set(f, ftInteger, Normalize::Integer);
        case 700:
            return Set(f, ftSingle, Normalize::Float);
        case 701:
            return Set(f, ftFloat, Normalize::Float);
        case 1700:
            if (mod >= 4) return SetDecimal(f, ((mod - 4) >> 16) & 0xFFFF, (mod - 4) & 0xFFFF);
            return Set(f, ftFMTBcd, Normalize::Decimal);
        case 1082:
            return Set(f, ftDate);
        case 1083:
        case 1266:
            return Set(f, ftTime);
        case 1114:
            return Set(f, ftTimeStamp);
        case 1184:
            Set(f, ftTimeStamp);
            f.zoned = true;
            return;
        case 1042:
            return Set(f, ftFixedWideChar, Normalize::TrimRight, mod >= 4 ? mod - 4 : 0);
        case 1043:
            return Set(f, ftWideString, Normalize::None, mod >= 4 ? mod - 4 : 0);
        case 25:
            return Set(f, ftWideString);
        case 2950:
            return Set(f, ftGuid);
        default:
            return Set(f, ftWideString);
    }
}

PGconn* PostgresConnection(QSqlDatabase db) {
    const QVariant h = db.driver()->handle();
    if (!h.isValid()) Fail(u"The PostgreSQL driver gave no connection handle."_qs);
    return *static_cast<PGconn* const*>(h.constData());
}

// Prepares sql as the unnamed statement and describes it in one exchange (one Sync): behind a
// pool in transaction mode, two exchanges may reach two server sessions, and the second would
// not know the statement. Returns the description, or the failure's result (null when the
// connection broke).
PGresult* PrepareAndDescribe(PGconn* conn, const QByteArray& sql, int n_types, const Oid* types) {
    if (!PQenterPipelineMode(conn)) {
        PGresult* r = PQprepare(conn, "", sql.constData(), n_types, types);
        if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) return r;
        PQclear(r);
        return PQdescribePrepared(conn, "");
    }
    // In a pipeline each statement's result is followed by a null; the sync's ends it all.
    const auto next = [conn] {
        PGresult* r = PQgetResult(conn);
        if (r)
            while (PGresult* extra = PQgetResult(conn)) PQclear(extra);
        return r;
    };
    PGresult* prepared = nullptr;
    PGresult* described = nullptr;
    if (PQsendPrepare(conn, "", sql.constData(), n_types, types) &&
        PQsendDescribePrepared(conn, "") && PQpipelineSync(conn)) {
        prepared = next();
        described = prepared ? next() : nullptr;
        while (PGresult* r = PQgetResult(conn)) {
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync) break;
        }
    }
    PQexitPipelineMode(conn);
    if (!prepared || PQresultStatus(prepared) != PGRES_COMMAND_OK) {
        if (described) PQclear(described);
        return prepared;
    }
    PQclear(prepared);
    return described;
}

QString CatalogText(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) return {};
    return q.value(0).toString();
}
#endif

}  // namespace

StatementInfo DescribePostgresStatement(QSqlDatabase db, const QString& sql,
                                        const std::vector<unsigned>& param_types) {
#ifdef QS_HAVE_LIBPQ
    PGconn* conn = PostgresConnection(db);
    auto failure = [](PGresult* r, PGconn* c) {
        QString message = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(c));
        if (r) PQclear(r);
        message = message.trimmed();
        if (message.isEmpty()) message = u"The statement could not be prepared."_qs;
        Fail(message);
    };
    static_assert(sizeof(Oid) == sizeof(unsigned));
    PGresult* r = PrepareAndDescribe(conn, sql.toUtf8(), static_cast<int>(param_types.size()),
                                     reinterpret_cast<const Oid*>(param_types.data()));
    if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) failure(r, conn);

    StatementInfo info;
    struct Origin {
        Oid table;
        int column;
    };
    std::vector<Origin> origins;
    const int count = PQnfields(r);
    for (int i = 0; i < count; ++i) {
        FieldDef f;
        f.name = QString::fromUtf8(PQfname(r, i));
        MapPostgresType(f, PQftype(r, i), PQfmod(r, i));
        f.checks_range = true;
        info.fields.push_back(f);
        info.field_table.push_back(-1);
        origins.push_back({PQftable(r, i), PQftablecol(r, i)});
    }
    PQclear(r);

    // Table and column names from the catalog, while the connection is still free.
    std::vector<std::pair<Oid, int>> seen;  // table oid -> index in info.tables
    for (int i = 0; i < count; ++i) {
        const Origin& o = origins[i];
        if (o.table == 0 || o.column <= 0) continue;
        int table_index = -1;
        for (const auto& [oid, index] : seen)
            if (oid == o.table) table_index = index;
        if (table_index < 0) {
            QSqlQuery q(db);
            if (!q.exec(u"SELECT n.nspname, c.relname FROM pg_catalog.pg_class c "
                        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                        "WHERE c.oid = %1"_qs.arg(o.table)) ||
                !q.next())
                continue;
            const QString schema = q.value(0).toString();
            const QString table = q.value(1).toString();
            const QString sql_name = DoubleQuoted(schema) + u'.' + DoubleQuoted(table);
            table_index = AddTable(info, schema + u'.' + table, sql_name);
            QSqlQuery pk(db);
            if (pk.exec(u"SELECT a.attname FROM pg_catalog.pg_index i "
                        "JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid "
                        "AND a.attnum = ANY(i.indkey) "
                        "WHERE i.indrelid = %1 AND i.indisprimary "
                        "ORDER BY array_position(i.indkey::int2[], a.attnum)"_qs.arg(o.table)))
                while (pk.next()) info.tables[table_index].primary_key << pk.value(0).toString();
            seen.push_back({o.table, table_index});
        }
        const QString column = CatalogText(
            db,
            u"SELECT attname FROM pg_catalog.pg_attribute WHERE attrelid = %1 AND attnum = %2"_qs
                .arg(o.table)
                .arg(o.column));
        if (column.isEmpty()) continue;
        FieldDef& f = info.fields[i];
        f.base_table = info.tables[table_index].name;
        f.base_table_sql = info.tables[table_index].sql_name;
        f.base_column = column;
        f.base_column_sql = DoubleQuoted(column);
        info.field_table[i] = table_index;
    }
    return info;
#else
    Q_UNUSED(db);
    Q_UNUSED(sql);
    Q_UNUSED(param_types);
    NotBuiltIn("PostgreSQL");
#endif
}

void CancelPostgres(QSqlDatabase db) {
#ifdef QS_HAVE_LIBPQ
    if (!db.isOpen()) return;
    PGconn* conn = PostgresConnection(db);
    if (PGcancel* cancel = PQgetCancel(conn)) {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    }
#else
    Q_UNUSED(db);
#endif
}

}  // namespace qs::detail
