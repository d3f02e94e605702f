// SPDX-License-Identifier: Apache-2.0
#include "db/row_writer.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QTime>
#include <cstdlib>

#include "db/db_cancel.h"
#include "db/db_error.h"
#include "db/db_thread.h"
#include "db/row_changed.h"
#include "export/types.h"

namespace qs {

namespace {

QString TimeText(const QTime& t) {
    return t.toString(t.msec() ? u"HH:mm:ss.zzz"_qs : u"HH:mm:ss"_qs);
}

// Whether a column's value as the grid holds it can be compared exactly with the stored one, so
// that a write can check that nobody changed the row since it was read. Floating point, memo
// and binary values cannot; nor can times and timestamps, which the drivers hand over to the
// millisecond while the databases keep finer fractions; nor SQLite's decimals, which it stores
// as floating point.
bool Comparable(DriverKind kind, const FieldDef& f) {
    if (f.base_column_sql.isEmpty() || f.type == ftUnknown) return false;
    if (IsFloatType(f.type) || f.IsBlobLike()) return false;
    if (f.type == ftTime || f.type == ftDateTime || f.type == ftTimeStamp) return false;
    if (kind == DriverKind::Sqlite && IsDecimalType(f.type)) return false;
    return true;
}

// The condition that the column still holds the value read: "IS NULL" needs no parameter, so
// no driver has to guess a NULL parameter's type. PostgreSQL compares text kinds as text, which
// also serves types that have no equality operator of their own (json, xml, point).
QString ReadValueCondition(DriverKind kind, const FieldDef& f, bool is_null) {
    if (is_null) return f.base_column_sql + u" IS NULL"_qs;
    if (kind == DriverKind::Postgres && IsStringType(f.type))
        return u"CAST("_qs + f.base_column_sql + u" AS text) = ?"_qs;
    return f.base_column_sql + u" = ?"_qs;
}

const QString kRowChanged =
    u"The row was changed or deleted by another user since it was read, so the change was not "
    "saved. Run the statement again to see the row as it is now."_qs;

}  // namespace

RowWriter::RowWriter(Connection* connection, const std::vector<FieldDef>& fields,
                     std::function<QSqlDatabase()> write_database)
    : connection_(connection), fields_(fields), write_database_(std::move(write_database)) {}

void RowWriter::Reset(DriverKind kind, const StatementInfo& info) {
    kind_ = kind;
    read_only_reason_.clear();
    key_fields_.clear();
    table_sql_.clear();
    if (info.tables.empty()) {
        read_only_reason_ =
            u"This result is read-only: none of its columns comes straight from a table."_qs;
        return;
    }
    if (info.tables.size() > 1) {
        QStringList names;
        for (const TableInfo& t : info.tables) names << t.name;
        read_only_reason_ =
            u"This result is read-only: it is built from several tables (%1)."_qs.arg(
                names.join(u", "_qs));
        return;
    }
    const TableInfo& table = info.tables.front();
    table_sql_ = table.sql_name;
    bool complete = !table.primary_key.isEmpty();
    for (const QString& key : table.primary_key) {
        int found = -1;
        for (std::size_t i = 0; i < fields_.size() && found < 0; ++i)
            if (info.field_table[i] == 0 &&
                fields_[i].base_column.compare(key, Qt::CaseInsensitive) == 0)
                found = static_cast<int>(i);
        if (found < 0) {
            complete = false;
            break;
        }
        key_fields_.push_back(found);
    }
    if (complete) return;
    key_fields_.clear();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].is_row_id) {
            key_fields_.push_back(static_cast<int>(i));
            return;
        }
    }
    if (table.primary_key.isEmpty())
        read_only_reason_ =
            u"This result is read-only: the table %1 has no primary key."_qs.arg(table.name);
    else
        read_only_reason_ =
            u"This result is read-only: the primary key of %1 (%2) is not among its columns."_qs
                .arg(table.name, table.primary_key.join(u", "_qs));
}

void RowWriter::Clear() {
    read_only_reason_.clear();
    table_sql_.clear();
    key_fields_.clear();
}

QString RowWriter::ColumnReadOnlyReason(int column) const {
    if (!read_only_reason_.isEmpty()) return read_only_reason_;
    const FieldDef& f = Field(column);
    if (f.base_column.isEmpty())
        return u"The field \"%1\" cannot be modified: it is not a column of the table."_qs.arg(
            f.name);
    if (f.is_row_id)
        return u"The field \"%1\" cannot be modified: it is the row's identity."_qs.arg(f.name);
    if (f.IsBlobLike() && !f.IsText())
        return u"The field \"%1\" cannot be modified here: it holds binary data."_qs.arg(f.name);
    if (f.type == ftUnknown)
        return u"The field \"%1\" cannot be modified: its type is not supported."_qs.arg(f.name);
    // Two result columns showing one table column: only the first takes edits, so that one
    // write never carries two values for the same column.
    for (int c = 0; c < column; ++c)
        if (Field(c).base_column_sql == f.base_column_sql)
            return u"The field \"%1\" cannot be modified here: it shows the same table column as "
                   "\"%2\"; change it there."_qs.arg(f.name, Field(c).name);
    return {};
}

bool RowWriter::KeyKnown(const QList<QVariant>& values) const {
    bool keyed = true;
    for (int k : key_fields_) keyed = keyed && !values[k].isNull();
    return keyed;
}

void RowWriter::Update(const QList<QVariant>& values, const QList<QVariant>& original,
                       const QList<bool>& changed) {
    QStringList sets, where;
    QList<QVariant> binds;
    QStringList done;
    for (int c = 0; c < FieldCount(); ++c) {
        if (!changed[c]) continue;
        const FieldDef& f = Field(c);
        if (done.contains(f.base_column_sql)) continue;
        done << f.base_column_sql;
        sets << f.base_column_sql + u" = ?"_qs;
        binds << BindValue(f, values[c]);
    }
    QStringList keys;
    for (int k : key_fields_) {
        const FieldDef& f = Field(k);
        if (original[k].isNull())
            FailWith(
                u"The row cannot be found again: its key field \"%1\" is empty."_qs.arg(f.name));
        where << f.base_column_sql + u" = ?"_qs;
        binds << BindValue(f, original[k]);
        keys << f.base_column_sql;
    }
    // The changed columns must still hold what the grid read: a change another user made since
    // is not overwritten.
    for (int c = 0; c < FieldCount(); ++c) {
        const FieldDef& f = Field(c);
        if (!changed[c] || !Comparable(kind_, f) || keys.contains(f.base_column_sql)) continue;
        keys << f.base_column_sql;
        where << ReadValueCondition(kind_, f, original[c].isNull());
        if (!original[c].isNull()) binds << BindValue(f, original[c]);
    }
    RunWrite(u"UPDATE "_qs + table_sql_ + u" SET "_qs + sets.join(u", "_qs) + u" WHERE "_qs +
                 where.join(u" AND "_qs),
             binds, 0);
}

std::vector<std::pair<int, QVariant>> RowWriter::Insert(const QList<QVariant>& values,
                                                        const QList<bool>& changed) {
    QStringList columns, marks, done;
    QList<QVariant> binds;
    for (int c = 0; c < FieldCount(); ++c) {
        if (!changed[c]) continue;
        const FieldDef& f = Field(c);
        if (done.contains(f.base_column_sql)) continue;
        done << f.base_column_sql;
        columns << f.base_column_sql;
        marks << u"?"_qs;
        binds << BindValue(f, values[c]);
    }
    QString sql = u"INSERT INTO "_qs + table_sql_ + u" ("_qs + columns.join(u", "_qs) +
                  u") VALUES ("_qs + marks.join(u", "_qs) + u')';
    // Values the database fills in (keys from sequences, defaults) come back where the
    // database can say so; ODBC has no common form for it.
    std::vector<int> returned;
    QStringList returning, returning_done;
    if (kind_ != DriverKind::Odbc) {
        for (int c = 0; c < FieldCount(); ++c) {
            const FieldDef& f = Field(c);
            if (f.base_column_sql.isEmpty()) continue;
            returned.push_back(c);
            returning << f.base_column_sql;
        }
        if (!returning.isEmpty()) sql += u" RETURNING "_qs + returning.join(u", "_qs);
    }
    const QList<QVariant> got = RunWrite(sql, binds, static_cast<int>(returned.size()));
    std::vector<std::pair<int, QVariant>> filled;
    for (std::size_t i = 0; i < returned.size() && i < static_cast<std::size_t>(got.size()); ++i)
        filled.emplace_back(returned[i],
                            NormalizeValue(Field(returned[i]), got[static_cast<qsizetype>(i)]));
    return filled;
}

void RowWriter::Delete(const QList<QVariant>& read) {
    QStringList where, done;
    QList<QVariant> binds;
    for (int k : key_fields_) {
        where << Field(k).base_column_sql + u" = ?"_qs;
        binds << BindValue(Field(k), read[k]);
        done << Field(k).base_column_sql;
    }
    for (int c = 0; c < FieldCount(); ++c) {
        const FieldDef& f = Field(c);
        if (!Comparable(kind_, f) || done.contains(f.base_column_sql)) continue;
        done << f.base_column_sql;
        where << ReadValueCondition(kind_, f, read[c].isNull());
        if (!read[c].isNull()) binds << BindValue(f, read[c]);
    }
    RunWrite(u"DELETE FROM "_qs + table_sql_ + u" WHERE "_qs + where.join(u" AND "_qs), binds, 0);
}

QVariant RowWriter::BindValue(const FieldDef& field, const QVariant& value) const {
    if (value.isNull()) {
        QMetaType type(QMetaType::QString);
        if (IsIntegerType(field.type))
            type = QMetaType(QMetaType::LongLong);
        else if (IsFloatType(field.type))
            type = QMetaType(QMetaType::Double);
        else if (field.type == ftBoolean)
            type = QMetaType(QMetaType::Bool);
        else if (field.type == ftDate)
            type = QMetaType(QMetaType::QDate);
        else if (field.type == ftTime)
            type = QMetaType(QMetaType::QTime);
        else if (field.type == ftDateTime || field.type == ftTimeStamp)
            type = QMetaType(QMetaType::QDateTime);
        else if (field.IsBlobLike() && !field.IsText())
            type = QMetaType(QMetaType::QByteArray);
        return QVariant(type);
    }
    const bool text_dates = kind_ == DriverKind::Sqlite || kind_ == DriverKind::Postgres;
    switch (value.typeId()) {
        case QMetaType::QDate:
            if (text_dates) return value.toDate().toString(u"yyyy-MM-dd"_qs);
            return value;
        case QMetaType::QTime:
            if (text_dates) return TimeText(value.toTime());
            return value;
        case QMetaType::QDateTime: {
            if (!text_dates) return value;
            const QDateTime dt = value.toDateTime();
            QString text = dt.date().toString(u"yyyy-MM-dd"_qs) + u' ' + TimeText(dt.time());
            if (kind_ == DriverKind::Postgres) {
                // The driver hands "timestamp with time zone" values over in local time; the
                // offset names the instant again. A "timestamp" column ignores it.
                const int offset = dt.offsetFromUtc();
                const int minutes = std::abs(offset) / 60;
                text +=
                    (offset < 0 ? u'-' : u'+') + u"%1:%2"_qs.arg(minutes / 60, 2, 10, QChar(u'0'))
                                                     .arg(minutes % 60, 2, 10, QChar(u'0'));
            }
            return text;
        }
        case QMetaType::Bool:
            if (kind_ == DriverKind::Sqlite)
                return QVariant(static_cast<qlonglong>(value.toBool()));
            return value;
        default:
            return value;
    }
}

QList<QVariant> RowWriter::RunWrite(const QString& sql, const QList<QVariant>& binds,
                                    int returning_columns) {
    const auto busy = connection_->Thread().ShowBusy();
    QSqlDatabase db = write_database_();
    // The write runs on the database thread, like every other use of the connection; a write
    // that waits (a row locked by another session) shows progress and can be cancelled. What it
    // returns is shared with that thread, which may outlive this call when the waiting is given
    // up.
    auto returned = std::make_shared<QList<QVariant>>();
    connection_->RunOnDatabaseThread(u"Saving the change..."_qs, [db, sql, binds, returning_columns,
                                                                  returned](Operation& op) mutable {
        const bool transaction =
            db.driver()->hasFeature(QSqlDriver::Transactions) && db.transaction();
        QString failure;
        bool row_changed = false;
        // The statement outlives the rollback: PostgreSQL cannot free a prepared statement
        // inside a failed transaction.
        QSqlQuery q(db);
        {
            if (!q.prepare(sql)) {
                failure = ErrorText(q.lastError());
            } else {
                op.SetCanceller(StatementCanceller::For(db, &q));
                for (const QVariant& v : binds) q.addBindValue(v);
                if (!q.exec()) {
                    failure = ErrorText(q.lastError());
                } else if (returning_columns > 0) {
                    if (!q.next()) {
                        failure = u"The new row was not stored."_qs;
                    } else {
                        for (int i = 0; i < returning_columns; ++i) *returned << q.value(i);
                        if (q.next())
                            failure =
                                u"The change was not saved: it would have added more than "
                                "one row."_qs;
                    }
                } else {
                    const int affected = q.numRowsAffected();
                    if (affected == 0) {
                        row_changed = true;
                        failure = kRowChanged;
                    } else if (affected > 1)
                        failure =
                            u"The change was not saved: it would have touched %1 rows "
                            "instead of one."_qs.arg(affected);
                }
            }
        }
        op.SetCanceller({});
        q.finish();
        if (!failure.isEmpty()) {
            if (transaction) db.rollback();
            if (row_changed) throw RowChangedError(failure.toStdString());
            FailWith(failure);
        }
        if (transaction && !db.commit()) {
            const QString text = ErrorText(db.lastError());
            db.rollback();
            FailWith(text);
        }
    });
    return *returned;
}

}  // namespace qs
