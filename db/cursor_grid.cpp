// SPDX-License-Identifier: Apache-2.0
#include "db/cursor_grid.h"

#include <QSqlError>

#include "db/db_cancel.h"
#include "db/db_error.h"
#ifdef QS_HAVE_FBCLIENT
#include "db/fetch_firebird.h"
#endif
#ifdef QS_HAVE_LIBPQ
#include "db/postgres_rows.h"
#endif
#ifdef QS_HAVE_SQLITE3
#include "db/sqlite_rows.h"
#endif
#include "db/result_fetch.h"
#include "db/statement_info.h"
#include "result/field_value.h"

namespace qs {

namespace {

// A headless export has no screen to measure fonts on: the digit "0" of the grid's font
// (Tahoma at 15 pixels) is 8 pixels wide.
constexpr int kDigitWidth = 8;

// Rows read at once: enough to keep the driver's loop tight, few enough to stay small; fewer
// where their texts pass a few megabytes.
constexpr qsizetype kBlockRows = 8192;
constexpr std::size_t kBlockTextBytes = 4 << 20;

[[noreturn]] void NoResultSet() {
    FailWith(u"The statement returns no result set: there is nothing to export."_qs);
}

}  // namespace

// ---- Dataset: the records in the order the cursor reads them ----

class CursorGrid::DatasetImpl final : public Dataset {
  public:
    explicit DatasetImpl(CursorGrid* grid) : grid_(grid) {}

    // No controls are bound to a cursor.
    void DisableControls() override {}
    void EnableControls() override {}
    std::int64_t RecordCount() override { return grid_->records_; }
    bool RecordCountKnown() override { return false; }
    void First() override {
        if (!grid_->open_) throw Error("Cannot perform this operation on a closed dataset.");
        // Open read the first record already; anything after it is gone for good.
        if (grid_->records_ > 1)
            throw Error("A result read forward cannot go back to its first record.");
    }
    bool Eof() override { return grid_->at_end_; }
    void Next() override {
        if (!grid_->at_end_) grid_->ReadRecord();
    }
    // Walked to its end: the number of records is known only there.
    bool IsSequenced() override { return false; }
    std::int64_t RecNo() override { return grid_->records_; }

  private:
    CursorGrid* grid_;
};

// ---- Field: one result column on the current record ----

class CursorGrid::FieldImpl final : public qs::Field {
  public:
    FieldImpl(const CursorGrid* grid, int column) : grid_(grid), column_(column) {}

    FieldType DataType() const override { return Def().type; }
    std::string FieldName() const override { return Def().name.toStdString(); }
    bool IsNull() const override { return Cell().kind == CellKind::Null; }
    FieldValue Value() const override {
        FieldValue v;
        if (StoredFieldValue(Def(), Cell(), v)) return v;
        return ToFieldValue(Def(), Current(), buffer_);
    }
    std::string DisplayText() const override {
        std::string text;
        if (StoredDisplayText(Def(), Cell(), text)) return text;
        return qs::DisplayText(Def(), Current()).toStdString();
    }
    std::string EditText() const override { return qs::EditText(Def(), Current()).toStdString(); }
    char* DisplayTextInto(const FieldValue& v, char* buf, std::size_t size) const override {
        return StoredDisplayTextInto(Def(), Cell(), v, buf, size);
    }

  private:
    const FieldDef& Def() const { return grid_->fields_[static_cast<std::size_t>(column_)]; }
    // Past the last record every value is NULL.
    NativeCell Cell() const { return grid_->at_end_ ? NativeCell{} : grid_->Cell(column_); }
    QVariant Current() const {
        // Kept here: ToFieldValue's bytes point into the value.
        value_ = grid_->at_end_ ? QVariant() : grid_->Value(column_);
        return value_;
    }

    const CursorGrid* grid_;
    int column_;
    mutable std::string buffer_;
    mutable QVariant value_;
};

// ---- Column: one result column, left to right in the select list's order ----

class CursorGrid::ColumnImpl final : public Column {
  public:
    ColumnImpl(CursorGrid* grid, FieldImpl* field, const FieldDef& def)
        : grid_(grid), field_(field), def_(def) {
        title_.caption = def.name.toStdString();
        title_.font = grid->GetFont();
        title_.alignment = taLeftJustify;
        title_.color = clBtnFace;
    }

    Grid* GetGrid() const override { return grid_; }
    qs::Field* GetField() const override { return field_; }
    // Asked once the first record is read, so an untyped column is measured by its kind.
    int Width() const override { return def_.DisplayWidth() * kDigitWidth + 4; }
    const Font& GetFont() const override { return grid_->GetFont(); }
    Color GetColor() const override { return clWindow; }
    // Read per cell: an untyped column takes its kind from its first value.
    Alignment GetAlignment() const override {
        return IsNumericFieldType(def_.type) ? taRightJustify : taLeftJustify;
    }
    const ColumnTitle& Title() const override { return title_; }
    AxisBarType Kind() const override { return def_.type == ftBoolean ? ctCheckboxes : ctCommon; }
    std::string DisplayText() const override { return field_->DisplayText(); }
    char* DisplayTextInto(const FieldValue& v, char* buf, std::size_t size) const override {
        return field_->DisplayTextInto(v, buf, size);
    }

  private:
    CursorGrid* grid_;
    FieldImpl* field_;
    const FieldDef& def_;
    ColumnTitle title_;
};

// ---- CursorGrid ----

CursorGrid::CursorGrid(Connection* connection)
    : connection_(connection), dataset_(std::make_unique<DatasetImpl>(this)) {}

CursorGrid::~CursorGrid() {
    Close();
}

Dataset* CursorGrid::DataSet() {
    return dataset_.get();
}

void CursorGrid::Open(const QString& sql, const std::vector<StatementParam>& params) {
    Close();
    if (sql.trimmed().isEmpty()) FailWith(u"Cannot open the query: its command text is empty."_qs);
    connection_->EnsureConnected();
    kind_ = connection_->Kind();
    db_ = connection_->Database();
    QSqlDatabase& db = db_;
    StatementInfo info;
    const bool has_params = !params.empty() && !PlaceholderNames(sql, kind_).isEmpty();
#ifdef QS_HAVE_LIBPQ
    if (has_params && kind_ == DriverKind::Postgres) {
        const NativeStatement statement = NumberedStatement(sql, DriverKind::Postgres, params);
        info = statement.params.size() <= PostgresRows::kMaxDescribedParams
                   ? DescribePostgres(db, statement.sql, PostgresRows::ParamTypes(statement))
                   : DescribePostgres(db, NullFilledStatement(sql, params));
        if (info.fields.empty()) NoResultSet();
        if (prepared_hook_) prepared_hook_(db, nullptr);
        direct_ = std::make_unique<PostgresRows>(db, statement);
    } else if (kind_ == DriverKind::Postgres) {
        // Without parameters too: rows read past Qt can be read ahead on another thread. They
        // read as the rows Qt runs read, from the same text Qt would have sent.
        const BoundStatement bound = BindStatement(sql, kind_, params);
        if (bound.values.isEmpty()) {
            info = DescribePostgres(db, bound.sql);
            if (info.fields.empty()) NoResultSet();
            if (prepared_hook_) prepared_hook_(db, nullptr);
            direct_ = std::make_unique<PostgresRows>(db, NativeStatement{bound.sql, {}},
                                                     PostgresRows::Reading::AsQtDid);
        }
    }
#endif
#ifdef QS_HAVE_SQLITE3
    if (has_params && kind_ == DriverKind::Sqlite) {
        auto rows =
            std::make_unique<SqliteRows>(db, NumberedStatement(sql, DriverKind::Sqlite, params));
        info = rows->Info();
        if (info.fields.empty()) NoResultSet();
        if (prepared_hook_) prepared_hook_(db, nullptr);
        direct_ = std::move(rows);
    }
#endif
    if (!direct_) {
        OpenThroughQt(db, sql, params, info);
#ifdef QS_HAVE_FBCLIENT
        // Qt ran the statement; its rows are read past Qt, on whichever thread reads them.
        if (kind_ == DriverKind::Firebird) direct_ = FirebirdRows::For(*cursor_);
#endif
    }

    fields_ = std::move(info.fields);
    type_open_.assign(fields_.size(), false);
    for (std::size_t c = 0; c < fields_.size(); ++c) type_open_[c] = fields_[c].inferred;
    fetched_ = FetchOutcome(static_cast<int>(fields_.size()));
    row_ = 0;
    pending_error_.clear();
    records_ = 0;
    at_end_ = false;
    open_ = true;
    font_ = Font();
    for (int c = 0; c < FieldCount(); ++c) {
        field_objects_.push_back(std::make_unique<FieldImpl>(this, c));
        columns_.push_back(std::make_unique<ColumnImpl>(this, field_objects_.back().get(),
                                                        fields_[static_cast<std::size_t>(c)]));
        visible_.push_back(columns_.back().get());
    }
    try {
        ReadRecord();
    } catch (...) {
        Close();
        throw;
    }
}

void CursorGrid::OpenThroughQt(QSqlDatabase& db, const QString& sql,
                               const std::vector<StatementParam>& params, StatementInfo& info) {
    const BoundStatement bound = BindStatement(sql, kind_, params);
    const QVariantList& values = bound.values;
    // Forward only: SQLite steps, Firebird fetches and PostgreSQL streams in single-row mode,
    // so no driver holds the whole result.
    auto cursor = NewCursorQuery(kind_, db);
    if (kind_ == DriverKind::Postgres) {
        // Exact NUMERIC values arrive as text.
        cursor->setNumericalPrecisionPolicy(QSql::HighPrecision);
        info = DescribePostgres(db, bound.sql);
        if (info.fields.empty()) NoResultSet();
        if (prepared_hook_) prepared_hook_(db, cursor.get());
        if (values.isEmpty()) {
            if (!cursor->exec(bound.sql)) FailWith(ErrorText(cursor->lastError()));
        } else {
            if (!cursor->prepare(bound.sql)) FailWith(ErrorText(cursor->lastError()));
            for (const QVariant& v : values) cursor->addBindValue(v);
            if (!cursor->exec()) FailWith(ErrorText(cursor->lastError()));
        }
    } else {
        if (kind_ == DriverKind::Odbc) cursor->setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!cursor->prepare(bound.sql)) FailWith(ErrorText(cursor->lastError()));
        info = DescribePrepared(kind_, db, *cursor);
        const bool late = info.fields.empty() && DescribedWhenRun(*cursor);
        if (info.fields.empty() && !late) NoResultSet();
        if (prepared_hook_) prepared_hook_(db, cursor.get());
        for (const QVariant& v : values) cursor->addBindValue(v);
        if (!cursor->exec()) FailWith(ErrorText(cursor->lastError()));
        if (late) info = DescribePrepared(kind_, db, *cursor);
        if (info.fields.empty()) NoResultSet();
    }

    cursor_ = std::move(cursor);
}

bool CursorGrid::ReadRecord() {
    if (record_hook_) record_hook_(records_);
    if (records_ > 0) ++row_;
    if (row_ >= static_cast<std::size_t>(fetched_.block.RowCount()) && !FetchNextBlock()) {
        at_end_ = true;
        if (!pending_error_.isEmpty()) FailWith(pending_error_);
        return false;
    }
    ++records_;
    return true;
}

bool CursorGrid::FetchNextBlock() {
    row_ = 0;
    if (!cursor_ && !direct_) {
        fetched_.block.Clear();
        return false;
    }
    // A slow result still shows progress, and can be stopped, while a block fills.
    std::function<void(qsizetype)> between;
    if (record_hook_) between = [this](qsizetype rows) { record_hook_(records_ + rows); };
    // The server and the client library keep reading while the block before is written. The
    // rows of a statement Qt reads itself stay on this thread.
    const bool ahead = direct_ && (kind_ == DriverKind::Firebird || kind_ == DriverKind::Postgres);
    if (ahead) {
        if (!prefetch_) {
            prefetch_ = std::make_unique<RowPrefetch>(*direct_, StatementCanceller::For(db_),
                                                      static_cast<int>(fields_.size()), kBlockRows,
                                                      kBlockTextBytes);
            prefetch_->Request(fields_);
        }
        prefetch_->Take(fetched_, between);
    } else if (direct_) {
        FetchBlockInto(fetched_, *direct_, fields_, kBlockRows, kBlockTextBytes, between);
    } else {
        FetchBlockInto(fetched_, *cursor_, fields_, kBlockRows, kBlockTextBytes, between);
    }
    const StoreBlock& block = fetched_.block;
    // The end of a result and a result that broke off look alike until the error is read; the
    // rows before the break are walked first.
    if (fetched_.ended) {
        pending_error_ = fetched_.error;
        EndCursor();
    }
    for (std::size_t c = 0; c < fields_.size(); ++c) {
        if (!type_open_[c]) continue;
        const StoreColumn& column = block.Column(static_cast<int>(c));
        for (std::size_t r = 0; r < column.Size(); ++r) {
            if (column.Cell(r).kind == CellKind::Null) continue;
            // An untyped column is what its first value is.
            fields_[c].type = InferredFieldType(column.Value(r));
            type_open_[c] = false;
            break;
        }
    }
    // The next block is read with the types this one settled, as it would be read in turn.
    if (prefetch_ && !fetched_.ended) prefetch_->Request(fields_);
    return block.RowCount() > 0;
}

void CursorGrid::EndCursor() {
    prefetch_.reset();
    if (direct_) {
        direct_->Finish();
        direct_.reset();
    }
    if (!cursor_) return;
    // Finishing frees what the server or the file keeps for the result (SQLite's read lock,
    // Firebird's transaction).
    cursor_->finish();
    cursor_.reset();
}

void CursorGrid::Close() {
    if (cursor_ && kind_ == DriverKind::Postgres && connection_->Connected())
        CancelPostgresQuery(db_);
    EndCursor();
    db_ = QSqlDatabase();
    visible_.clear();
    columns_.clear();
    field_objects_.clear();
    fields_.clear();
    fetched_ = FetchOutcome();
    row_ = 0;
    type_open_.clear();
    at_end_ = true;
    open_ = false;
}

}  // namespace qs
