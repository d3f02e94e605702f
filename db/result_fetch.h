// SPDX-License-Identifier: Apache-2.0
// Reading the rows of an open statement into a block of the result store. The function touches
// only the statement and the block it returns (no model, no widgets), so it can run on whichever
// thread uses the statement's connection, while the result read so far is shown elsewhere.
#pragma once

#include <QSqlQuery>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "db/connection.h"
#include "result/field_def.h"
#include "result/result_store.h"

namespace qs {

struct FetchOutcome {
    explicit FetchOutcome(int columns = 0) : block(columns) {}
    StoreBlock block;
    bool ended = false;      // the statement has no further rows (or reading them failed)
    bool cancelled = false;  // stopped by the cancel flag before max_rows and before the end
    QString error;           // the database's message when reading failed; the rows before stay
};

// Reads up to max_rows rows from cursor, a forward-only statement whose result has the given
// fields, converting each value to its stored form. Between small batches of rows it adds the
// rows read to *progress and stops when *cancel is set; both may be null. With max_text_bytes,
// it also stops after the row that brings the block's texts and binary values to that many
// bytes. Never throws for a database error: the outcome carries it.
FetchOutcome FetchBlock(QSqlQuery& cursor, const std::vector<FieldDef>& fields, qsizetype max_rows,
                        const std::atomic<bool>* cancel = nullptr,
                        std::atomic<qint64>* progress = nullptr, std::size_t max_text_bytes = 0);

// The same into out, whose block (made for these fields) is emptied first but keeps its room: a
// reader that walks one block at a time then reuses the same memory. between, when set, is
// called between small batches with the rows read so far, on this thread (it may throw to stop).
void FetchBlockInto(FetchOutcome& out, QSqlQuery& cursor, const std::vector<FieldDef>& fields,
                    qsizetype max_rows, std::size_t max_text_bytes = 0,
                    const std::function<void(qsizetype)>& between = {});

// A forward-only query on db for reading a statement's rows: for ODBC one that runs on the ODBC
// API directly (odbc_result.h), for the other drivers Qt's own.
std::unique_ptr<QSqlQuery> NewCursorQuery(DriverKind kind, const QSqlDatabase& db);

// Whether cursor, prepared, holds a query that its driver describes only once it runs (an
// ODBC driver that parses at execution): it is then described after it runs.
bool DescribedWhenRun(const QSqlQuery& cursor);

// The rows of a statement that runs past Qt's SQL layer, its parameters bound by the client
// library itself (Qt's layer rewrites placeholders in the statement's text).
class DirectRows {
  public:
    virtual ~DirectRows() = default;
    // The next row: 1 read, 0 no further rows, -1 failed (error holds the database's message).
    virtual int Next(QString& error) = 0;
    // Appends the current row's value of each column to block.
    virtual void AppendRow(StoreBlock& block, const std::vector<FieldDef>& fields) = 0;
    // After AppendRow: whether the row could not be read whole (error then says why); its
    // values are then dropped and the reading ends.
    virtual bool RowFailed(QString& error) {
        (void)error;
        return false;
    }
    // Ends the statement, also before its last row, and frees what it holds.
    virtual void Finish() = 0;
};

// FetchBlockInto for such rows.
void FetchBlockInto(FetchOutcome& out, DirectRows& rows, const std::vector<FieldDef>& fields,
                    qsizetype max_rows, std::size_t max_text_bytes = 0,
                    const std::function<void(qsizetype)>& between = {});

// One fetched value in its stored form, appended to column: what NormalizeValue gives, without
// building the intermediate values for the common kinds.
void AppendFetched(StoreColumn& column, const FieldDef& field, const QVariant& value);

}  // namespace qs
