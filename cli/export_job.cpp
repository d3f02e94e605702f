#include "cli/export_job.h"

#include <QFile>
#include <QFileInfo>
#include <functional>

#include "cli/progress.h"
#include "cli/signal_watch.h"
#include "config/ini_file.h"
#include "db/connection.h"
#include "db/cursor_grid.h"
#include "db/db_cancel.h"
#include "db/db_thread.h"
#include "xlsx/grid_export_as_xlsx.h"

namespace qs::cli {

namespace {

[[noreturn]] void Fail(const QString& message) {
    throw Error(message.toStdString());
}

// The XLSX writer with one more chance to stop: a signal that comes after the last record but
// before the workbook is completed still leaves the target as it was.
class CancellableXlsx final : public GridExportAsXlsx {
  public:
    explicit CancellableXlsx(std::function<void()> check) : check_(std::move(check)) {}
    void WriteSuffix() override {
        check_();
        GridExportAsXlsx::WriteSuffix();
        check_();
    }

  private:
    std::function<void()> check_;
};

}  // namespace

ExportJob::ExportJob(const Options& options, QString definitions_path)
    : options_(options), definitions_path_(std::move(definitions_path)) {}

void ExportJob::ReadDefinition() {
    // The reader takes a missing or unreadable file for an empty one; say which it is instead.
    const QFileInfo info(definitions_path_);
    if (!info.exists())
        Fail(u"The connection definitions file %1 does not exist."_qs.arg(definitions_path_));
    QFile probe(definitions_path_);
    if (info.isDir() || !probe.open(QIODevice::ReadOnly))
        Fail(u"The connection definitions file %1 cannot be read: %2"_qs.arg(
            definitions_path_, info.isDir() ? u"it is a folder"_qs : probe.errorString()));
    probe.close();

    const IniFile ini(definitions_path_);
    const QStringList sections = ini.ReadSections();
    bool found = false;
    for (const QString& s : sections)
        if (s.compare(options_.connection, Qt::CaseInsensitive) == 0) found = true;
    if (!found) {
        QString message = u"There is no connection named \"%1\" in %2."_qs.arg(options_.connection,
                                                                               definitions_path_);
        message += sections.isEmpty() ? u" The file defines no connections."_qs
                                      : u" It defines: "_qs + sections.join(u", "_qs) + u'.';
        Fail(message);
    }
    definition_ = ini.ReadSectionValues(options_.connection);
}

ExportSummary ExportJob::Run(const QString& sql, SignalWatch& watch, Progress& progress) {
    const auto check_cancel = [&watch] {
        if (const int s = watch.Caught()) throw Cancelled(s);
    };
    ReadDefinition();
    check_cancel();

    Connection connection;
    connection.SetParams(definition_);
    progress.Running();
    connection.SetConnected(true);
    check_cancel();

    ExportSummary summary;
    // Qt SQL connections serve only the thread that opened them: the connection's own.
    connection.RunOnDatabaseThread(u"Exporting"_qs, [&](Operation&) {
        CursorGrid grid(&connection);
        ArmedCanceller armed(&watch);  // disarmed before the cursor and connection close
        grid.SetPreparedHook([&watch](const QSqlDatabase& db, const QSqlQuery& query) {
            watch.Arm(StatementCanceller::For(db, &query));
        });
        grid.SetRecordHook([&](std::int64_t records) {
            check_cancel();
            progress.Records(records);
        });
        grid.Open(sql);
        check_cancel();

        CancellableXlsx writer(check_cancel);
        writer.SetGrid(&grid);
        writer.SetTypedCells(options_.typed);
        writer.ExportToFile(QFile::encodeName(options_.out).toStdString(), true);
        summary.rows = grid.RecordsRead();
        summary.sheets = writer.SheetCount();
        summary.truncated_cells = writer.TruncatedCells();
    });
    progress.Clear();
    summary.bytes = QFileInfo(options_.out).size();
    return summary;
}

}  // namespace qs::cli
