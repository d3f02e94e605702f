// SPDX-License-Identifier: Apache-2.0
#include "db/odbc_result.h"

#include <sql.h>
#include <sqlext.h>

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTime>
#include <cstring>
#include <deque>
#include <limits>

#include "db/driver_noise.h"
#include "db/result_fetch.h"

namespace qs {

namespace {

// How one column's values are asked of the driver.
enum class Read : std::uint8_t { Int, BigInt, Double, Text, Date, Time, Timestamp, Binary };

// Maps the SQL type that SQLDescribeColW reported in exec() to a Read. The choice decides both the
// C type AppendValue asks of the driver and whether SetUpBlocks can bind the column to an array.
Read ReadFor(SQLSMALLINT type) {
    switch (type) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
            // 32 bits where they suffice: not every driver converts to 64 (MDBTools does not).
            return Read::Int;
        case SQL_BIGINT:
            return Read::BigInt;
        // REAL stays the driver's text: as a double it would gain digits the value never had.
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return Read::Double;
        case SQL_TYPE_DATE:
        case 9:  // ODBC 2 drivers
            return Read::Date;
        case SQL_TYPE_TIME:
        case 10:
            return Read::Time;
        case SQL_TYPE_TIMESTAMP:
        case 11:
            return Read::Timestamp;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return Read::Binary;
        default:
            // Characters, exact numbers (as their digits), GUIDs and whatever else.
            return Read::Text;
    }
}

// A value as a literal of the MDBTools SQL dialect, which has no parameters: numbers as their
// digits, texts, dates and timestamps quoted. Its strings have no escape for a quote, so such a
// text is refused (false) rather than cut or changed.
bool MdbLiteral(const QVariant& v, QString& out) {
    // NULL goes in unquoted, so it works in any position a literal may take.
    if (v.isNull()) {
        out = u"NULL"_qs;
        return true;
    }
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            out = QString::number(v.toLongLong());
            return true;
        case QMetaType::Double:
            // 17 significant digits, so the literal reads back as the same double.
            out = QString::number(v.toDouble(), 'g', 17);
            return true;
        case QMetaType::QDate:
            out = u'\'' + v.toDate().toString(Qt::ISODate) + u'\'';
            return true;
        case QMetaType::QDateTime:
            // The literal has whole seconds only: milliseconds of the value are left out.
            out = u'\'' + v.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs) + u'\'';
            return true;
        default: {
            // Anything else is written as its text. A value such as it's, which holds a quote,
            // makes the whole statement refused.
            const QString text = v.toString();
            if (text.contains(u'\'')) return false;
            out = u'\'' + text + u'\'';
            return true;
        }
    }
}

// sql with each "?" outside quotes and brackets replaced by the next value's literal; false
// with the parameter's number in *bad when a value has none.
bool InlineParameters(const QString& sql, const QVariantList& values, QString& out, int* bad) {
    // close holds the character that ends the quoted or bracketed span the scan is in, or null
    // outside one. For example, "a = ? AND b = '?'" with the single value 5 becomes "a = 5 AND b =
    // '?'".
    out.clear();
    out.reserve(sql.size() + 16 * values.size());
    qsizetype next = 0;
    QChar close;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // Inside a span only its closing character matters. A doubled quote ('') closes the span
        // and opens it again, so the span continues.
        if (!close.isNull()) {
            if (c == close) close = QChar();
        } else if (c == u'\'' || c == u'"') {
            close = c;
        } else if (c == u'[') {
            close = u']';
        } else if (c == u'?' && next < values.size()) {
            QString literal;
            if (!MdbLiteral(values[next], literal)) {
                *bad = static_cast<int>(next) + 1;
                return false;
            }
            ++next;
            out += literal;
            continue;
        }
        out += c;
    }
    return true;
}

// The length counts SQLWCHAR units, not bytes.
QString FromWide(const SQLWCHAR* text, qsizetype length) {
    return QString(reinterpret_cast<const QChar*>(text), length);
}

// The driver's diagnostics for handle as one text, and whether one of them says that the driver
// lacks the function or the feature asked for.
QString Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle, bool* unsupported = nullptr) {
    QStringList messages;
    SQLWCHAR state[6] = {};
    SQLWCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Diagnostic records are numbered from 1. The loop stops at the first one the driver does not
    // return, or after 19.
    for (SQLSMALLINT i = 1; i < 20 && SQL_SUCCEEDED(SQLGetDiagRecW(handle_type, handle, i, state,
                                                                   &native, text, 1023, &length));
         ++i) {
        const QString s = FromWide(state, 5);
        // IM001: the driver does not export the function; HYC00: it does not do what was asked.
        if (unsupported && (s == u"IM001" || s == u"HYC00")) *unsupported = true;
        QString message = QString::fromUtf16(reinterpret_cast<const char16_t*>(text)).trimmed();
        // Drivers may repeat a message across records: each text is kept once.
        if (!message.isEmpty() && !messages.contains(message)) messages << message;
    }
    return messages.join(u' ');
}

class OdbcResult final : public QSqlResult, public OdbcRows {
  public:
    // The connection handle is taken only when the driver's handle is pointer-sized. Otherwise
    // dbc_ stays null and prepare() reports that it cannot allocate a statement.
    explicit OdbcResult(const QSqlDriver* driver) : QSqlResult(driver) {
        const QVariant h = driver->handle();
        if (h.isValid() && h.metaType().sizeOf() == sizeof(SQLHANDLE))
            dbc_ = *static_cast<const SQLHANDLE*>(h.constData());
        // MDBTools is the only driver treated as noisy, so its output is caught around every call
        // on it.
        mdbtools_ = noisy_ = IsMdbTools(dbc_);
        setForwardOnly(true);
    }
    ~OdbcResult() override { FreeStatement(); }

    // Exposes the ODBC statement handle, or an invalid QVariant before a statement is prepared.
    QVariant handle() const override {
        return stmt_ ? QVariant::fromValue(static_cast<void*>(stmt_)) : QVariant();
    }

    // ---- OdbcRows ----
    int Next(QString& error) override {
        if (!blocks_decided_) {
            blocks_decided_ = true;
            SetUpBlocks();
        }
        // A block is served by advancing pos_ without calling the driver. With fetched_ = 512, the
        // first fetch gives row 0 and the next 511 calls only advance pos_; the call after them
        // fetches again.
        if (block_rows_ > 1 && ++pos_ < fetched_) return 1;
        const DriverNoise quiet(noisy_);
        const SQLRETURN r = SQLFetch(stmt_);
        if (noisy_) {
            // MDBTools says only on standard error that it cannot test a condition (IS NULL,
            // for one), and then leaves out the rows it could not test: a result that would
            // pass for whole. Its remark is the message.
            const QString noise = quiet.Text();
            if (!noise.isEmpty()) {
                error = u"The ODBC driver cannot do what this statement needs: %1"_qs.arg(
                    noise.section(u'\n', 0, 0).trimmed());
                return -1;
            }
        }
        // SQL_NO_DATA means the rows are over, not a failure.
        if (r == SQL_NO_DATA) return 0;
        if (!SQL_SUCCEEDED(r)) {
            error = Message(u"Reading the next row failed."_qs);
            return -1;
        }
        if (block_rows_ > 1) {
            pos_ = 0;
            // A successful fetch that delivered no rows ends the result as well.
            if (fetched_ == 0) return 0;
            for (SQLULEN i = 0; i < fetched_; ++i) {
                // A row that failed anywhere in the block fails the whole block, before any of its
                // rows are handed out.
                if (statuses_[i] == SQL_ROW_ERROR) {
                    error = Message(u"Reading the next row failed."_qs);
                    return -1;
                }
            }
        }
        return 1;
    }

    // Reads the current row, from its block or from the driver, into the block's columns in order.
    // Only as many columns as both fields and reads_ hold are filled.
    bool AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields,
                   QString& error) override {
        const int columns = static_cast<int>(std::min(fields.size(), reads_.size()));
        for (int c = 0; c < columns; ++c) {
            if (!AppendValue(block.Column(c), fields[static_cast<std::size_t>(c)], c)) {
                error = Message(u"Reading the value of column %1 failed."_qs.arg(c + 1));
                return false;
            }
        }
        return true;
    }

    // True when prepare() on MDBTools saw no columns, so the columns are known only after exec().
    bool DescribedWhenRun() const override { return described_when_run_; }

  protected:
    bool savePrepare(const QString& sql) override {
        // The statement goes to the driver as written: its placeholders are already "?".
        setQuery(sql);
        return prepare(sql);
    }

    // Each prepare drops the previous statement and allocates a fresh one. Columns, position and
    // block state therefore start from nothing.
    bool prepare(const QString& sql) override {
        const DriverNoise quiet(noisy_);
        setActive(false);
        described_when_run_ = false;
        setAt(QSql::BeforeFirstRow);
        FreeStatement();
        if (!dbc_ ||
            !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(dbc_), &stmt_))) {
            stmt_ = nullptr;
            return Report(u"Unable to allocate a statement"_qs,
                          dbc_ ? Diagnostics(SQL_HANDLE_DBC, dbc_) : QString());
        }
        // SQLPrepareW takes a non-const buffer, so the UTF-16 text is copied. Its length is given
        // in characters, not bytes.
        QByteArray wide(reinterpret_cast<const char*>(sql.utf16()), sql.size() * 2);
        const SQLRETURN r =
            SQLPrepareW(stmt_, reinterpret_cast<SQLWCHAR*>(wide.data()), SQLINTEGER(sql.size()));
        if (!SQL_SUCCEEDED(r)) return Failed(u"Unable to prepare statement"_qs, quiet.Text());
        // MDBTools reads files and never writes them: a statement it has not described yet is
        // run to learn what it returns, or to hear the parser's complaint.
        SQLSMALLINT count = 0;
        // Only MDBTools is marked: on other drivers, no columns means a statement that returns
        // none.
        if (SQL_SUCCEEDED(SQLNumResultCols(stmt_, &count)) && count == 0)
            described_when_run_ = mdbtools_;
        return true;
    }

    // The cursor is closed, parameters are unbound and the block binding is undone before anything
    // runs. A second exec() then starts from the prepared statement alone, and the next Next()
    // binds blocks for the new columns.
    bool exec() override {
        const DriverNoise quiet(noisy_);
        if (!stmt_) return Report(u"Unable to execute statement"_qs, u"Not prepared."_qs);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
        EndBlocks();
        // The literals are inlined into lastQuery(), the text as first prepared. Running it again
        // therefore always starts from the placeholders and never from values inlined earlier.
        if (mdbtools_ && !boundValues().isEmpty()) {
            // MDBTools takes no parameters: the values go into the text as literals.
            QString text;
            int bad = 0;
            if (!InlineParameters(lastQuery(), boundValues(), text, &bad))
                return Report(u"Unable to bind the statement's parameters"_qs,
                              u"The MDBTools ODBC driver takes no parameters, so values go into "
                              "the statement as literals, and its literals cannot hold a single "
                              "quote: parameter %1 has one."_qs.arg(bad));
            QByteArray wide(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            if (!SQL_SUCCEEDED(SQLPrepareW(stmt_, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                           SQLINTEGER(text.size()))))
                return Failed(u"Unable to prepare statement"_qs, quiet.Text());
        } else if (!BindParameters()) {
            return false;
        }
        const SQLRETURN r = SQLExecute(stmt_);
        // SQL_NO_DATA from SQLExecute, as from a change that touches no rows, still counts as
        // success.
        if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA)
            return Failed(u"Unable to execute statement"_qs, quiet.Text());
        SQLSMALLINT count = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(stmt_, &count)))
            return Failed(u"Unable to execute statement"_qs);
        reads_.clear();
        names_.clear();
        // Names and read kinds are kept per column, 1-based for the driver. When SQLDescribeColW
        // fills nothing, type stays 0, which ReadFor reads as text.
        for (SQLUSMALLINT i = 1; i <= count; ++i) {
            SQLWCHAR name[512] = {};
            SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeColW(stmt_, i, name, 511, &name_length, &type, &size, &digits, &nullable);
            reads_.push_back(ReadFor(type));
            names_ << QString::fromUtf16(reinterpret_cast<const char16_t*>(name));
        }
        // Only a statement with result columns is a select. fetchNext() refuses the others.
        setSelect(count > 0);
        setActive(true);
        setAt(QSql::BeforeFirstRow);
        return true;
    }

    bool reset(const QString& sql) override { return prepare(sql) && exec(); }

    // Forward only: the one row fetch() can reach is the next one.
    bool fetch(int i) override { return i == at() + 1 && fetchNext(); }
    // Qt's row-by-row path goes through the same AppendRow as bulk reading. It uses a one-row
    // StoreBlock and default FieldDefs, and reads the values back with Value(0). The first row
    // gets index 0.
    bool fetchNext() override {
        if (!stmt_ || !isSelect()) return false;
        QString error;
        const int r = Next(error);
        if (r < 0) setLastError(QSqlError(u"Unable to fetch row"_qs, error));
        // The end of the rows and a failure both leave the query after its last row; only a
        // failure records an error.
        if (r <= 0) {
            setAt(QSql::AfterLastRow);
            return false;
        }
        // Qt's own reading of the row, one value at a time: kept for the values asked.
        StoreBlock row(static_cast<int>(reads_.size()));
        std::vector<FieldDef> plain(reads_.size());
        if (!AppendRow(row, plain, error)) {
            setLastError(QSqlError(u"Unable to fetch row"_qs, error));
            setAt(QSql::AfterLastRow);
            return false;
        }
        row.EndRow();
        values_.clear();
        for (int c = 0; c < static_cast<int>(reads_.size()); ++c) values_ << row.Column(c).Value(0);
        setAt(at() < 0 ? 0 : at() + 1);
        return true;
    }
    bool fetchFirst() override { return at() == QSql::BeforeFirstRow && fetchNext(); }
    // Forward only: there is no last row to jump to.
    bool fetchLast() override { return false; }
    QVariant data(int i) override { return i >= 0 && i < values_.size() ? values_[i] : QVariant(); }
    bool isNull(int i) override { return data(i).isNull(); }
    // The number of rows is not known before they are read.
    int size() override { return -1; }
    // -1 when the driver does not know the count, or when the count exceeds an int.
    int numRowsAffected() override {
        SQLLEN n = -1;
        if (!stmt_ || !SQL_SUCCEEDED(SQLRowCount(stmt_, &n))) return -1;
        return n > std::numeric_limits<int>::max() ? -1 : static_cast<int>(n);
    }
    // The record carries the names found by exec() and no types.
    QSqlRecord record() const override {
        QSqlRecord r;
        for (const QString& name : names_) r.append(QSqlField(name));
        return r;
    }
    void detachFromResultSet() override {
        // Ends the result: a driver frees its cursor, a server stops sending.
        if (stmt_) SQLFreeStmt(stmt_, SQL_CLOSE);
        setActive(false);
    }

  private:
    // MDBTools, which differs from other drivers in what the API promises: it parses a
    // statement only when it runs (before that it reports no columns), takes no parameters and
    // prints its remarks while it reads rows.
    static bool IsMdbTools(SQLHANDLE dbc) {
        // Compares the first eight characters of the DBMS name, ignoring case.
        char name[64] = {};
        SQLSMALLINT length = 0;
        return dbc &&
               SQL_SUCCEEDED(SQLGetInfo(static_cast<SQLHDBC>(dbc), SQL_DBMS_NAME, name, sizeof name,
                                        &length)) &&
               qstrnicmp(name, "MDBTOOLS", 8) == 0;
    }

    // Rows a block at a time where the driver offers it and every column has a fixed size:
    // each column bound to an array, one SQLFetch per block. Texts and binary values, whose
    // size a driver may not know (SQLite's does not keep to the declared one), are read one
    // row at a time with SQLGetData.
    static constexpr SQLULEN kBlockRows = 512;

    // One column's array for block reading. Row r's value starts at byte r * width of data, and
    // its length or null mark is indicators[r].
    struct Bound {
        std::vector<char> data;
        std::vector<SQLLEN> indicators;
        std::size_t width = 0;
    };

    // Sets the C type and byte width through comma expressions. It returns false for text and
    // binary values, which need GetLong.
    static bool FixedWidth(Read read, SQLSMALLINT& c_type, std::size_t& width) {
        switch (read) {
            case Read::Int:
                return c_type = SQL_C_SLONG, width = sizeof(SQLINTEGER), true;
            case Read::BigInt:
                return c_type = SQL_C_SBIGINT, width = sizeof(SQLBIGINT), true;
            case Read::Double:
                return c_type = SQL_C_DOUBLE, width = sizeof(double), true;
            case Read::Date:
                return c_type = SQL_C_TYPE_DATE, width = sizeof(SQL_DATE_STRUCT), true;
            case Read::Time:
                return c_type = SQL_C_TYPE_TIME, width = sizeof(SQL_TIME_STRUCT), true;
            case Read::Timestamp:
                return c_type = SQL_C_TYPE_TIMESTAMP, width = sizeof(SQL_TIMESTAMP_STRUCT), true;
            default:
                return false;
        }
    }

    // Block reading is left out for MDBTools, for a statement without columns, and when any column
    // is of variable width. Any failure along the way falls back to single rows.
    void SetUpBlocks() {
        if (mdbtools_ || reads_.empty()) return;
        SQLSMALLINT c_type = 0;
        std::size_t width = 0;
        for (Read read : reads_)
            if (!FixedWidth(read, c_type, width)) return;
        if (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE,
                                          reinterpret_cast<SQLPOINTER>(kBlockRows), 0)))
            return;
        SQLULEN rows = 0;
        // A driver may lower the 512 it was asked for, so the size it settled on is read back and
        // used for the arrays.
        SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr);
        statuses_.assign(rows, SQL_ROW_SUCCESS);
        bool ok =
            rows > 1 &&
            SQL_SUCCEEDED(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0)) &&
            SQL_SUCCEEDED(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, statuses_.data(), 0));
        bound_.assign(reads_.size(), Bound());
        for (std::size_t c = 0; ok && c < reads_.size(); ++c) {
            Bound& b = bound_[c];
            // A second call gives each column its own C type and width.
            FixedWidth(reads_[c], c_type, b.width);
            b.data.assign(b.width * rows, '\0');
            b.indicators.assign(rows, 0);
            ok = SQL_SUCCEEDED(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(c + 1), c_type,
                                          b.data.data(), static_cast<SQLLEN>(b.width),
                                          b.indicators.data()));
        }
        // Set before EndBlocks, so that on failure EndBlocks sees more than one row and undoes the
        // binding done so far.
        block_rows_ = rows;
        fetched_ = pos_ = 0;
        if (!ok) EndBlocks();
    }

    // Undoes SetUpBlocks: columns are unbound, the array size goes back to 1 and the driver's
    // pointers are cleared, so SQLGetData works again. The next Next() decides anew.
    void EndBlocks() {
        blocks_decided_ = false;
        fetched_ = pos_ = 0;
        if (block_rows_ <= 1) return;
        SQLFreeStmt(stmt_, SQL_UNBIND);
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        block_rows_ = 1;
        bound_.clear();
    }

    // A fixed-size value of column n of the current row: from its block, or from the driver.
    SQLRETURN Get(SQLUSMALLINT n, SQLSMALLINT c_type, void* target, SQLLEN size,
                  SQLLEN* indicator) {
        // In single-row mode the value comes straight from the driver. In block mode it is copied
        // from the bound array at pos_, which needs target to hold b.width bytes; AppendValue asks
        // for the same C type that was bound.
        if (block_rows_ <= 1) return SQLGetData(stmt_, n, c_type, target, size, indicator);
        const Bound& b = bound_[n - 1u];
        *indicator = b.indicators[pos_];
        if (*indicator != SQL_NULL_DATA)
            std::memcpy(target, b.data.data() + pos_ * b.width, b.width);
        return SQL_SUCCESS;
    }

    void FreeStatement() {
        // Blocks are ended while stmt_ is still valid, because EndBlocks calls the driver on it.
        EndBlocks();
        if (!stmt_) return;
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
    }

    // The driver's diagnostics for the statement, or fallback when it gives none.
    QString Message(const QString& fallback) const {
        const QString text = stmt_ ? Diagnostics(SQL_HANDLE_STMT, stmt_) : QString();
        return text.isEmpty() ? fallback : text;
    }

    // The failure of the last call on the statement; noise, what the driver printed meanwhile,
    // where its diagnostics say nothing.
    bool Failed(const QString& what, const QString& noise = {}) {
        bool unsupported = false;
        QString detail = stmt_ ? Diagnostics(SQL_HANDLE_STMT, stmt_, &unsupported) : QString();
        if (detail.isEmpty()) detail = noise.simplified();
        return Report(what, detail, unsupported);
    }
    // Always returns false, so a failing call can return it directly.
    bool Report(const QString& what, QString detail, bool unsupported = false) {
        if (unsupported)
            detail = u"The ODBC driver cannot do what this statement needs (%1)."_qs.arg(
                detail.isEmpty() ? u"a function it does not offer"_qs : detail);
        setLastError(QSqlError(what, detail, QSqlError::StatementError));
        return false;
    }

    // The values given, bound in order to the "?" placeholders. Each value's buffer lives in
    // params_ until the statement runs again.
    bool BindParameters() {
        params_.clear();
        const QVariantList values = boundValues();
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            Param& p = params_.emplace_back();
            SQLSMALLINT c_type = SQL_C_WCHAR, sql_type = SQL_WVARCHAR, digits = 0;
            SQLULEN size = 0;
            SQLLEN length = 0;
            if (v.isNull()) {
                p.indicator = SQL_NULL_DATA;
                // A null is bound as text with SQL_NULL_DATA, with a column size of 1.
                size = 1;
            } else {
                switch (v.typeId()) {
                    case QMetaType::Bool:
                    case QMetaType::Int:
                    case QMetaType::UInt:
                    case QMetaType::LongLong:
                    case QMetaType::ULongLong: {
                        const qlonglong n = v.toLongLong();
                        // INTEGER where the value fits: not every driver takes BIGINT.
                        if (n >= std::numeric_limits<SQLINTEGER>::min() &&
                            n <= std::numeric_limits<SQLINTEGER>::max()) {
                            const SQLINTEGER small = static_cast<SQLINTEGER>(n);
                            p.bytes.assign(reinterpret_cast<const char*>(&small), sizeof small);
                            c_type = SQL_C_SLONG, sql_type = SQL_INTEGER, size = 10;
                        } else {
                            const SQLBIGINT big = n;
                            p.bytes.assign(reinterpret_cast<const char*>(&big), sizeof big);
                            c_type = SQL_C_SBIGINT, sql_type = SQL_BIGINT, size = 19;
                        }
                        break;
                    }
                    case QMetaType::Double: {
                        const double d = v.toDouble();
                        p.bytes.assign(reinterpret_cast<const char*>(&d), sizeof d);
                        c_type = SQL_C_DOUBLE, sql_type = SQL_DOUBLE, size = 15;
                        break;
                    }
                    case QMetaType::QDate: {
                        const QDate d = v.toDate();
                        SQL_DATE_STRUCT s{static_cast<SQLSMALLINT>(d.year()),
                                          static_cast<SQLUSMALLINT>(d.month()),
                                          static_cast<SQLUSMALLINT>(d.day())};
                        p.bytes.assign(reinterpret_cast<const char*>(&s), sizeof s);
                        c_type = SQL_C_TYPE_DATE, sql_type = SQL_TYPE_DATE, size = 10;
                        break;
                    }
                    case QMetaType::QDateTime: {
                        const QDateTime t = v.toDateTime();
                        const QDate d = t.date();
                        const QTime tm = t.time();
                        SQL_TIMESTAMP_STRUCT s{static_cast<SQLSMALLINT>(d.year()),
                                               static_cast<SQLUSMALLINT>(d.month()),
                                               static_cast<SQLUSMALLINT>(d.day()),
                                               static_cast<SQLUSMALLINT>(tm.hour()),
                                               static_cast<SQLUSMALLINT>(tm.minute()),
                                               static_cast<SQLUSMALLINT>(tm.second()),
                                               static_cast<SQLUINTEGER>(tm.msec()) * 1000000u};
                        p.bytes.assign(reinterpret_cast<const char*>(&s), sizeof s);
                        c_type = SQL_C_TYPE_TIMESTAMP, sql_type = SQL_TYPE_TIMESTAMP;
                        // 23 is the length of "yyyy-mm-dd hh:mm:ss.fff"; 3 is the number of its
                        // fractional digits.
                        size = 23, digits = 3;
                        break;
                    }
                    case QMetaType::QByteArray: {
                        const QByteArray b = v.toByteArray();
                        p.bytes.assign(b.constData(), static_cast<std::size_t>(b.size()));
                        c_type = SQL_C_BINARY, sql_type = SQL_VARBINARY;
                        // A column size of 0 is avoided for an empty array.
                        size = std::max<SQLULEN>(1, p.bytes.size());
                        length = static_cast<SQLLEN>(p.bytes.size());
                        break;
                    }
                    default: {
                        const QString s = v.toString();
                        p.bytes.assign(reinterpret_cast<const char*>(s.utf16()),
                                       static_cast<std::size_t>(s.size()) * 2);
                        // The size counts characters and the length counts bytes: "abc" has size 3
                        // and length 6.
                        size = std::max<SQLULEN>(1, static_cast<SQLULEN>(s.size()));
                        length = static_cast<SQLLEN>(p.bytes.size());
                        break;
                    }
                }
                // Fixed-size types leave length at 0 and take the byte count. An empty text or
                // array also ends with an indicator of 0, its empty length.
                p.indicator = length ? length : static_cast<SQLLEN>(p.bytes.size());
            }
            // An empty value still gets a two-byte buffer, so the pointer passed to the driver is
            // not null.
            if (p.bytes.empty()) p.bytes.assign(2, '\0');
            const SQLRETURN r = SQLBindParameter(
                stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, c_type, sql_type, size,
                digits, p.bytes.data(), static_cast<SQLLEN>(p.bytes.size()), &p.indicator);
            if (!SQL_SUCCEEDED(r)) return Failed(u"Unable to bind the statement's parameters"_qs);
        }
        return true;
    }

    // Reads a value of unknown length in pieces: texts as UTF-16, binary as bytes. False when
    // the driver failed; null sets *null.
    bool GetLong(SQLUSMALLINT column, SQLSMALLINT c_type, std::string& out, bool& null) {
        out.clear();
        null = false;
        // unit is the size of the terminator a text piece ends in; binary pieces have none.
        const std::size_t unit = c_type == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 0;
        std::size_t room = 1024;
        for (;;) {
            const std::size_t at = out.size();
            out.resize(at + room);
            SQLLEN indicator = 0;
            const SQLRETURN r = SQLGetData(stmt_, column, c_type, out.data() + at,
                                           static_cast<SQLLEN>(room), &indicator);
            if (r == SQL_NO_DATA) {
                // The driver had nothing more after the last full piece: the piece's unused room
                // is dropped.
                out.resize(at);
                return true;
            }
            if (!SQL_SUCCEEDED(r)) return false;
            if (indicator == SQL_NULL_DATA) {
                null = true;
                out.clear();
                return true;
            }
            // A piece that filled the buffer ends in the terminator for texts; more follows.
            const bool partial =
                r == SQL_SUCCESS_WITH_INFO &&
                (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) >= room);
            if (!partial) {
                out.resize(at + static_cast<std::size_t>(indicator));
                return true;
            }
            out.resize(at + room - unit);
            room = std::min<std::size_t>(room * 2, 1 << 24);
        }
    }

    // c is 0-based and the driver's columns are 1-based. NULL is known only after the value is
    // read, because it comes back in the indicator.
    bool AppendValue(StoreColumn& column, const FieldDef& field, int c) {
        const auto n = static_cast<SQLUSMALLINT>(c + 1);
        SQLLEN indicator = 0;
        switch (reads_[static_cast<std::size_t>(c)]) {
            case Read::Int:
            case Read::BigInt: {
                SQLBIGINT v = 0;
                // 32-bit reads are widened to 64 bits, so both kinds take the same path below.
                if (reads_[static_cast<std::size_t>(c)] == Read::Int) {
                    SQLINTEGER small = 0;
                    if (!SQL_SUCCEEDED(Get(n, SQL_C_SLONG, &small, sizeof small, &indicator)))
                        return false;
                    v = small;
                } else if (!SQL_SUCCEEDED(Get(n, SQL_C_SBIGINT, &v, sizeof v, &indicator))) {
                    return false;
                }
                if (indicator == SQL_NULL_DATA) return column.AppendNull(), true;
                // Boolean normalization turns any nonzero value into true.
                if (field.normalize == Normalize::Boolean) return column.AppendBool(v != 0), true;
                if (field.normalize == Normalize::None || field.normalize == Normalize::Integer)
                    return column.AppendInt(v, QMetaType::LongLong), true;
                AppendFetched(column, field, QVariant(static_cast<qlonglong>(v)));
                return true;
            }
            case Read::Double: {
                double v = 0;
                if (!SQL_SUCCEEDED(Get(n, SQL_C_DOUBLE, &v, sizeof v, &indicator))) return false;
                if (indicator == SQL_NULL_DATA) return column.AppendNull(), true;
                if (field.normalize == Normalize::None || field.normalize == Normalize::Float)
                    return column.AppendDouble(v), true;
                AppendFetched(column, field, QVariant(v));
                return true;
            }
            case Read::Date: {
                SQL_DATE_STRUCT s{};
                if (!SQL_SUCCEEDED(Get(n, SQL_C_TYPE_DATE, &s, sizeof s, &indicator))) return false;
                if (indicator == SQL_NULL_DATA) return column.AppendNull(), true;
                AppendFetched(column, field, QVariant(QDate(s.year, s.month, s.day)));
                return true;
            }
            case Read::Time: {
                SQL_TIME_STRUCT s{};
                if (!SQL_SUCCEEDED(Get(n, SQL_C_TYPE_TIME, &s, sizeof s, &indicator))) return false;
                if (indicator == SQL_NULL_DATA) return column.AppendNull(), true;
                // SQL_TIME_STRUCT has no fraction, so times are whole seconds.
                AppendFetched(column, field, QVariant(QTime(s.hour, s.minute, s.second)));
                return true;
            }
            case Read::Timestamp: {
                SQL_TIMESTAMP_STRUCT s{};
                if (!SQL_SUCCEEDED(Get(n, SQL_C_TYPE_TIMESTAMP, &s, sizeof s, &indicator)))
                    return false;
                if (indicator == SQL_NULL_DATA) return column.AppendNull(), true;
                // The nanosecond fraction is cut to milliseconds: 123456789 becomes 123.
                AppendFetched(column, field,
                              QVariant(QDateTime(QDate(s.year, s.month, s.day),
                                                 QTime(s.hour, s.minute, s.second,
                                                       static_cast<int>(s.fraction / 1000000)))));
                return true;
            }
            case Read::Binary: {
                bool null = false;
                if (!GetLong(n, SQL_C_BINARY, buffer_, null)) return false;
                if (null) return column.AppendNull(), true;
                AppendFetched(column, field,
                              QVariant(QByteArray(buffer_.data(), qsizetype(buffer_.size()))));
                return true;
            }
            case Read::Text: {
                bool null = false;
                if (!GetLong(n, SQL_C_WCHAR, buffer_, null)) return false;
                if (null) return column.AppendNull(), true;
                const QString text =
                    FromWide(reinterpret_cast<const SQLWCHAR*>(buffer_.data()),
                             static_cast<qsizetype>(buffer_.size() / sizeof(SQLWCHAR)));
                // Without normalization the UTF-16 text is stored as read; otherwise AppendFetched
                // converts it.
                if (field.normalize == Normalize::None) return column.AppendText(text), true;
                AppendFetched(column, field, QVariant(text));
                return true;
            }
        }
        return false;
    }

    // A bound parameter's value bytes and its indicator, both read by the driver when the
    // statement runs.
    struct Param {
        std::string bytes;
        SQLLEN indicator = 0;
    };

    SQLHANDLE dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr;
    std::vector<Read> reads_;
    QStringList names_;
    QVariantList values_;
    std::deque<Param> params_;  // a deque: bound buffers must not move
    // Reused by GetLong for every text and binary value, so its capacity carries over from one row
    // to the next.
    std::string buffer_;
    bool described_when_run_ = false;
    bool mdbtools_ = false;
    bool noisy_ = false;  // it prints on its own: its calls are caught (it reads local files)
    bool blocks_decided_ = false;
    SQLULEN block_rows_ = 1;  // rows per SQLFetch
    SQLULEN fetched_ = 0;     // rows in the current block
    SQLULEN pos_ = 0;         // the current row in it
    // One status per row of the current block, written by the driver.
    std::vector<SQLUSMALLINT> statuses_;
    std::vector<Bound> bound_;
};

}  // namespace

// Null for a query without a result, and for one whose result is not an OdbcResult, as from a
// query not made by NewOdbcQuery.
OdbcRows* OdbcRows::Of(const QSqlQuery& query) {
    const QSqlResult* result = query.result();
    return result ? dynamic_cast<OdbcRows*>(const_cast<QSqlResult*>(result)) : nullptr;
}

// The result takes its ODBC connection handle from db's driver. The query and its result are both
// forward only.
std::unique_ptr<QSqlQuery> NewOdbcQuery(const QSqlDatabase& db) {
    auto query = std::make_unique<QSqlQuery>(new OdbcResult(db.driver()));
    query->setForwardOnly(true);
    return query;
}

}  // namespace qs
