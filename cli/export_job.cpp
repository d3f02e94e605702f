#include "cli/export_job.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>

#include "cli/password_source.h"
#include "cli/progress.h"
#include "cli/signal_watch.h"
#include "cli/sql_input.h"
#include "cli/stdout_stream.h"
#include "config/ini_file.h"
#include "db/connection.h"
#include "db/credentials.h"
#include "db/cursor_grid.h"
#include "db/db_cancel.h"
#include "db/db_thread.h"
#include "db/statement_params.h"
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
    for (const QString& sec : sections)
        if (sec.compare(options_.connection, Qt::CaseInsensitive) == 0) section_ = sec;
    definition_ = ini.ReadSectionValues(options_.connection);
}

void ExportJob::CheckParams(const QStringList& statements) const {
    const DriverKind kind = DriverKindOf(ParamValue(definition_, u"DriverID"_qs));
    QStringList used;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        for (const QString& name : PlaceholderNames(statements[i], kind)) {
            bool given = false;
            for (const StatementParam& p : options_.params) given |= p.name == name;
            if (!given)
                Fail(u"Statement %1 uses the parameter :%2, but no --param %2=VALUE was given."_qs
                         .arg(i + 1)
                         .arg(name));
            used << name;
        }
    }
    for (const StatementParam& p : options_.params)
        if (!used.contains(p.name))
            Fail(u"--param %1 is given, but no statement uses :%1."_qs.arg(p.name));
}

ExportSummary ExportJob::Run(SignalWatch& watch, Progress& progress) {
    const auto check_cancel = [&watch] {
        if (const int s = watch.Caught()) throw Cancelled(s);
    };
    ReadDefinition();
    QStringList statements;
    for (const Statement& s : options_.statements) statements << ReadStatement(s);
    CheckParams(statements);
    if (NeedsPassword(definition_)) {
        bool stdin_is_statement = false;
        for (const Statement& s : options_.statements) stdin_is_statement |= s.sql_file == u"-";
        definition_ = WithPassword(
            definition_, FindPassword(section_, options_.password_env, stdin_is_statement));
    }
    check_cancel();

    Connection connection;
    connection.SetParams(definition_);
    progress.Running();
    connection.SetConnected(true);
    check_cancel();

    ExportSummary summary;
    std::unique_ptr<ForwardStream> pipe;
    if (options_.ToStdout()) pipe = std::make_unique<ForwardStream>(STDOUT_FILENO);
    // Qt SQL connections serve only the thread that opened them: the connection's own.
    connection.RunOnDatabaseThread(u"Exporting"_qs, [&](Operation&) {
        CancellableXlsx writer(check_cancel);
        writer.SetTypedCells(options_.typed);
        writer.SetSheetLook({options_.freeze_header, options_.autofilter});
        if (pipe)
            writer.BeginWorkbookStream(*pipe);
        else
            writer.BeginWorkbook(QFile::encodeName(options_.out).toStdString());
        const DriverKind kind = connection.Kind();
        for (std::size_t i = 0; i < options_.statements.size(); ++i) {
            const BoundStatement bound =
                BindStatement(statements[static_cast<qsizetype>(i)], kind, options_.params);
            CursorGrid grid(&connection);
            ArmedCanceller armed(&watch);  // disarmed before the cursor and connection close
            grid.SetPreparedHook([&watch](const QSqlDatabase& db, const QSqlQuery& query) {
                watch.Arm(StatementCanceller::For(db, &query));
            });
            const std::int64_t before = summary.rows;
            grid.SetRecordHook([&](std::int64_t records) {
                check_cancel();
                progress.Records(before + records);
            });
            grid.Open(bound.sql, bound.values);
            check_cancel();

            writer.SetGrid(&grid);
            writer.SetSheetName(options_.statements[i].sheet.toStdString());
            writer.AppendResult();
            summary.rows += grid.RecordsRead();
            summary.truncated_cells += writer.TruncatedCells();
        }
        check_cancel();
        writer.EndWorkbook();
        check_cancel();
        for (const SheetEntry& sheet : writer.Sheets())
            summary.sheet_rows.push_back({QString::fromStdString(sheet.name), sheet.records});
        summary.sheets = static_cast<int>(writer.Sheets().size());
    });
    progress.Clear();
    if (pipe) {
        pipe->Flush();
        summary.bytes = static_cast<std::int64_t>(pipe->Position());
    } else {
        summary.bytes = QFileInfo(options_.out).size();
    }
    return summary;
}

}  // namespace qs::cli
