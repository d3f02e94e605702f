// SPDX-License-Identifier: Apache-2.0
#include "db/fetch_firebird.h"

#include <ibase.h>
#include <malloc.h>

#include <QSqlDriver>
#include <QSqlResult>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qs {

namespace {

// Days from 1858-11-17, where Firebird counts dates from, to 1970-01-01.
constexpr std::int64_t kFirebirdEpochTo1970 = 40587;
constexpr std::int64_t kMsecsPerDay = 86400000;

struct FreeDa {
    void operator()(XSQLDA* da) const { std::free(da); }
};

bool Readable(const XSQLVAR& v) {
    switch (v.sqltype & ~1) {
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_BOOLEAN:
        case SQL_BLOB:
            return true;
        default:
            return false;
    }
}

// The transaction Qt runs the statement in. The BLOBs a statement builds (LIST, casts,
// concatenations) live there and nowhere else, but Qt keeps that handle to itself: it sits in
// the result's private data just before the statement's and the attachment's handles
// ({transaction, its owner flag, statement, attachment}, each a 32-bit handle or smaller).
// It is taken only where both handles follow it, a flag between, and the client library knows
// it as a live transaction; 0 otherwise.
class ResultAccess : public QSqlResult {
  public:
    static const void* Private(const QSqlResult& r) { return r.*(&ResultAccess::d_ptr); }
};

isc_tr_handle StatementTransaction(const QSqlResult& result, isc_stmt_handle stmt,
                                   isc_db_handle db) {
    static_assert(sizeof(isc_tr_handle) == 4 && sizeof(isc_stmt_handle) == 4);
    const auto* d = static_cast<const unsigned char*>(ResultAccess::Private(result));
    if (!d || !stmt || !db) return 0;
    // The private data is one heap block: the search stays inside it.
    const std::size_t size = malloc_usable_size(const_cast<unsigned char*>(d));
    for (std::size_t at = 0; at + 16 <= size; at += 4) {
        isc_tr_handle tr;
        isc_stmt_handle st;
        isc_db_handle at_db;
        std::memcpy(&st, d + at + 8, 4);
        std::memcpy(&at_db, d + at + 12, 4);
        if (st != stmt || at_db != db) continue;
        // Handles are small numbers: other fields may hold the same two by chance.
        std::memcpy(&tr, d + at, 4);
        if (!tr || d[at + 4] > 1) continue;
        ISC_STATUS_ARRAY status = {};
        const char items[] = {isc_info_tra_id};
        char answer[32];
        if (isc_transaction_info(status, &tr, sizeof items, items, sizeof answer, answer) == 0)
            return tr;
    }
    return 0;
}

}  // namespace

QString StatusText(const ISC_STATUS* status) {
    char text[512];
    const ISC_STATUS* p = status;
    QStringList parts;
    while (fb_interpret(text, sizeof text, &p)) parts << QString::fromUtf8(text);
    return parts.join(u" - "_qs);
}

struct FirebirdRows::State {
    ~State() {
        if (blob_tr && !statement_tr) {
            ISC_STATUS_ARRAY status = {};
            isc_commit_transaction(status, &blob_tr);
        }
    }
    // BLOBs are read in the statement's own transaction, the only one that sees the BLOBs the
    // statement built; where Qt's handle of it cannot be found, in a read-only transaction of
    // their own on the same attachment, which sees the stored ones.
    bool ReadBlob(const ISC_QUAD& id, std::string& into, QString& error) {
        ISC_STATUS_ARRAY status = {};
        if (!blob_tr) {
            static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                       isc_tpb_rec_version, isc_tpb_nowait};
            if (isc_start_transaction(status, &blob_tr, 1, &db, static_cast<short>(sizeof tpb),
                                      tpb)) {
                error = StatusText(status);
                return false;
            }
        }
        isc_blob_handle blob = 0;
        ISC_QUAD blob_id = id;
        if (isc_open_blob2(status, &db, &blob_tr, &blob, &blob_id, 0, nullptr)) {
            error = StatusText(status);
            return false;
        }
        into.clear();
        char segment[32768];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS rc = isc_get_segment(
                status, &blob, &got, static_cast<unsigned short>(sizeof segment), segment);
            if (rc == 0 || rc == isc_segment) {
                into.append(segment, got);
                continue;
            }
            if (rc == isc_segstr_eof) break;
            error = StatusText(status);
            isc_close_blob(status, &blob);
            return false;
        }
        isc_close_blob(status, &blob);
        return true;
    }

    isc_stmt_handle stmt = 0;
    isc_db_handle db = 0;
    isc_tr_handle blob_tr = 0;
    bool statement_tr = false;       // blob_tr is the statement's, Qt's to end
    std::vector<std::string> blobs;  // the current row's BLOBs, by column
    std::unique_ptr<XSQLDA, FreeDa> da;
    std::vector<char> buffer;
    std::vector<ISC_SHORT> nulls;
};

FirebirdRows::FirebirdRows(std::unique_ptr<State> state) : state_(std::move(state)) {}
FirebirdRows::~FirebirdRows() = default;

std::unique_ptr<FirebirdRows> FirebirdRows::For(QSqlQuery& cursor) {
    const QSqlDriver* driver = cursor.driver();
    if (!driver || driver->dbmsType() != QSqlDriver::Interbase || !cursor.isActive() ||
        !cursor.isSelect() || cursor.at() != QSql::BeforeFirstRow)
        return nullptr;
    const QSqlResult* result = cursor.result();
    if (!result) return nullptr;
    const QVariant handle = result->handle();
    // The handle's type is a plain integer typedef: its size is what can be checked.
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(isc_stmt_handle)) return nullptr;
    auto state = std::make_unique<State>();
    state->stmt = *static_cast<const isc_stmt_handle*>(handle.constData());
    if (!state->stmt) return nullptr;
    const QVariant db = driver->handle();
    if (!db.isValid() || db.metaType().sizeOf() != sizeof(isc_db_handle)) return nullptr;
    state->db = *static_cast<const isc_db_handle*>(db.constData());
    state->blob_tr = StatementTransaction(*result, state->stmt, state->db);
    state->statement_tr = state->blob_tr != 0;

    ISC_STATUS_ARRAY status = {};
    auto make = [](int n) {
        auto* da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
        da->version = SQLDA_VERSION1;
        da->sqln = static_cast<ISC_SHORT>(n);
        return std::unique_ptr<XSQLDA, FreeDa>(da);
    };
    state->da = make(1);
    if (isc_dsql_describe(status, &state->stmt, SQLDA_VERSION1, state->da.get())) return nullptr;
    const int count = state->da->sqld;
    if (count > state->da->sqln) {
        state->da = make(count);
        if (isc_dsql_describe(status, &state->stmt, SQLDA_VERSION1, state->da.get()))
            return nullptr;
    }
    // One buffer for the row, each value aligned for its type.
    std::size_t size = 0;
    for (int i = 0; i < count; ++i) {
        XSQLVAR& v = state->da->sqlvar[i];
        if (!Readable(v)) return nullptr;
        size = (size + 7) & ~std::size_t{7};
        size += static_cast<std::size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
    }
    state->buffer.resize(size + 8);
    state->nulls.resize(static_cast<std::size_t>(count));
    state->blobs.resize(static_cast<std::size_t>(count));
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        XSQLVAR& v = state->da->sqlvar[i];
        at = (at + 7) & ~std::size_t{7};
        v.sqldata = state->buffer.data() + at;
        v.sqlind = &state->nulls[static_cast<std::size_t>(i)];
        at += static_cast<std::size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
    }
    return std::unique_ptr<FirebirdRows>(new FirebirdRows(std::move(state)));
}

int FirebirdRows::Next(QString& error) {
    ISC_STATUS_ARRAY status = {};
    const ISC_STATUS rc = isc_dsql_fetch(status, &state_->stmt, SQL_DIALECT_V6, state_->da.get());
    if (rc == 100) return 0;
    if (rc != 0) {
        error = StatusText(status);
        return -1;
    }
    // BLOBs here: a row that cannot be read whole is not added at all.
    const XSQLDA& da = *state_->da;
    for (int c = 0; c < da.sqld; ++c) {
        const XSQLVAR& v = da.sqlvar[c];
        if ((v.sqltype & ~1) != SQL_BLOB || ((v.sqltype & 1) && *v.sqlind < 0)) continue;
        ISC_QUAD id;
        std::memcpy(&id, v.sqldata, sizeof id);
        if (!state_->ReadBlob(id, state_->blobs[static_cast<std::size_t>(c)], error)) return -1;
    }
    return 1;
}

void AppendScaledInteger(StoreColumn& column, std::int64_t value, int scale) {
    // The magnitude as unsigned, so that the most negative value has one too.
    std::uint64_t m =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char buf[48];
    char* end = buf + sizeof buf;
    char* p = end;
    int digits = 0;
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
        if (++digits == scale) *--p = '.';
    } while (m != 0 || digits < scale);
    if (scale > 0 && digits == scale) *--p = '0';  // "0.0012"
    if (value < 0) *--p = '-';
    column.AppendUtf8(std::string_view(p, static_cast<std::size_t>(end - p)));
}

// An integer column's value of type T at data: exact decimal text when the column has a scale.
template <class T>
void AppendInteger(StoreColumn& column, const char* data, int scale, QMetaType::Type type) {
    T x;
    std::memcpy(&x, data, sizeof x);
    if (scale > 0)
        AppendScaledInteger(column, x, scale);
    else
        column.AppendInt(x, type);
}

void FirebirdRows::AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields) {
    const XSQLDA& da = *state_->da;
    for (int c = 0; c < da.sqld; ++c) {
        StoreColumn& column = block.Column(c);
        const XSQLVAR& v = da.sqlvar[c];
        if ((v.sqltype & 1) && *v.sqlind < 0) {
            column.AppendNull();
            continue;
        }
        const char* data = v.sqldata;
        const int scale = -v.sqlscale;
        const FieldDef& f = fields[static_cast<std::size_t>(c)];
        switch (v.sqltype & ~1) {
            case SQL_TEXT: {
                std::size_t n = static_cast<std::size_t>(v.sqllen);
                if (v.sqlsubtype == 1) {  // OCTETS
                    column.AppendBytes(std::string_view(data, n));
                    break;
                }
                // CHAR(n) arrives padded to its byte length.
                if (f.normalize == Normalize::TrimRight)
                    while (n > 0 && data[n - 1] == ' ') --n;
                column.AppendUtf8(std::string_view(data, n));
                break;
            }
            case SQL_VARYING: {
                ISC_USHORT n;
                std::memcpy(&n, data, sizeof n);
                const std::string_view bytes(data + 2, n);
                if (v.sqlsubtype == 1)
                    column.AppendBytes(bytes);
                else
                    column.AppendUtf8(bytes);
                break;
            }
            case SQL_SHORT:
                AppendInteger<ISC_SHORT>(column, data, scale, QMetaType::Int);
                break;
            case SQL_LONG:
                AppendInteger<ISC_LONG>(column, data, scale, QMetaType::Int);
                break;
            case SQL_INT64:
                AppendInteger<ISC_INT64>(column, data, scale, QMetaType::LongLong);
                break;
            case SQL_FLOAT: {
                float x;
                std::memcpy(&x, data, sizeof x);
                column.AppendDouble(x);
                break;
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: {
                double x;
                std::memcpy(&x, data, sizeof x);
                column.AppendDouble(x);
                break;
            }
            case SQL_TYPE_DATE: {
                ISC_DATE d;
                std::memcpy(&d, data, sizeof d);
                column.AppendDate(d - kFirebirdEpochTo1970);
                break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME t;
                std::memcpy(&t, data, sizeof t);
                column.AppendTime(t / (ISC_TIME_SECONDS_PRECISION / 1000));
                break;
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP ts;
                std::memcpy(&ts, data, sizeof ts);
                // The wall clock as stored: a timestamp without zone.
                column.AppendDateTime((ts.timestamp_date - kFirebirdEpochTo1970) * kMsecsPerDay +
                                          ts.timestamp_time / (ISC_TIME_SECONDS_PRECISION / 1000),
                                      TimeSpec::Local, 0);
                break;
            }
            case SQL_BOOLEAN:
                column.AppendBool(*data != 0);
                break;
            case SQL_BLOB: {
                const std::string& blob = state_->blobs[static_cast<std::size_t>(c)];
                // Text BLOBs arrive as the connection's UTF-8.
                if (f.normalize == Normalize::Utf8Text)
                    column.AppendUtf8(blob);
                else
                    column.AppendBytes(blob);
                break;
            }
            default:
                column.AppendNull();  // not reached: For() took only the types above
                break;
        }
    }
}

}  // namespace qs
