#include "app/export_command.h"

#include <QWidget>
#include <limits>

#include "app/export_progress.h"
#include "db/db_thread.h"
#include "db/query.h"
#include "export/grid_export.h"
#include "widgets/grid_adapter.h"
#include "xlsx/grid_export_as_xlsx.h"

namespace qs {

ExportCommand::ExportCommand(QWidget* window, WindowServices& services, Query& query,
                             GridAdapter& grid, DbThread& thread)
    : window_(window), services_(services), query_(query), grid_(grid), thread_(thread) {}

QString ExportCommand::SavedQuestion(const QString& file_name, std::int64_t truncated_cells) {
    QString cut;
    if (truncated_cells > 0)
        cut = QStringLiteral(
                  "%L1 cells held more text than a worksheet cell takes and were cut "
                  "to 32,767 characters.")
                  .arg(truncated_cells) +
              QChar(u'\r');
    return QStringLiteral("File is saved.") + QChar(u'\r') + cut +
           QStringLiteral("Do you want to open file \"") + file_name + QStringLiteral("\" ?");
}

void ExportCommand::Run() {
    save_dialog_.filter = QStringLiteral("Xlsx file (*.xlsx)");
    save_dialog_.default_ext = QStringLiteral("xlsx");
    if (!services_.ExecuteSaveDialog(window_, save_dialog_)) return;
    const QString file_name = save_dialog_.file_name;
    FetchRestForExport();
    ExportProgress progress(window_, grid_, thread_.ShowProgressAfter());
    GridExportAsXlsx writer;
    writer.SetGrid(&progress);
    writer.ExportToFile(file_name.toStdString(), true);
    if (services_.Confirm(window_, SavedQuestion(file_name, writer.TruncatedCells())))
        services_.OpenDocument(file_name);
}

void ExportCommand::FetchRestForExport() {
    if (!query_.Active()) return;
    CheckFitsWorksheet(0, query_.FieldCount());
    // Every record goes into the file (a result longer than a worksheet continues on further
    // sheets), so the whole rest of the result is fetched first.
    if (!query_.AllFetched()) {
        bool cancelled = false;
        try {
            cancelled = !query_.FetchAll(std::numeric_limits<qsizetype>::max());
        } catch (const Error&) {
            // A fetch that broke off leaves an incomplete result: say that, with the reason.
            if (!query_.Incomplete()) throw;
        }
        // Cancelled: silent, also when the cancel had to cut the connection (the status line
        // says so).
        if (cancelled) throw SilentAbort();
    }
    query_.CheckComplete();
    CheckFitsWorksheet(query_.RecordCount(), query_.FieldCount());
}

}  // namespace qs
