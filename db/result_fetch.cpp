// SPDX-License-Identifier: Apache-2.0
#include "db/result_fetch.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <algorithm>
#include <charconv>
#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef QS_HAVE_SQLITE3
#include <sqlite3.h>

#include "db/fetch_sqlite.h"
#endif
#ifdef QS_HAVE_LIBPQ
#include <libpq-fe.h>

#include "db/fetch_postgres.h"
#endif

#include "db/db_error.h"
#ifdef QS_HAVE_ODBC
#include "db/odbc_result.h"
#endif
#ifdef QS_HAVE_FBCLIENT
#include "db/fetch_firebird.h"
#endif
#include "result/value_parse.h"

namespace qs {

namespace {

// Rows between two looks at the cancel flag and two progress updates.
constexpr qsizetype kCheckEvery = 256;

// A double at a known scale as its canonical decimal text; false where the general conversion
// must decide (very large values and scales, NaN, infinity).
bool AppendScaledDouble(StoreColumn& column, double d, int scale) {
    if (!std::isfinite(d) || scale > 30) return false;
    if (d != 0) {
        // Where the scale has room for the digits of the shortest text that reads back as the
        // same double, yet writing the scale's digits would spell out the binary expansion
        // ("123456789012345.6719" for 123456789012345.67 at scale 4), that shortest text is
        // the value the database holds.
        char shortest[400], scaled[400];
        const auto r =
            std::to_chars(shortest, shortest + sizeof shortest - 32, d, std::chars_format::fixed);
        if (r.ec == std::errc()) {
            const char* point = std::find(shortest, r.ptr, '.');
            const int digits = point == r.ptr ? 0 : static_cast<int>(r.ptr - point - 1);
            const auto f =
                std::to_chars(scaled, scaled + sizeof scaled, d, std::chars_format::fixed, scale);
            if (digits <= scale && f.ec == std::errc()) {
                // The same digits padded with zeros: the scale's text is right as it is.
                char* end = r.ptr;
                if (scale > 0 && point == r.ptr) *end++ = '.';
                for (int i = digits; i < scale; ++i) *end++ = '0';
                if (std::string_view(shortest, static_cast<std::size_t>(end - shortest)) !=
                    std::string_view(scaled, static_cast<std::size_t>(f.ptr - scaled))) {
                    column.AppendUtf8(
                        std::string_view(shortest, static_cast<std::size_t>(r.ptr - shortest)));
                    return true;
                }
            }
        }
    }
    if (!(std::fabs(d) < 1e15) || scale > 15) return false;
    // A value exactly halfway between two results is left to the general conversion's own
    // rounding rule. Those are the values whose binary fraction has exactly scale + 1 digits:
    // their decimal fraction then has as many, the last a 5.
    const double up = std::ldexp(d, scale + 1);
    if (up == std::trunc(up) && std::ldexp(d, scale) != std::trunc(std::ldexp(d, scale)))
        return false;
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, scale);
    if (r.ec != std::errc()) return false;
    const char* begin = buf;
    if (*begin == '-') {
        // A value that rounds to zero carries no sign.
        bool zero = true;
        for (const char* p = begin + 1; p < r.ptr; ++p)
            if (*p != '0' && *p != '.') zero = false;
        if (zero) ++begin;
    }
    column.AppendUtf8(std::string_view(begin, static_cast<std::size_t>(r.ptr - begin)));
    return true;
}

#ifdef QS_HAVE_SQLITE3

// The statement behind a Qt SQLite query whose rows can be read from SQLite directly: the
// values Qt would hand over are then made from SQLite's own, without Qt's per-row copies and
// without turning UTF-8 texts into UTF-16 and back. Null for other drivers.
sqlite3_stmt* SqliteStatement(QSqlQuery& cursor) {
    const QSqlResult* result = cursor.result();
    if (!result) return nullptr;
    const QSql::NumericalPrecisionPolicy policy = cursor.numericalPrecisionPolicy();
    if (policy != QSql::LowPrecisionDouble && policy != QSql::HighPrecision) return nullptr;
    const QVariant handle = result->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0) return nullptr;
    return *static_cast<sqlite3_stmt* const*>(handle.constData());
}

// Whether the statement's current row, which Qt has read as UTF-16, has a text that invalid
// UTF-8 may have become: SQLite turns stray bytes into other characters on the way (E2 82 into
// U+0082, a lone 80 into U+0080), and keeps only that form. C1 control characters and U+FFFD
// are the telling ones; real texts hardly ever hold them.
bool FirstRowTextsAltered(sqlite3_stmt* stmt) {
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i) {
        if (sqlite3_column_type(stmt, i) != SQLITE_TEXT) continue;
        const auto* t = sqlite3_column_text(stmt, i);
        const int n = sqlite3_column_bytes(stmt, i);
        for (int k = 0; k + 1 < n; ++k) {
            if (t[k] == 0xC2 && t[k + 1] >= 0x80 && t[k + 1] <= 0x9F) return true;
            if (t[k] == 0xEF && k + 2 < n && t[k + 1] == 0xBF && t[k + 2] == 0xBD) return true;
        }
    }
    return false;
}

// Runs the statement again up to its first row, whose texts SQLite then hands over as stored;
// false, with the outcome in out, when the first row is no longer there.
bool RestepFirstRow(sqlite3_stmt* stmt, FetchOutcome& out) {
    sqlite3_reset(stmt);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        out.error =
            ErrorText(QSqlError(QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"),
                                QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt))),
                                QSqlError::ConnectionError, QString::number(rc)));
        sqlite3_reset(stmt);
    }
    out.ended = true;
    return false;
}

#endif

}  // namespace

void AppendFetched(StoreColumn& column, const FieldDef& field, const QVariant& value) {
    if (value.isNull()) return column.AppendNull();
    const int type = value.typeId();
    switch (field.normalize) {
        case Normalize::None:
            return column.AppendValue(value);
        case Normalize::Integer:
            if (type == QMetaType::LongLong || type == QMetaType::Int)
                return column.AppendValue(value);
            break;
        case Normalize::Boolean:
            if (type == QMetaType::LongLong)
                return column.AppendBool(*static_cast<const qlonglong*>(value.constData()) != 0);
            break;
        case Normalize::Decimal:
            if (type == QMetaType::Double && field.scale >= 0 &&
                AppendScaledDouble(column, *static_cast<const double*>(value.constData()),
                                   field.scale))
                return;
            break;
        case Normalize::IsoDate:
        case Normalize::IsoTime:
        case Normalize::IsoDateTime: {
            if (type != QMetaType::QString) return column.AppendValue(value);
            const QString& s = *static_cast<const QString*>(value.constData());
            std::int64_t n = 0;
            if (field.normalize == Normalize::IsoDate) {
                if (ParseIsoDate(s, n)) return column.AppendDate(n);
            } else if (field.normalize == Normalize::IsoTime) {
                if (ParseIsoTime(s, n)) return column.AppendTime(n);
            } else if (ParseIsoDateTime(s, n)) {
                // A stored text carries no zone: kept as written, as a UTC value.
                return column.AppendDateTime(n, TimeSpec::Utc, 0);
            }
            // Anything else stays text, so that a write-back never alters it.
            return column.AppendText(s);
        }
        default:
            break;
    }
    column.AppendValue(NormalizeValue(field, value));
}

namespace {

#ifdef QS_HAVE_LIBPQ

// The PostgreSQL result that holds the cursor's current row and that row's index in it; null
// for other drivers.
PGresult* PostgresResult(const QSqlQuery& cursor, int& row) {
    const QSqlResult* result = cursor.result();
    if (!result) return nullptr;
    const QVariant handle = result->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_result*") != 0) return nullptr;
    // A forward-only result is read one row per result.
    row = cursor.isForwardOnly() ? 0 : cursor.at();
    return *static_cast<PGresult* const*>(handle.constData());
}

#endif

#ifdef QS_HAVE_ODBC

// ODBC rows straight from the driver, read by the loop every direct reader shares.
class OdbcDirectRows final : public DirectRows {
  public:
    explicit OdbcDirectRows(OdbcRows& rows) : rows_(rows) {}
    int Next(QString& error) override { return rows_.Next(error); }
    void AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields) override {
        failed_ = !rows_.AppendRow(block, fields, error_);
    }
    bool RowFailed(QString& error) override {
        if (failed_) error = error_;
        return failed_;
    }
    void Finish() override {}  // the statement is the query's

  private:
    OdbcRows& rows_;
    bool failed_ = false;
    QString error_;
};

#endif

// The direct reader of the rows of cursor, a Qt query whose rows its client library can hand
// over itself; null where Qt reads them.
std::unique_ptr<DirectRows> DirectRowsOf(QSqlQuery& cursor) {
#ifdef QS_HAVE_ODBC
    if (OdbcRows* odbc = OdbcRows::Of(cursor)) return std::make_unique<OdbcDirectRows>(*odbc);
#endif
#ifdef QS_HAVE_FBCLIENT
    if (std::unique_ptr<FirebirdRows> fb = FirebirdRows::For(cursor)) return fb;
#endif
    (void)cursor;
    return nullptr;
}

// Appends up to max_rows rows of a direct reader to out.block: the one loop of every reader
// that runs past Qt's per-value reading.
void FillDirect(FetchOutcome& out, DirectRows& rows, const std::vector<FieldDef>& fields,
                qsizetype max_rows, const std::atomic<bool>* cancel, std::atomic<qint64>* progress,
                std::size_t max_text_bytes, const std::function<void(qsizetype)>* between) {
    if (max_rows <= 0) return;
    out.block.Reserve(static_cast<std::size_t>(std::min<qsizetype>(max_rows, 1 << 16)));
    qsizetype since_check = 0;
    for (qsizetype n = 0; n < max_rows; ++n, ++since_check) {
        if (since_check == kCheckEvery || n == 0) {
            if (progress && since_check)
                progress->fetch_add(since_check, std::memory_order_relaxed);
            if (between && n > 0) (*between)(n);
            since_check = 0;
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                out.cancelled = true;
                break;
            }
        }
        if (rows.Next(out.error) <= 0) {
            out.ended = true;
            break;
        }
        rows.AppendRow(out.block, fields);
        if (rows.RowFailed(out.error)) {
            out.block.DropPartialRow();
            out.ended = true;
            break;
        }
        out.block.EndRow();
        if (max_text_bytes && out.block.TextBytes() >= max_text_bytes) break;
    }
    if (progress && since_check) progress->fetch_add(since_check, std::memory_order_relaxed);
}

// Appends up to max_rows rows to out.block.
void Fill(FetchOutcome& out, QSqlQuery& cursor, const std::vector<FieldDef>& fields,
          qsizetype max_rows, const std::atomic<bool>* cancel, std::atomic<qint64>* progress,
          std::size_t max_text_bytes, const std::function<void(qsizetype)>* between = nullptr) {
    if (const std::unique_ptr<DirectRows> direct = DirectRowsOf(cursor))
        return FillDirect(out, *direct, fields, max_rows, cancel, progress, max_text_bytes,
                          between);
    const int columns = static_cast<int>(fields.size());
    if (max_rows <= 0) return;
    const qsizetype reserved = std::min<qsizetype>(max_rows, 1 << 16);
    out.block.Reserve(static_cast<std::size_t>(reserved));
#ifdef QS_HAVE_SQLITE3
    sqlite3_stmt* const stmt = SqliteStatement(cursor);
#endif
#ifdef QS_HAVE_LIBPQ
    // Decided once the first row is there: the columns read from the server's text.
    const QSqlDriver* driver = cursor.driver();
    const bool pg = driver && driver->dbmsType() == QSqlDriver::PostgreSQL;
    std::vector<PgRead> pg_reads;
#endif
    qsizetype since_check = 0;
    for (qsizetype n = 0; n < max_rows; ++n, ++since_check) {
        if (since_check == kCheckEvery || n == 0) {
            if (progress && since_check)
                progress->fetch_add(since_check, std::memory_order_relaxed);
            if (between && n > 0) (*between)(n);
            since_check = 0;
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                out.cancelled = true;
                break;
            }
        }
#ifdef QS_HAVE_SQLITE3
        // Once Qt has read a row (its first step comes with the statement's execution), the
        // statement steps as Qt would step it.
        if (stmt && (n > 0 || cursor.at() >= 0)) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c)
                    AppendSqliteValue(out.block.Column(c), fields[static_cast<std::size_t>(c)],
                                      stmt, c);
                out.block.EndRow();
                if (max_text_bytes && out.block.TextBytes() >= max_text_bytes) break;
                continue;
            }
            if (rc != SQLITE_DONE) {
                sqlite3* db = sqlite3_db_handle(stmt);
                out.error = ErrorText(
                    QSqlError(QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"),
                              QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::ConnectionError,
                              QString::number(rc)));
                sqlite3_reset(stmt);
            }
            out.ended = true;
            break;
        }
#endif
        if (!cursor.next()) {
            const QSqlError error = cursor.lastError();
            if (error.isValid() && error.type() != QSqlError::NoError) out.error = ErrorText(error);
            out.ended = true;
            break;
        }
#ifdef QS_HAVE_SQLITE3
        // Qt's first row is the statement's current one: read like the rows after it, once
        // more from the start where Qt's reading altered its texts.
        if (stmt && FirstRowTextsAltered(stmt) && !RestepFirstRow(stmt, out)) break;
        if (stmt) {
            for (int c = 0; c < columns; ++c)
                AppendSqliteValue(out.block.Column(c), fields[static_cast<std::size_t>(c)], stmt,
                                  c);
            out.block.EndRow();
            if (max_text_bytes && out.block.TextBytes() >= max_text_bytes) break;
            continue;
        }
#endif
#ifdef QS_HAVE_LIBPQ
        if (pg) {
            int row = 0;
            if (PGresult* result = PostgresResult(cursor, row)) {
                if (pg_reads.empty()) pg_reads = PgReadsFor(result, fields);
                for (int c = 0; c < columns; ++c) {
                    StoreColumn& column = out.block.Column(c);
                    if (!AppendPostgresValue(column, pg_reads[static_cast<std::size_t>(c)], result,
                                             row, c))
                        AppendFetched(column, fields[static_cast<std::size_t>(c)], cursor.value(c));
                }
                out.block.EndRow();
                if (max_text_bytes && out.block.TextBytes() >= max_text_bytes) break;
                continue;
            }
        }
#endif
        for (int c = 0; c < columns; ++c)
            AppendFetched(out.block.Column(c), fields[static_cast<std::size_t>(c)],
                          cursor.value(c));
        out.block.EndRow();
        if (max_text_bytes && out.block.TextBytes() >= max_text_bytes) break;
    }
    if (progress && since_check) progress->fetch_add(since_check, std::memory_order_relaxed);
}

}  // namespace

std::unique_ptr<QSqlQuery> NewCursorQuery(DriverKind kind, const QSqlDatabase& db) {
#ifdef QS_HAVE_ODBC
    if (kind == DriverKind::Odbc) return NewOdbcQuery(db);
#endif
    auto query = std::make_unique<QSqlQuery>(db);
    query->setForwardOnly(true);
    return query;
}

bool DescribedWhenRun(const QSqlQuery& cursor) {
#ifdef QS_HAVE_ODBC
    if (const OdbcRows* odbc = OdbcRows::Of(cursor)) return odbc->DescribedWhenRun();
#endif
    (void)cursor;
    return false;
}

FetchOutcome FetchBlock(QSqlQuery& cursor, const std::vector<FieldDef>& fields, qsizetype max_rows,
                        const std::atomic<bool>* cancel, std::atomic<qint64>* progress,
                        std::size_t max_text_bytes) {
    FetchOutcome out(static_cast<int>(fields.size()));
    Fill(out, cursor, fields, max_rows, cancel, progress, max_text_bytes);
    // Packed here, on the reading thread: the values take a fraction of the room they were
    // read into, and a block that ended early gives back what it did not use.
    out.block.Pack();
#ifdef __GLIBC__
    // The room the rows were read into is free for good once the result is all read: given
    // back to the system, so that what comes next (an export) does not stack up on top of it.
    if (out.ended) malloc_trim(0);
#endif
    return out;
}

void FetchBlockInto(FetchOutcome& out, QSqlQuery& cursor, const std::vector<FieldDef>& fields,
                    qsizetype max_rows, std::size_t max_text_bytes,
                    const std::function<void(qsizetype)>& between) {
    out.block.Clear();
    out.ended = out.cancelled = false;
    out.error.clear();
    Fill(out, cursor, fields, max_rows, nullptr, nullptr, max_text_bytes,
         between ? &between : nullptr);
}

void FetchBlockInto(FetchOutcome& out, DirectRows& rows, const std::vector<FieldDef>& fields,
                    qsizetype max_rows, std::size_t max_text_bytes,
                    const std::function<void(qsizetype)>& between) {
    out.block.Clear();
    out.ended = out.cancelled = false;
    out.error.clear();
    FillDirect(out, rows, fields, max_rows, nullptr, nullptr, max_text_bytes,
               between ? &between : nullptr);
}

}  // namespace qs
