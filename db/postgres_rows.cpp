// SPDX-License-Identifier: Apache-2.0
#include "db/postgres_rows.h"

#include <libpq-fe.h>

#include <QSqlDriver>
#include <cstring>

#include "db/db_error.h"
#include "db/fetch_postgres.h"

namespace qs {

namespace {

// Reads the libpq connection out of Qt's driver handle. The handle must be valid, carry one of the
// two type names and hold a non-null pointer; otherwise FailWith throws, so the constructor never
// keeps an unusable conn_.
PGconn* ConnectionOf(const QSqlDatabase& db) {
    const QVariant h = db.isValid() && db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the type after libpq's struct tag.
    if (!h.isValid() || !h.typeName() ||
        (std::strcmp(h.typeName(), "pg_conn*") != 0 && std::strcmp(h.typeName(), "PGconn*") != 0))
        FailWith(u"The PostgreSQL driver gave no connection handle."_qs);
    // The variant holds the PGconn pointer itself, so its data is read as a pointer to that
    // pointer.
    PGconn* conn = *static_cast<PGconn* const*>(h.constData());
    if (!conn) FailWith(u"The PostgreSQL connection is not open."_qs);
    return conn;
}

// Prefers the result's own message. A null result or an empty message falls back to the
// connection's last message, and ErrorText is given the generic wording.
QString ResultError(const PGresult* r, const PGconn* conn) {
    const char* text = r ? PQresultErrorMessage(r) : nullptr;
    if (!text || !*text) text = PQerrorMessage(conn);
    return ErrorText(QString::fromUtf8(text), u"Unable to create query"_qs);
}

}  // namespace

// One entry per parameter, in statement order, so entry n describes placeholder $n+1. An untyped
// parameter sends 0, which leaves its type to the server.
std::vector<unsigned> PostgresRows::ParamTypes(const NativeStatement& statement) {
    std::vector<unsigned> types;
    types.reserve(statement.params.size());
    for (const StatementParam* p : statement.params) {
        switch (p->type) {
            case ParamType::Untyped:
                types.push_back(0);
                break;
            case ParamType::Int:
                types.push_back(20);  // bigint
                break;
            case ParamType::Decimal:
                types.push_back(1700);  // numeric
                break;
            case ParamType::Date:
                types.push_back(1082);
                break;
            case ParamType::Timestamp:
                types.push_back(1114);  // timestamp without time zone
                break;
            case ParamType::Text:
                types.push_back(25);
                break;
        }
    }
    return types;
}

PostgresRows::PostgresRows(const QSqlDatabase& db, const NativeStatement& statement,
                           Reading reading)
    : conn_(ConnectionOf(db)), reading_(reading) {
    const std::vector<unsigned> types = ParamTypes(statement);
    // The values as UTF-8 text, in one buffer; libpq copies them into its message.
    QByteArray buffer;
    // Offsets are kept instead of pointers because appending to the buffer may move its storage;
    // pointers are taken only once the buffer is complete.
    std::vector<qsizetype> offsets;
    offsets.reserve(statement.params.size());
    for (const StatementParam* p : statement.params) {
        offsets.push_back(buffer.size());
        buffer += p->value.toUtf8();
        buffer += '\0';
    }
    std::vector<const char*> values;
    values.reserve(offsets.size());
    for (qsizetype at : offsets) values.push_back(buffer.constData() + at);
    // The vector of unsigned is passed as libpq's Oid array below, which is sound only while both
    // have the same size.
    static_assert(sizeof(Oid) == sizeof(unsigned));
    const QByteArray sql = statement.sql.toUtf8();
    // Null lengths and formats send every value as NUL-terminated text, and the final 0 asks for
    // text results. On failure, done_ is set before the throw so no cancel is attempted, and Drain
    // frees anything queued.
    if (!PQsendQueryParams(conn_, sql.constData(), static_cast<int>(values.size()),
                           reinterpret_cast<const Oid*>(types.data()), values.data(), nullptr,
                           nullptr, 0)) {
        done_ = true;
        Drain();
        FailWith(ResultError(nullptr, conn_));
    }
    // Rows one at a time: the result is never held whole.
    PQsetSingleRowMode(conn_);
}

PostgresRows::~PostgresRows() {
    Finish();
}

// PQgetResult returns null once the command is complete, so looping until null frees every pending
// result and frees the connection for its next command.
void PostgresRows::Drain() {
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
}

// Frees the row handed out last, then takes the next result. A two-row query yields SINGLE_TUPLE,
// SINGLE_TUPLE, then TUPLES_OK, giving 1, 1, 0. A statement without rows ends with COMMAND_OK,
// giving 0.
int PostgresRows::Next(QString& error) {
    if (row_) {
        PQclear(row_);
        row_ = nullptr;
    }
    if (done_) return 0;
    PGresult* r = PQgetResult(conn_);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_TUPLES_OK;
    if (status == PGRES_SINGLE_TUPLE) {
        row_ = r;
        any_row_ = true;
        return 1;
    }
    done_ = true;
    const bool failed = status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK;
    // The message is read before r is cleared, because it comes from r.
    if (failed) error = StatementError(r);
    if (r) {
        PQclear(r);
        Drain();
    }
    return failed ? -1 : 0;
}

QString PostgresRows::StatementError(const PGresult* r) const {
    if (reading_ == Reading::Own) return ResultError(r, conn_);
    // Qt's words: the connection's message and the SQLSTATE, then what failed.
    QString text = QString::fromUtf8(PQerrorMessage(conn_));
    // Adds the SQLSTATE in parentheses after the connection's message; the closing words depend on
    // whether a row had already arrived.
    if (r) text += u'(' + QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)) + u')';
    return ErrorText(
        text, any_row_ ? u"QPSQL: Unable to get result"_qs : u"QPSQL: Unable to create query"_qs);
}

void PostgresRows::AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields) {
    // The reading for each column is chosen from the first row and reused for all later rows.
    if (reads_.empty()) {
        for (PgRead read : PgReadsFor(row_, fields))
            reads_.push_back(static_cast<std::uint8_t>(read));
    }
    // Fields beyond the columns the server sent are stored as NULL.
    const int columns = std::min(static_cast<int>(fields.size()), PQnfields(row_));
    for (int c = 0; c < static_cast<int>(fields.size()); ++c) {
        StoreColumn& column = block.Column(c);
        const std::size_t i = static_cast<std::size_t>(c);
        // A column with a reading of its own looks at NULL there: once per cell.
        if (c < columns && AppendPostgresValue(column, static_cast<PgRead>(reads_[i]), row_, 0, c))
            continue;
        if (c >= columns || PQgetisnull(row_, 0, c)) {
            column.AppendNull();
            continue;
        }
        // Types without a reading of their own arrive as the server writes them.
        AppendFetched(column, fields[i],
                      QVariant(QString::fromUtf8(PQgetvalue(row_, 0, c), PQgetlength(row_, 0, c))));
    }
}

// Frees the current row. When the result is already finished, nothing more is done. Otherwise a
// cancel is requested, and Drain reads whatever still arrives, whether or not the server stopped
// early.
void PostgresRows::Finish() {
    if (row_) {
        PQclear(row_);
        row_ = nullptr;
    }
    if (done_) return;
    done_ = true;
    // A connection already broken has nothing left to stop.
    PGcancel* cancel = PQstatus(conn_) == CONNECTION_OK ? PQgetCancel(conn_) : nullptr;
    if (cancel) {
        char message[256];
        PQcancel(cancel, message, sizeof message);
        PQfreeCancel(cancel);
    }
    Drain();
}

}  // namespace qs
