// SPDX-License-Identifier: Apache-2.0
#include "db/sqlite_rows.h"

#include <sqlite3.h>

#include <QSqlDriver>
#include <cstring>

#include "db/db_error.h"
#include "db/fetch_sqlite.h"

namespace qs {

namespace {

// The driver's handle is accepted only when its type name is exactly "sqlite3*". A null pointer
// inside it means the connection is closed. Both cases throw through FailWith.
sqlite3* ConnectionOf(const QSqlDatabase& db) {
    const QVariant h = db.isValid() && db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || !h.typeName() || std::strcmp(h.typeName(), "sqlite3*") != 0)
        FailWith(u"The SQLite driver gave no connection handle."_qs);
    sqlite3* conn = *static_cast<sqlite3* const*>(h.constData());
    if (!conn) FailWith(u"The SQLite connection is not open."_qs);
    return conn;
}

// Joins SQLite's latest message on conn with a label in the driver's wording.
[[noreturn]] void FailSqlite(sqlite3* conn, const QString& driver_text) {
    FailWith(ErrorText(QString::fromUtf8(sqlite3_errmsg(conn)), driver_text));
}

// Binds the value as the driver's own conversion of it would (see ParamBindValue).
int Bind(sqlite3_stmt* stmt, int index, const QVariant& value) {
    // Only 64-bit integers and doubles get numeric binds, and every other value is bound as UTF-8
    // text. SQLITE_TRANSIENT makes SQLite copy the bytes, so the local QByteArray may go out of
    // scope.
    switch (value.typeId()) {
        case QMetaType::LongLong:
            return sqlite3_bind_int64(stmt, index, value.toLongLong());
        case QMetaType::Double:
            return sqlite3_bind_double(stmt, index, value.toDouble());
        default: {
            const QByteArray text = value.toString().toUtf8();
            return sqlite3_bind_text64(stmt, index, text.constData(),
                                       static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        }
    }
}

}  // namespace

SqliteRows::SqliteRows(const QSqlDatabase& db, const NativeStatement& statement) {
    sqlite3* conn = ConnectionOf(db);
    const QByteArray text = statement.sql.toUtf8();
    const char* tail = nullptr;
    // tail points into text just past the first statement, and text stays alive while tail is
    // read.
    if (sqlite3_prepare_v3(conn, text.constData(), static_cast<int>(text.size()), 0, &stmt_,
                           &tail) != SQLITE_OK)
        FailSqlite(conn, u"Unable to execute statement"_qs);
    // One statement at a time, as Qt's driver takes them: anything after it but blanks and
    // comments is refused.
    if (tail && *tail) {
        sqlite3_stmt* next = nullptr;
        // A successful prepare that yields no statement means the rest holds only blanks or
        // comments. sqlite3_finalize accepts null.
        const int rc = sqlite3_prepare_v3(conn, tail, -1, 0, &next, nullptr);
        sqlite3_finalize(next);
        if (rc != SQLITE_OK || next) {
            // A constructor that throws runs no destructor, so each failure path finalizes stmt_
            // itself.
            Finish();
            FailWith(u"Unable to execute multiple statements at a time"_qs);
        }
    }
    // The n-th "?" is parameter n: bound by position, never looked up by name.
    const int count = static_cast<int>(statement.params.size());
    // The counts must match exactly. SQLite numbers its parameters from 1, and params[i - 1] goes
    // to index i.
    if (sqlite3_bind_parameter_count(stmt_) != count) {
        Finish();
        FailWith(u"The statement has parameters that no --param gives a value to."_qs);
    }
    for (int i = 1; i <= count; ++i) {
        const StatementParam& param = *statement.params[static_cast<std::size_t>(i - 1)];
        if (Bind(stmt_, i, ParamBindValue(param, DriverKind::Sqlite)) != SQLITE_OK) {
            Finish();
            FailSqlite(conn, u"Unable to bind parameters"_qs);
        }
    }
    try {
        info_ = DescribeSqliteStatement(db, stmt_);
    } catch (...) {
        Finish();
        throw;
    }
}

SqliteRows::~SqliteRows() {
    Finish();
}

// Returns 1 for a row, 0 when done or already finished, and -1 with error set. After an error the
// statement is finalized, so any further call returns 0.
int SqliteRows::Next(QString& error) {
    if (!stmt_) return 0;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return 1;
    if (rc == SQLITE_DONE) return 0;
    error = ErrorText(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt_))),
                      u"Unable to fetch row"_qs);
    Finish();
    return -1;
}

// Reads column c of the current row into block column c, so call it only after Next returned 1.
void SqliteRows::AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields) {
    for (std::size_t c = 0; c < fields.size(); ++c)
        AppendSqliteValue(block.Column(static_cast<int>(c)), fields[c], stmt_, static_cast<int>(c));
}

// Setting stmt_ to null lets Finish run more than once, as it does from the destructor after an
// earlier call.
void SqliteRows::Finish() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

}  // namespace qs
