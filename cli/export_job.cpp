#include "cli/export_job.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>

#include "cli/progress.h"
#include "cli/safe_message.h"
#include "cli/signal_aware_read.h"
#include "cli/signal_watch.h"
#include "config/ini_file.h"
#include "db/connection.h"
#include "db/cursor_grid.h"
#include "db/db_cancel.h"
#include "db/db_thread.h"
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

ExportJob::ExportJob(const Options& options, QString definitions_path)
    : options_(options), definitions_path_(std::move(definitions_path)) {}

void ExportJob::ReadDefinition(const SignalWatch& watch) {
    // Read here, not by the reader, which takes a missing or unreadable file for an empty one
    // and would wait on a FIFO where no signal reaches it.
    ReadResult r = ReadWhole(definitions_path_, watch);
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
    definition_ = ini.ReadSectionValues(options_.connection);
}

ExportSummary ExportJob::Run(const QString& sql, SignalWatch& watch, Progress& progress) {
    const auto check_cancel = [&watch] {
        if (const int s = watch.Caught()) throw Cancelled(s);
    };
    ReadDefinition(watch);
    check_cancel();

    Connection connection;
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

    ExportSummary summary;
    // What the export leaves behind (a partial file removed) is done once the work ended, also
    // when its waiting was given up after a signal: the work then ends soon, its connection cut.
    auto finished = std::make_shared<Finished>();
    // Qt SQL connections serve only the thread that opened them: the connection's own.
    try {
        connection.RunOnDatabaseThread(u"Exporting"_qs, [&, finished](Operation& op) {
            struct Done {
                std::shared_ptr<Finished> f;
                ~Done() { f->Set(); }
            } done{finished};
            RunExport(sql, connection, op, check_cancel, progress, summary);
            finished->completed = true;
        });
    } catch (const SilentAbort&) {
        const bool ended = finished->WaitFor(std::chrono::milliseconds(kCleanupWaitMs));
        // A signal that came once the workbook was in place changes nothing: it was written.
        if (!ended || !finished->completed)
            throw Cancelled(watch.Caught() ? watch.Caught() : SIGTERM, !ended);
    }
    progress.Clear();
    summary.bytes = QFileInfo(options_.out).size();
    return summary;
}

void ExportJob::RunExport(const QString& sql, Connection& connection, Operation& op,
                          const std::function<void()>& check_cancel, Progress& progress,
                          ExportSummary& summary) {
    {
        CursorGrid grid(&connection);
        grid.SetPreparedHook([&op](const QSqlDatabase& db, const QSqlQuery& query) {
            op.SetCanceller(StatementCanceller::For(db, &query));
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
        // The canceller goes before the cursor and the connection it refers to.
        op.SetCanceller({});
    }
}

}  // namespace qs::cli
