// SPDX-License-Identifier: Apache-2.0
#include "cli/export_job.h"

#include <unistd.h>

#include <QFile>
#include <QSet>
#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/password_source.h"
#include "cli/progress.h"
#include "cli/safe_message.h"
#include "cli/secret_memory.h"
#include "cli/signal_aware_read.h"
#include "cli/signal_watch.h"
#include "cli/sql_input.h"
#include "cli/stdout_stream.h"
#include "config/ini_file.h"
#include "db/connection.h"
#include "db/credentials.h"
#include "db/cursor_grid.h"
#include "db/db_cancel.h"
#include "db/db_thread.h"
#include "db/server_notices.h"
#include "db/statement_params.h"
#include "export/os/wait_interrupt.h"
#include "xlsx/grid_export_as_xlsx.h"

namespace qs::cli {

namespace {

// Messages quote names from the definitions file and the command line: escaped before they
// become an exception's text, where a NUL would end them.
[[noreturn]] void Fail(const QString& message) {
    throw Error(Printable(message).toStdString());
}

// How long a cancelled export whose connection was cut is given to remove its partial file.
constexpr int kCleanupWaitMs = 1000;

// Set once the export's work on the database thread has ended, whichever way.
class Finished {
  public:
    // The workbook was written and put in place.
    std::atomic<bool> completed{false};

    void Set() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return done_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

// What the export's work on the database thread uses of this call. A work whose waiting was
// given up and that does not end then keeps using it while the program ends: it is never freed
// in that case, as no unwinding may pull it away under the work (see Cancelled::WorkStuck).
struct ExportWork {
    Connection connection;
    QStringList statements;
    std::unique_ptr<ForwardStream> pipe;
    ExportSummary summary;
};

// A definitions file is a few kilobytes; thousands of sections still fit many times over.
constexpr qsizetype kMaxDefinitionsBytes = qsizetype{16} << 20;

// Enough names to spot a slip of the keyboard; a file with thousands of sections gets a count.
constexpr qsizetype kSectionsListed = 20;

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

ExportJob::ExportJob(const Options& options, QString definitions_path, bool to_stdout)
    : options_(options), definitions_path_(std::move(definitions_path)), to_stdout_(to_stdout) {}

void ExportJob::ReadDefinition(const SignalWatch& watch) {
    // Read here, not by the reader, which takes a missing or unreadable file for an empty one
    // and would wait on a FIFO where no signal reaches it.
    ReadResult r = ReadWhole(definitions_path_, watch, kMaxDefinitionsBytes);
    if (r.missing)
        Fail(u"The connection definitions file %1 does not exist."_qs.arg(definitions_path_));
    if (!r.error.isEmpty())
        Fail(u"The connection definitions file %1 cannot be read: %2"_qs.arg(definitions_path_,
                                                                             r.error));

    const IniFile ini(definitions_path_, std::move(r.bytes));
    const QStringList sections = ini.ReadSections();
    bool found = false;
    for (const QString& s : sections)
        if (s.compare(options_.connection, Qt::CaseInsensitive) == 0) found = true;
    if (!found) {
        QString message = u"There is no connection named \"%1\" in %2."_qs.arg(options_.connection,
                                                                               definitions_path_);
        message += sections.isEmpty()
                       ? u" The file defines no connections."_qs
                       : u" It defines: "_qs + CappedList(sections, kSectionsListed) + u'.';
        Fail(message);
    }
    for (const QString& sec : sections)
        if (sec.compare(options_.connection, Qt::CaseInsensitive) == 0) section_ = sec;
    definition_ = ini.ReadSectionValues(options_.connection);
}

void ExportJob::CheckParams(const QStringList& statements) const {
    const DriverKind kind = DriverKindOf(ParamValue(definition_, u"DriverID"_qs));
    // Sets, not lists: tens of thousands of parameters are checked in linear time.
    QSet<QString> given;
    for (const StatementParam& p : options_.params) given.insert(p.name);
    QSet<QString> used;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QStringList names = PlaceholderNames(statements[i], kind);
        // Past the database's limit the statement could not run: said before connecting.
        CheckParamCount(statements[i], kind, u"Statement %1"_qs.arg(i + 1));
        for (const QString& name : names) {
            if (!given.contains(name))
                Fail(u"Statement %1 uses the parameter :%2, but no --param %2=VALUE was given."_qs
                         .arg(i + 1)
                         .arg(name));
            used.insert(name);
        }
        // SQLite's own markers ("?", "@x") are refused here too, before connecting.
        if (kind == DriverKind::Sqlite && !names.isEmpty())
            NumberedStatement(statements[i], kind, options_.params);
    }
    for (const StatementParam& p : options_.params)
        if (!used.contains(p.name))
            Fail(u"--param %1 is given, but no statement uses :%1."_qs.arg(p.name));
}

ExportSummary ExportJob::Run(SignalWatch& watch, Progress& progress) {
    const auto check_cancel = [&watch] {
        if (const int s = watch.Caught()) throw Cancelled(s);
    };
    ReadDefinition(watch);
    QStringList statements;
    for (const Statement& s : options_.statements) statements << ReadStatement(s, watch);
    CheckParams(statements);
    if (NeedsPassword(definition_)) {
        bool stdin_is_statement = false;
        for (const Statement& s : options_.statements) stdin_is_statement |= s.sql_file == u"-";
        // Before any source is read: a prompt's line or a keyring's answer is a copy too.
        KeepOutOfCoreDumps();
        QString password = FindPassword(section_, PasswordTarget(definition_),
                                        options_.password_env, stdin_is_statement, watch);
        definition_ = WithPassword(definition_, password);
        Wipe(password);
    }
    if (HoldsPassword(definition_)) KeepOutOfCoreDumps();
    check_cancel();

    auto work = std::make_unique<ExportWork>();
    work->statements = std::move(statements);
    Connection& connection = work->connection;
    // A signal cancels the database work the way Cancel does in the window: the client
    // library's cancel on a helper thread, and the connection cut when that goes unanswered.
    // The wait for that work runs an event loop, which watches the signal descriptor.
    std::optional<QSocketNotifier> signalled;
    if (watch.WakeFd() >= 0) {
        signalled.emplace(watch.WakeFd(), QSocketNotifier::Read);
        QObject::connect(&*signalled, &QSocketNotifier::activated, &*signalled, [&] {
            signalled->setEnabled(false);
            connection.Thread().CancelCurrent();
        });
    }
    connection.SetParams(definition_);
    progress.Running();
    connection.SetConnected(true);
    check_cancel();

    if (to_stdout_) work->pipe = std::make_unique<ForwardStream>(STDOUT_FILENO);
    // What the export leaves behind (a partial file removed) is done once the work ended, also
    // when its waiting was given up after a signal: the work then ends soon, its connection cut.
    auto finished = std::make_shared<Finished>();
    // The file's own waits (a pipe's reader, another writer's lock) end on the signal too.
    const os::WaitInterrupt interrupt(watch.WakeFd(), check_cancel);
    // Qt SQL connections serve only the thread that opened them: the connection's own.
    try {
        // Nothing of this frame is borrowed: it is gone when the work outlives the waiting.
        connection.RunOnDatabaseThread(u"Exporting"_qs, [this, w = work.get(), check_cancel,
                                                         &progress, finished](Operation& op) {
            struct Done {
                std::shared_ptr<Finished> f;
                ~Done() { f->Set(); }
            } done{finished};
            RunExport(w->statements, w->connection, op, check_cancel, progress, w->pipe.get(),
                      w->summary);
            finished->completed = true;
        });
    } catch (const SilentAbort&) {
        const bool ended = finished->WaitFor(std::chrono::milliseconds(kCleanupWaitMs));
        // Still running on what work holds, which must outlive this call: the program ends
        // without freeing it.
        if (!ended) (void)work.release();
        // A signal that came once the workbook was in place changes nothing: it was written.
        if (!ended || !finished->completed)
            throw Cancelled(watch.Caught() ? watch.Caught() : SIGTERM, !ended);
    }
    progress.Clear();
    ExportSummary summary = std::move(work->summary);
    if (work->pipe) {
        work->pipe->Flush();
        work->pipe->TruncateFileHere();
        summary.bytes = static_cast<std::int64_t>(work->pipe->Position());
    }
    return summary;
}

void ExportJob::RunExport(const QStringList& statements, Connection& connection, Operation& op,
                          const std::function<void()>& check_cancel, Progress& progress,
                          ForwardStream* pipe, ExportSummary& summary) {
    // Notices come while statements run on this thread; what libpq prints of a connection cut
    // after a cancel comes the same way.
    RouteServerNotices(connection.Database(),
                       options_.quiet ? &DropServerNotice : &PrintServerNotice, nullptr);
    CancellableXlsx writer(check_cancel);
    writer.SetTypedCells(options_.typed);
    writer.SetSheetLook({options_.freeze_header, options_.autofilter});
    if (pipe)
        writer.BeginWorkbookStream(*pipe);
    else
        writer.BeginWorkbook(QFile::encodeName(options_.out).toStdString());
    for (std::size_t i = 0; i < options_.statements.size(); ++i) {
        CursorGrid grid(&connection);
        // The canceller goes before the cursor it refers to, however the statement ends.
        struct CancellerReset {
            Operation& op;
            ~CancellerReset() { op.SetCanceller({}); }
        } reset{op};
        grid.SetPreparedHook([&op](const QSqlDatabase& db, const QSqlQuery* query) {
            op.SetCanceller(StatementCanceller::For(db, query));
        });
        const std::int64_t before = summary.rows;
        grid.SetRecordHook([&](std::int64_t records) {
            check_cancel();
            progress.Records(before + records);
        });
        grid.Open(statements[static_cast<qsizetype>(i)], options_.params);
        check_cancel();

        writer.SetGrid(&grid);
        writer.SetSheetName(options_.statements[i].sheet.toStdString());
        writer.AppendResult();
        summary.rows += grid.RecordsRead();
        summary.truncated_cells += writer.TruncatedCells();
        summary.replaced_chars += writer.ReplacedCharacters();
    }
    check_cancel();
    // Once the workbook is in place the export has succeeded: a signal from here on changes
    // nothing, so there is no check after this.
    writer.EndWorkbook();
    // Counted as written: a pipe or a device given as the target has no size to look up.
    if (!pipe) summary.bytes = static_cast<std::int64_t>(writer.WorkbookBytes());
    for (const SheetEntry& sheet : writer.Sheets())
        summary.sheet_rows.push_back({QString::fromStdString(sheet.name), sheet.records});
    summary.sheets = static_cast<int>(writer.Sheets().size());
}

}  // namespace qs::cli
