#include "platform/query.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QTime>
#include <cstdlib>
#include <limits>

#include "export/types.h"
#include "platform/db_error.h"
#include "platform/wait_cursor.h"

namespace qs {

namespace {

[[noreturn]] void Fail(const QString& message) {
    FailWith(message);
}

}  // namespace

Query::Query(Connection* connection, QObject* parent)
    : QAbstractTableModel(parent), connection_(connection) {
    connect(connection_, &Connection::AboutToClose, this, &Query::Close);
}

Query::~Query() {
    cursor_.reset();
}

void Query::Report(std::exception_ptr e) const {
    if (error_handler_) error_handler_(e);
}

void Query::Open() {
    if (active_) return;
    if (sql_.trimmed().isEmpty()) Fail(u"Cannot open the query: its command text is empty."_qs);
    connection_->EnsureConnected();
    WaitCursor wait;
    kind_ = connection_->Kind();
    QSqlDatabase db = connection_->Database();

    auto cursor = std::make_unique<QSqlQuery>(db);
    cursor->setForwardOnly(true);
    StatementInfo info;
    const auto no_result_set = [] {
        Fail(
            u"Cannot open a command that returns no result set. Use Execute or ExecSQL for "
            "it."_qs);
    };
    if (kind_ == DriverKind::Postgres) {
        // Exact NUMERIC values arrive as text.
        cursor->setNumericalPrecisionPolicy(QSql::HighPrecision);
        info = DescribePostgres(db, sql_);
        if (info.fields.empty()) no_result_set();
        if (!cursor->exec(sql_)) Fail(ErrorText(cursor->lastError()));
    } else {
        if (kind_ == DriverKind::Odbc) cursor->setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!cursor->prepare(sql_)) Fail(ErrorText(cursor->lastError()));
        info = DescribePrepared(kind_, db, *cursor);
        if (info.fields.empty()) no_result_set();
        if (!cursor->exec()) Fail(ErrorText(cursor->lastError()));
    }

    // The first rows are read before the model changes: a failure leaves the query closed.
    FetchOutcome first = FetchBlock(*cursor, info.fields, kRowsetSize);
    if (!first.error.isEmpty()) {
        cursor->finish();
        Fail(first.error);
    }
    if (first.ended) cursor->finish();

    beginResetModel();
    cursor_ = first.ended ? nullptr : std::move(cursor);
    fields_ = info.fields;
    store_.Reset(FieldCount());
    store_.Append(std::move(first.block));
    incomplete_ = false;
    incomplete_reason_.clear();
    ClearPending();
    InferTypes();
    FindKey(info);
    active_ = true;
    endResetModel();
}

void Query::Close() {
    if (!active_ && !cursor_) return;
    beginResetModel();
    if (cursor_ && kind_ == DriverKind::Postgres && connection_->Connected())
        CancelPostgresQuery(connection_->Database());
    cursor_.reset();
    store_.Reset(0);
    fields_.clear();
    incomplete_ = false;
    incomplete_reason_.clear();
    ClearPending();
    read_only_reason_.clear();
    table_sql_.clear();
    key_fields_.clear();
    active_ = false;
    endResetModel();
}

void Query::EndCursor() {
    // Finishing frees what the server or the file keeps for the result (SQLite's read lock,
    // Firebird's transaction).
    if (cursor_) cursor_->finish();
    cursor_.reset();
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
    if (outcome.ended) cursor_.reset();
    if (!outcome.error.isEmpty()) {
        incomplete_ = true;
        incomplete_reason_ = outcome.error;
        Fail(outcome.error);
    }
    return added;
}

void Query::CheckComplete() const {
    if (!incomplete_) return;
    Fail(
        u"The result is incomplete: fetching its rows failed, so only the first %L1 records "
        "are here. %2 Execute the statement again to get the whole result."_qs.arg(RecordCount())
            .arg(incomplete_reason_));
}

qsizetype Query::FetchRows(qsizetype count) {
    if (!active_ || !cursor_ || count <= 0) return 0;
    WaitCursor wait;
    return TakeBlock(ReadBlock(count));
}

bool Query::FetchAll(qsizetype limit, const std::function<bool(qsizetype)>& progress) {
    // Big blocks keep the model's bookkeeping out of the way of a long fetch; smaller ones
    // where someone watches the progress. The rows arrive in the same order either way.
    const qsizetype block = progress ? kBulkRows / 4 : kBulkRows;
    while (active_ && cursor_ && RecordCount() <= limit) {
        const qsizetype room = limit - RecordCount();
        FetchRows(room >= block ? block : room + 1);
        if (progress && cursor_ && !progress(RecordCount())) return false;
    }
    return true;
}

QSqlDatabase Query::WriteDatabase() {
    if ((kind_ == DriverKind::Odbc || kind_ == DriverKind::Sqlite) && cursor_) {
        // Where the write shares the result's connection, the rest of the result is fetched
        // before the first write: SQLite would hand a row written now out again among the rows
        // still to come, and ODBC drivers either refuse a second statement while a result is
        // open (SQL Server) or drop the open result when a transaction ends (SQLite's).
        // Firebird reads in a snapshot of its own and PostgreSQL writes on its own connection.
        FetchAll(std::numeric_limits<qsizetype>::max());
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
            switch (v.typeId()) {
                case QMetaType::LongLong:
                case QMetaType::Int:
                    f.type = ftLargeint;
                    break;
                case QMetaType::Double:
                    f.type = ftFloat;
                    break;
                case QMetaType::QByteArray:
                    f.type = ftBlob;
                    break;
                case QMetaType::Bool:
                    f.type = ftBoolean;
                    break;
                default:
                    f.type = ftWideString;
                    break;
            }
            break;
        }
    }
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
    return !parent.isValid() && active_ && cursor_;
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
