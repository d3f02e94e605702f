// SPDX-License-Identifier: Apache-2.0
#include "db/query.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QTime>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#include "db/db_cancel.h"
#include "db/db_error.h"
#include "db/db_thread.h"
#include "export/types.h"
#include "result/field_value.h"

namespace qs {

namespace {

[[noreturn]] void Fail(const QString& message) {
    FailWith(message);
}

// Two values count as equal when the operator would see the same edit text.
bool SameValue(const FieldDef& field, const QVariant& a, const QVariant& b) {
    if (a.isNull() != b.isNull()) return false;
    if (a.isNull()) return true;
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray) return a == b;
    return EditText(field, a) == EditText(field, b);
}

}  // namespace

Query::Query(Connection* connection, QObject* parent)
    : QAbstractTableModel(parent),
      connection_(connection),
      writer_(connection, fields_, [this] { return WriteDatabase(); }) {
    connect(connection_, &Connection::AboutToClose, this, &Query::Close);
    // A connection dropped while its thread was stuck (a cancel the database did not answer):
    // the cursor goes back to that thread, and what the grid shows stays. Its rest can no longer
    // be read, so the result is incomplete, and says why.
    connect(connection_, &Connection::Dropped, this, [this] {
        if (!cursor_) return;
        DropCursor(false);
        if (!active_) return;
        incomplete_ = true;
        incomplete_reason_ =
            u"The database did not answer the cancel in time, so the connection was cut."_qs;
        emit CompletenessChanged();
    });
}

Query::~Query() {
    DropCursor();
}

void Query::Report(std::exception_ptr e) const {
    if (error_handler_) error_handler_(e);
}

void Query::Open() {
    OpenOrRun(false);
}

std::optional<qint64> Query::OpenOrRun() {
    return OpenOrRun(true);
}

std::optional<qint64> Query::OpenOrRun(bool run_without_result) {
    if (active_) return std::nullopt;
    if (sql_.trimmed().isEmpty()) Fail(u"Cannot open the query: its command text is empty."_qs);
    connection_->EnsureConnected();
    const auto busy = connection_->Thread().ShowBusy();
    kind_ = connection_->Kind();

    // Describing, running and reading the first rows happen on the database thread. What they
    // give is shared with it, as it may outlive this call when the waiting is given up.
    struct Opened {
        std::unique_ptr<QSqlQuery> cursor;
        StatementInfo info;
        std::optional<FetchOutcome> first;
        std::optional<qint64> affected;  // ran without a result set
    };
    auto opened = std::make_shared<Opened>();
    connection_->RunOnDatabaseThread(
        u"Running the statement..."_qs, [opened, db = connection_->Database(), sql = sql_,
                                         kind = kind_, run_without_result](Operation& op) {
            auto cursor = NewCursorQuery(kind, db);
            StatementInfo info;
            const auto no_result_set = [] {
                Fail(
                    u"Cannot open a command that returns no result set. Use Execute or ExecSQL "
                    "for it."_qs);
            };
            // A statement without a result set that is to run anyway: the rows it changed.
            const auto ran = [&](bool run) {
                if (run && !cursor->exec()) Fail(ErrorText(cursor->lastError()));
                opened->affected = cursor->numRowsAffected();
                cursor->finish();
            };
            op.SetCanceller(StatementCanceller::For(db));
            if (kind == DriverKind::Postgres) {
                // Exact NUMERIC values arrive as text.
                cursor->setNumericalPrecisionPolicy(QSql::HighPrecision);
                info = DescribePostgres(db, sql);
                if (info.fields.empty() && !run_without_result) no_result_set();
                if (!cursor->exec(sql)) Fail(ErrorText(cursor->lastError()));
                if (info.fields.empty()) return ran(false);
            } else {
                if (kind == DriverKind::Odbc)
                    cursor->setNumericalPrecisionPolicy(QSql::HighPrecision);
                if (!cursor->prepare(sql)) Fail(ErrorText(cursor->lastError()));
                // ODBC cancels per statement.
                op.SetCanceller(StatementCanceller::For(db, cursor.get()));
                info = DescribePrepared(kind, db, *cursor);
                const bool late = info.fields.empty() && DescribedWhenRun(*cursor);
                if (info.fields.empty() && !late) {
                    if (!run_without_result) no_result_set();
                    return ran(true);
                }
                if (!cursor->exec()) Fail(ErrorText(cursor->lastError()));
                if (late) info = DescribePrepared(kind, db, *cursor);
                if (info.fields.empty()) {
                    if (!run_without_result) no_result_set();
                    return ran(false);
                }
            }
            // The first rows are read before the model changes: a failure leaves the query
            // closed.
            op.progress.store(0);
            FetchOutcome first =
                FetchBlock(*cursor, info.fields, kRowsetSize, &op.cancel, &op.progress);
            if (!first.error.isEmpty()) {
                cursor->finish();
                Fail(first.error);
            }
            if (first.ended) {
                cursor->finish();
                cursor.reset();
            }
            opened->cursor = std::move(cursor);
            opened->info = std::move(info);
            opened->first.emplace(std::move(first));
        });
    if (opened->affected) return opened->affected;
    FetchOutcome first = std::move(*opened->first);
    const StatementInfo& info = opened->info;

    beginResetModel();
    cursor_ = std::move(opened->cursor);
    fields_ = info.fields;
    store_.Reset(FieldCount());
    store_.Append(std::move(first.block));
    const bool was_incomplete = std::exchange(incomplete_, false);
    incomplete_reason_.clear();
    ClearPending();
    InferTypes();
    writer_.Reset(kind_, info);
    active_ = true;
    endResetModel();
    if (was_incomplete) emit CompletenessChanged();
    return std::nullopt;
}

void Query::Close() {
    if (!active_ && !cursor_) return;
    // The cursor is closed on its thread before Close returns, so that what it holds (SQLite's
    // read lock, Firebird's transaction) is free then; not when the thread is stuck.
    DropCursor();
    beginResetModel();
    store_.Reset(0);
    fields_.clear();
    const bool was_incomplete = std::exchange(incomplete_, false);
    incomplete_reason_.clear();
    ClearPending();
    writer_.Clear();
    active_ = false;
    endResetModel();
    if (was_incomplete) emit CompletenessChanged();
}

void Query::DropCursor(bool wait) {
    if (!cursor_) return;
    // The cursor belongs to the database thread and is closed there, after what runs now;
    // PostgreSQL is asked first to stop sending the rest of the result.
    const QSqlDatabase db = kind_ == DriverKind::Postgres && connection_->Connected()
                                ? connection_->Database()
                                : QSqlDatabase();
    // One holder for every copy of the closure, so that the cursor ends where the closure runs.
    auto holder = std::make_shared<std::unique_ptr<QSqlQuery>>(std::move(cursor_));
    auto close = [holder, db] {
        if (db.isValid()) CancelPostgresQuery(db);
        holder->reset();
    };
    if (!wait) {
        connection_->Thread().Post(close);
        return;
    }
    try {
        connection_->RunOnDatabaseThread(u"Closing the result..."_qs,
                                         [close](Operation&) { close(); });
    } catch (const SilentAbort&) {
        // Given up on: the connection was dropped, the cursor goes with it.
    }
}

FetchOutcome Query::ReadBlock(qsizetype count, const std::atomic<bool>* cancel,
                              std::atomic<qint64>* progress) {
    if (!active_ || !cursor_ || count <= 0) return FetchOutcome(FieldCount());
    FetchOutcome out = FetchBlock(*cursor_, fields_, count, cancel, progress);
    // Finishing frees what the server or the file keeps for the result (SQLite's read lock,
    // Firebird's transaction).
    if (out.ended) cursor_->finish();
    return out;
}

qsizetype Query::TakeBlock(FetchOutcome&& outcome) {
    const qsizetype added = outcome.block.RowCount();
    if (active_ && added > 0 && outcome.block.ColumnCount() == FieldCount()) {
        const int first = static_cast<int>(RecordCount());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(added) - 1);
        store_.Append(std::move(outcome.block));
        endInsertRows();
    }
    if (outcome.ended) DropCursor();
    if (!outcome.error.isEmpty()) {
        incomplete_ = true;
        incomplete_reason_ = outcome.error;
        emit CompletenessChanged();
        Fail(outcome.error);
    }
    return added;
}

void Query::CheckComplete() const {
    if (!incomplete_) return;
    // The reason, in the database's words and lines, comes last: it may run to several lines.
    Fail(
        u"The result is incomplete: fetching its rows failed, so only the first %L1 records "
        "are here. Execute the statement again to get the whole result.\n%2"_qs.arg(RecordCount())
            .arg(incomplete_reason_));
}

std::function<void(Operation&)> Query::ReadRest(qsizetype limit, qsizetype block,
                                                std::function<void(FetchOutcome&&)> sink) const {
    return [cursor = cursor_.get(), db = connection_->Database(), fields = fields_,
            have = RecordCount(), limit, block, sink = std::move(sink)](Operation& op) {
        // Cancel stops between rows, and the result goes on from there later; only a read the
        // database does not answer is cut.
        op.SetCanceller(StatementCanceller::For(db, cursor).CutOnly());
        op.progress.store(have);
        qsizetype count = have;
        for (;;) {
            const qsizetype room = limit - count;
            FetchOutcome out = FetchBlock(*cursor, fields, room >= block ? block : room + 1,
                                          &op.cancel, &op.progress);
            // Finishing frees what the server or the file keeps for the result (SQLite's read
            // lock, Firebird's transaction).
            if (out.ended) cursor->finish();
            count += out.block.RowCount();
            const bool stop = out.ended || out.cancelled || count > limit;
            sink(std::move(out));
            if (stop || op.Cancelled()) return;
        }
    };
}

Query::Read Query::ReadOnDatabaseThread(const QString& label, qsizetype limit, qsizetype block) {
    // The blocks read are shared with the database thread, which may outlive this call when
    // the waiting is given up. The blocks are taken under the lock: after a cut connection the
    // thread may still add the one it was reading.
    struct Shared {
        std::mutex mutex;
        std::vector<FetchOutcome> blocks;
    };
    auto read = std::make_shared<Shared>();
    bool cancelled = false;
    try {
        connection_->RunOnDatabaseThread(label, ReadRest(limit, block, [read](FetchOutcome&& out) {
                                             std::lock_guard lock(read->mutex);
                                             read->blocks.push_back(std::move(out));
                                         }));
    } catch (const SilentAbort&) {
        // The rows read before the cancel stay; the cursor goes on from there.
        cancelled = true;
    }
    std::lock_guard lock(read->mutex);
    Read result{std::move(read->blocks), cancelled};
    read->blocks.clear();
    // After a cancel, a read that failed failed because its connection was cut: its rows stay,
    // and the reason the result is incomplete is the cut, not the library's words for it.
    if (cancelled)
        for (FetchOutcome& out : result.blocks) out.error.clear();
    return result;
}

qsizetype Query::FetchRows(qsizetype count) {
    if (!active_ || !cursor_ || count <= 0) return 0;
    const auto busy = connection_->Thread().ShowBusy();
    Read read = ReadOnDatabaseThread(u"Fetching records..."_qs, RecordCount() + count - 1, count);
    qsizetype added = 0;
    for (FetchOutcome& out : read.blocks) added += TakeBlock(std::move(out));
    if (read.cancelled && incomplete_) emit CompletenessChanged();  // with the rows now here
    if (read.cancelled) throw SilentAbort();
    return added;
}

bool Query::FetchAll(qsizetype limit) {
    if (!active_ || !cursor_ || RecordCount() > limit) return true;
    const auto busy = connection_->Thread().ShowBusy();
    // One operation for the whole rest, so that its progress shows and Cancel stops it.
    Read read = ReadOnDatabaseThread(u"Fetching the rest of the result..."_qs, limit, kBulkRows);
    for (FetchOutcome& out : read.blocks) TakeBlock(std::move(out));
    if (read.cancelled && incomplete_) emit CompletenessChanged();  // with the rows now here
    return !read.cancelled;
}

QSqlDatabase Query::WriteDatabase() {
    if ((kind_ == DriverKind::Odbc || kind_ == DriverKind::Sqlite) && cursor_) {
        // Where the write shares the result's connection, the rest of the result is fetched
        // before the first write: SQLite would hand a row written now out again among the rows
        // still to come, and ODBC drivers either refuse a second statement while a result is
        // open (SQL Server) or drop the open result when a transaction ends (SQLite's).
        // Firebird reads in a snapshot of its own and PostgreSQL writes on its own connection.
        // A cancelled fetch abandons the write; the typed values stay.
        if (!FetchAll(std::numeric_limits<qsizetype>::max())) throw SilentAbort();
    }
    return connection_->WriteDatabase();
}

void Query::InferTypes() {
    for (std::size_t c = 0; c < fields_.size(); ++c) {
        FieldDef& f = fields_[c];
        if (!f.inferred) continue;
        for (qsizetype r = 0; r < RecordCount(); ++r) {
            const QVariant v = Value(r, static_cast<int>(c));
            if (v.isNull()) continue;
            f.type = InferredFieldType(v);
            break;
        }
    }
}

// ---- Editing: the row being edited; the writer writes it ----

void Query::SetCell(int row, int column, const QString& text) {
    if (!active_ || row < 0 || row >= RecordCount() || column < 0 || column >= FieldCount()) return;
    PrepareEdit(row, column);
    StoreEdit(row, column, ParseInput(Field(column), text));
}

void Query::SetCellNull(int row, int column) {
    if (!active_ || row < 0 || row >= RecordCount() || column < 0 || column >= FieldCount()) return;
    PrepareEdit(row, column);
    StoreEdit(row, column, QVariant());
}

void Query::PrepareEdit(int row, int column) {
    const QString reason = ColumnReadOnlyReason(column);
    if (!reason.isEmpty()) Fail(reason);
    if (pending_.row >= 0 && pending_.row != row) PostPending();
    if (RowHasNoKey(row))
        Fail(
            u"This row was added without a known key, so it cannot be changed here. Run the "
            "statement again to edit it."_qs);
}

void Query::StoreEdit(int row, int column, const QVariant& value) {
    if (SameValue(Field(column), value, Value(row, column))) return;
    if (pending_.row < 0) {
        pending_.row = row;
        pending_.insert = false;
        pending_.original = RowValues(row);
        pending_.changed = QList<bool>(FieldCount(), false);
    }
    SetValue(row, column, value);
    pending_.changed[column] = true;
    emit dataChanged(index(row, column), index(row, column));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void Query::CancelPending() {
    if (pending_.row < 0) return;
    const int row = pending_.row;
    if (pending_.insert) {
        ClearPending();
        beginRemoveRows(QModelIndex(), row, row);
        RemoveStoredRow(row);
        endRemoveRows();
        return;
    }
    SetRowValues(row, pending_.original);
    ClearPending();
    emit dataChanged(index(row, 0), index(row, FieldCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void Query::PostPending() {
    if (pending_.row < 0) return;
    const int row = pending_.row;
    bool any_change = false;
    for (bool c : pending_.changed) any_change = any_change || c;
    if (!any_change) {
        // An added row left without a value is dropped, as if it had been cancelled.
        CancelPending();
        return;
    }
    if (pending_.insert)
        InsertPendingRow(row);
    else
        writer_.Update(RowValues(row), pending_.original, pending_.changed);
    ClearPending();
    emit headerDataChanged(Qt::Vertical, row, row);
}

void Query::InsertRow(int row) {
    if (!active_) return;
    if (!writer_.ReadOnlyReason().isEmpty()) Fail(writer_.ReadOnlyReason());
    PostPending();
    row = std::clamp(row, 0, static_cast<int>(RecordCount()));
    beginInsertRows(QModelIndex(), row, row);
    InsertStoredRow(row);
    endInsertRows();
    pending_.row = row;
    pending_.insert = true;
    pending_.original = RowValues(row);
    pending_.changed = QList<bool>(FieldCount(), false);
    emit headerDataChanged(Qt::Vertical, row, row);
}

void Query::DeleteRow(int row) {
    if (!active_ || row < 0 || row >= RecordCount()) return;
    if (pending_.row == row && pending_.insert) {
        CancelPending();
        return;
    }
    if (!writer_.ReadOnlyReason().isEmpty()) Fail(writer_.ReadOnlyReason());
    if (pending_.row >= 0 && pending_.row != row) PostPending();
    if (RowHasNoKey(row))
        Fail(
            u"This row was added without a known key, so it cannot be deleted here. Run the "
            "statement again to delete it."_qs);
    writer_.Delete(pending_.row == row ? pending_.original : RowValues(row));
    if (pending_.row == row) ClearPending();
    beginRemoveRows(QModelIndex(), row, row);
    RemoveStoredRow(row);
    endRemoveRows();
    if (pending_.row > row) --pending_.row;
}

void Query::InsertPendingRow(int row) {
    for (auto& [column, value] : writer_.Insert(RowValues(row), pending_.changed))
        SetValue(row, column, value);
    SetRowHasNoKey(row, !writer_.KeyKnown(RowValues(row)));
    emit dataChanged(index(row, 0), index(row, FieldCount() - 1));
}

// ---- QAbstractTableModel ----

int Query::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(RecordCount());
}

int Query::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FieldCount();
}

QVariant Query::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RecordCount() || index.column() >= FieldCount())
        return {};
    const FieldDef& f = Field(index.column());
    const QVariant v = Value(index.row(), index.column());
    switch (role) {
        case Qt::DisplayRole:
            return DisplayText(f, v);
        case Qt::EditRole:
            return EditText(f, v);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(
                (IsNumericFieldType(f.type) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        case kIsNullRole:
            // A binary or memo column already tells NULL apart: "(memo)" against "(MEMO)".
            return v.isNull() && !f.IsBlobLike();
        case Qt::ToolTipRole:
            if (f.IsBlobLike() && f.IsText() && !v.isNull()) return v.toString().left(2000);
            return {};
        default:
            return {};
    }
}

bool Query::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    try {
        SetCell(index.row(), index.column(), value.toString());
        return true;
    } catch (...) {
        Report(std::current_exception());
        return false;
    }
}

Qt::ItemFlags Query::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Every cell offers editing; the grid explains why a read-only one refuses.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant Query::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= FieldCount()) return {};
        if (role == Qt::DisplayRole) return Field(section).name;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    if (role == Qt::DisplayRole) {
        // The indicator column: "*" marks a row being added, "I" a row being edited.
        if (section == pending_.row) return pending_.insert ? u"*"_qs : u"I"_qs;
        return QString();
    }
    return {};
}

bool Query::canFetchMore(const QModelIndex& parent) const {
    // Not while the window waits for the database thread (the view asks as it repaints), nor
    // while the rest is read for the blocks to be taken.
    return !parent.isValid() && active_ && cursor_ && !connection_->Thread().Busy() && !streaming_;
}

void Query::fetchMore(const QModelIndex& parent) {
    if (parent.isValid()) return;
    try {
        FetchRows(kRowsetSize);
    } catch (...) {
        Report(std::current_exception());
    }
}

}  // namespace qs
