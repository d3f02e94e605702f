// SPDX-License-Identifier: Apache-2.0
// A statement's result read forward once, straight into the export walk: the grid, dataset and
// columns of export/grid.h over a forward-only cursor. Rows are read a block at a time in their
// stored form, as the window's result store holds them, and only the current block (and the next,
// while it is read ahead) is held, so a result of any size exports in flat memory at the speed of
// the driver.
#pragma once

#include <QSqlQuery>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/result_fetch.h"
#include "db/row_prefetch.h"
#include "db/statement_info.h"
#include "db/statement_params.h"
#include "export/grid.h"
#include "result/field_def.h"
#include "result/result_store.h"

namespace qs {

class CursorGrid final : public Grid {
  public:
    // Called once the statement is prepared and before it runs, with what a canceller needs
    // (the Qt statement; null where the client library runs it).
    using PreparedHook = std::function<void(const QSqlDatabase&, const QSqlQuery*)>;
    // Called before every attempt to read a record, with the records read so far. It may throw
    // to stop the walk (a cancel).
    using RecordHook = std::function<void(std::int64_t)>;

    explicit CursorGrid(Connection* connection);
    ~CursorGrid() override;
    CursorGrid(const CursorGrid&) = delete;
    CursorGrid& operator=(const CursorGrid&) = delete;

    void SetPreparedHook(PreparedHook hook) { prepared_hook_ = std::move(hook); }
    void SetRecordHook(RecordHook hook) { record_hook_ = std::move(hook); }

    // Connects if needed, describes the statement, runs it and reads its first record, so that
    // the columns are settled before the walk begins. A statement that returns no result set is
    // refused before it runs. Throws qs::Error with the database's message.
    // params are bound to the statement's :name placeholders: by the client library's own
    // binding on PostgreSQL and SQLite, the text sent as written but for PostgreSQL's $n;
    // through Qt's driver elsewhere (see statement_params.h).
    void Open(const QString& sql, const std::vector<StatementParam>& params = {});
    // Ends the result early; a server that is still sending rows is asked to stop.
    void Close();

    // Records read so far; after the walk, the size of the result.
    std::int64_t RecordsRead() const { return records_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const FieldDef& Field(int column) const { return fields_[static_cast<std::size_t>(column)]; }

    // ---- Grid ----
    Dataset* DataSet() override;
    std::uint32_t Options() const override { return kDefaultGridOptions; }
    std::uint32_t OptionsExt() const override { return kDefaultGridOptionsExt; }
    ColumnsList& VisibleColumns() override { return visible_; }
    // Nothing to remember: there is no view, and the cursor cannot go back.
    void SaveBookmark() override {}
    void RestoreBookmark() override {}
    Color GetColor() const override { return clWindow; }
    Color FixedColor() const override { return clBtnFace; }
    const Font& GetFont() const override { return font_; }
    GridLines Lines() const override { return GridLines{}; }

  private:
    class DatasetImpl;
    class FieldImpl;
    class ColumnImpl;

    // Moves to the next record; false at the end of the result. Throws the database's message
    // when the result breaks off.
    bool ReadRecord();
    // Runs the statement through Qt's driver into cursor_, its placeholders in the driver's form.
    void OpenThroughQt(QSqlDatabase& db, const QString& sql,
                       const std::vector<StatementParam>& params, StatementInfo& info);
    // Reads the next block of rows; false when none came. Throws as ReadRecord.
    bool FetchNextBlock();
    void EndCursor();
    NativeCell Cell(int column) const { return fetched_.block.Column(column).Cell(row_); }
    QVariant Value(int column) const { return fetched_.block.Column(column).Value(row_); }

    Connection* connection_;
    // The connection's database as it was opened. Not read from connection_ again: a thread that
    // gave up on this one's work may be dropping the connection meanwhile.
    QSqlDatabase db_;
    DriverKind kind_ = DriverKind::None;
    std::unique_ptr<QSqlQuery> cursor_;
    std::unique_ptr<DirectRows> direct_;  // instead of cursor_ where the client library binds
    std::vector<FieldDef> fields_;
    std::vector<bool> type_open_;  // an untyped column still waiting for its first value
    FetchOutcome fetched_;         // the rows read last; the current record is row_ of its block
    std::size_t row_ = 0;
    QString pending_error_;  // the result broke off after the rows of fetched_
    std::int64_t records_ = 0;
    bool at_end_ = true;
    bool open_ = false;
    // Reads direct_'s next block while the current one is walked; stopped before direct_ ends.
    std::unique_ptr<RowPrefetch> prefetch_;

    std::unique_ptr<DatasetImpl> dataset_;
    std::vector<std::unique_ptr<FieldImpl>> field_objects_;
    std::vector<std::unique_ptr<ColumnImpl>> columns_;
    ColumnsList visible_;
    Font font_;
    PreparedHook prepared_hook_;
    RecordHook record_hook_;
};

}  // namespace qs
