// SPDX-License-Identifier: Apache-2.0
#include "app/export_command.h"

#include <QFileInfo>
#include <QSettings>
#include <QWidget>
#include <limits>
#include <memory>

#include "app/export_progress.h"
#include "app/export_while_fetching.h"
#include "db/db_error.h"
#include "db/db_thread.h"
#include "db/query.h"
#include "db/streamed_fetch.h"
#include "export/grid_export.h"
#include "widgets/grid_adapter.h"
#include "xlsx/grid_export_as_xlsx.h"

namespace qs {

ExportCommand::ExportCommand(QWidget* window, WindowServices& services, Query& query,
                             GridAdapter& grid, DbThread& thread)
    : window_(window), services_(services), query_(&query), grid_(&grid), thread_(thread) {}

void ExportCommand::SetSources(Source current, std::vector<Source> every) {
    query_ = current.query;
    grid_ = current.grid;
    every_ = std::move(every);
    if (every_.size() < 2) every_.clear();
}

QString ExportCommand::SavedQuestion(const QString& file_name, std::int64_t truncated_cells,
                                     std::int64_t replaced_chars) {
    QString cut;
    if (truncated_cells > 0)
        cut = QStringLiteral(
                  "%L1 cells held more text than a worksheet cell takes and were cut "
                  "to 32,767 characters.")
                  .arg(truncated_cells) +
              QChar(u'\r');
    if (replaced_chars > 0)
        cut += QStringLiteral(
                   "%L1 characters that a worksheet cell cannot hold (invalid UTF-8, control "
                   "characters) were replaced.")
                   .arg(replaced_chars) +
               QChar(u'\r');
    return QStringLiteral("File is saved.") + QChar(u'\r') + cut +
           QStringLiteral("Do you want to open file \"") + file_name + QStringLiteral("\" ?");
}

void ExportCommand::Run() {
    // Nothing whole to export is said before a file name is asked for.
    if (!query_->Active()) FailWith(NoResultText());
    query_->CheckComplete();
    save_dialog_.filter = QStringLiteral("Xlsx file (*.xlsx)");
    save_dialog_.default_ext = QStringLiteral("xlsx");
    const std::unique_ptr<QSettings> settings = services_.Settings();
    save_dialog_.typed_cells = settings->value(kTypedCellsKey, false).toBool();
    // A selection of some rows offers to save those alone.
    std::vector<qsizetype> selected = grid_->SelectedRows();
    const bool some =
        !selected.empty() &&
        (static_cast<qsizetype>(selected.size()) < query_->RecordCount() || !query_->AllFetched());
    save_dialog_.selected_rows_only = some ? std::optional<bool>(false) : std::optional<bool>();
    save_dialog_.selected_rows = some ? static_cast<qsizetype>(selected.size()) : 0;
    save_dialog_.every_result = every_.empty() ? std::optional<bool>() : std::optional<bool>(false);
    save_dialog_.results = static_cast<int>(every_.size());
    if (!services_.ExecuteSaveDialog(window_, save_dialog_)) return;
    const bool only_selected = save_dialog_.selected_rows_only.value_or(false);
    const bool typed = save_dialog_.typed_cells.value_or(false);
    const bool every = save_dialog_.every_result.value_or(false);
    if (every && only_selected) FailWith(SelectedAndEveryText());
    settings->setValue(kTypedCellsKey, typed);
    const QString file_name = save_dialog_.file_name;
    // The window writes on its own thread: a pipe or a device would hold it for as long as
    // the other end likes. Those are the exporter's targets; the window saves files.
    const QFileInfo target(file_name);
    if (target.exists() && !target.isFile()) FailWith(NotAFileText(file_name));
    std::int64_t truncated = 0, replaced = 0;
    if (every) {
        WriteEveryResult(file_name, typed, truncated, replaced);
    } else {
        // The selected rows are all here already. The rest of a whole result is read while
        // the rows here are written; it stops when the write does (the rows read so far stay).
        std::unique_ptr<StreamedFetch> reading;
        std::unique_ptr<FetchingGrid> fetching;
        if (only_selected) {
            CheckFitsWorksheet(static_cast<qsizetype>(selected.size()), query_->FieldCount());
        } else if (query_->Active() && !query_->AllFetched()) {
            CheckFitsWorksheet(0, query_->FieldCount());
            reading = std::make_unique<StreamedFetch>(*query_);
            fetching = std::make_unique<FetchingGrid>(*grid_, *reading);
        } else {
            FetchRestForExport(*query_);
        }
        struct OnlyRows {
            GridAdapter& grid;
            ~OnlyRows() { grid.SetOnlyRows(std::nullopt); }
        } only_rows{*grid_};
        if (only_selected) grid_->SetOnlyRows(std::move(selected));
        // The progress dialog is gone before any message shows.
        ExportProgress progress(window_, fetching ? static_cast<Grid&>(*fetching) : *grid_,
                                thread_.ShowProgressAfter());
        GridExportAsXlsx writer;
        writer.SetTypedCells(typed);
        writer.SetGrid(&progress);
        writer.ExportToFile(file_name.toStdString(), true);
        truncated = writer.TruncatedCells();
        replaced = writer.ReplacedCharacters();
    }
    save_dialog_.saved_folder = QFileInfo(file_name).absolutePath();
    if (services_.Confirm(window_, SavedQuestion(file_name, truncated, replaced)) &&
        !services_.OpenDocument(file_name))
        FailWith(NoProgramText(file_name));
}

QString ExportCommand::NoResultText() {
    return QStringLiteral("There is no result to export. Run a statement first.");
}

QString ExportCommand::NotAFileText(const QString& file_name) {
    return QStringLiteral(
               "\"%1\" is not a file but a folder, a pipe or a device. Choose a file to save "
               "the workbook in.")
        .arg(file_name);
}

QString ExportCommand::NoProgramText(const QString& file_name) {
    return QStringLiteral(
               "No program could open \"%1\". The workbook is saved; open it from its folder "
               "with a spreadsheet program.")
        .arg(file_name);
}

QString ExportCommand::SelectedAndEveryText() {
    return QStringLiteral(
        "Choose either the selected rows or every result of the script for the workbook, not "
        "both.");
}

void ExportCommand::WriteEveryResult(const QString& file_name, bool typed, std::int64_t& truncated,
                                     std::int64_t& replaced) {
    for (const Source& source : every_) {
        source.query->CheckComplete();
        FetchRestForExport(*source.query);
    }
    GridExportAsXlsx writer;
    writer.SetTypedCells(typed);
    // The target is replaced only when the last sheet is written.
    writer.BeginWorkbook(file_name.toStdString());
    for (const Source& source : every_) {
        ExportProgress progress(window_, *source.grid, thread_.ShowProgressAfter());
        writer.SetGrid(&progress);
        // Sheets named as the exporter names those of unnamed statements: "Sheet1", ...
        writer.SetSheetName({});
        writer.AppendResult();
    }
    writer.EndWorkbook();
    truncated = writer.TruncatedCells();
    replaced = writer.ReplacedCharacters();
}

void ExportCommand::FetchRestForExport(Query& query) {
    if (!query.Active()) return;
    CheckFitsWorksheet(0, query.FieldCount());
    // Every record goes into the file (a result longer than a worksheet continues on further
    // sheets), so the whole rest of the result is fetched first.
    if (!query.AllFetched()) {
        bool cancelled = false;
        try {
            cancelled = !query.FetchAll(std::numeric_limits<qsizetype>::max());
        } catch (const Error&) {
            // A fetch that broke off leaves an incomplete result: say that, with the reason.
            if (!query.Incomplete()) throw;
        }
        // Cancelled: silent, also when the cancel had to cut the connection (the status line
        // says so).
        if (cancelled) throw SilentAbort();
    }
    query.CheckComplete();
    CheckFitsWorksheet(query.RecordCount(), query.FieldCount());
}

}  // namespace qs
