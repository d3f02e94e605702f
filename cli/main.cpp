// SPDX-License-Identifier: Apache-2.0
// querysheet-export: runs statements on a defined connection and writes their whole results to
// the sheets of an XLSX workbook, from scripts and without a window.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "cli/export_job.h"
#include "cli/options.h"
#include "cli/password_source.h"
#include "cli/progress.h"
#include "cli/safe_message.h"
#include "cli/secret_memory.h"
#include "cli/signal_watch.h"
#include "cli/standard_streams.h"
#include "cli/statement_text.h"
#include "cli/stdout_stream.h"
#include "cli/summary.h"
#include "config/local_time_zone.h"
#include "db/db_thread.h"

#ifndef QS_VERSION
#define QS_VERSION "unknown"
#endif
#ifndef QS_CONNECTION_DEFS
#define QS_CONNECTION_DEFS "/etc/osmira/share/FDConnectionDefs.ini"
#endif

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Every message may quote the statement, the definitions file or a server: printed with its
// control characters escaped, so that none reaches the terminal.
void PrintError(const QString& message) {
    std::fprintf(stderr, "querysheet-export: %s\n",
                 qs::Printable(message).toLocal8Bit().constData());
}

// Qt and its drivers print warnings that may quote a server's words; they get the escaping that
// every other message gets. With --quiet only critical ones are printed.
bool quiet_messages = false;
void PrintQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (quiet_messages && type != QtCriticalMsg && type != QtFatalMsg) return;
    PrintError(message);
}

// Database work given up while a client library call hung may still be ending on its thread:
// the exit-time destructors, Qt SQL's list of connections among them, must not run under it.
int Exit(int code) {
    if (qs::DbThread::WaitForGivenUpWork() && !qs::cli::KeyringLeftRunning()) return code;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a file that could take a closed descriptor's number.
    const qs::cli::StandardStreams streams = qs::cli::OpenClosedStandardStreams();
    // A reader that goes away (`| head`) is an error reported like any other, not a silent
    // death: the write then fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    qs::PinLocalTimeZone();
    // Before anything can start a thread: the signals must be blocked in all of them.
    qs::cli::SignalWatch watch;
    QCoreApplication app(argc, argv);
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const QString default_definitions = QStringLiteral(QS_CONNECTION_DEFS);

    // Decoded here rather than by Qt, which would turn bytes that are not UTF-8 into other
    // characters without a word.
    QStringList args;
    QList<qsizetype> not_utf8;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        if (qs::cli::FirstNonUtf8Byte(arg) >= 0) not_utf8 << args.size();
        args << QString::fromUtf8(arg);
    }
    qs::cli::Options options;
    try {
        options = qs::cli::ParseOptions(args, not_utf8);
    } catch (const qs::cli::UsageError& e) {
        PrintError(QString::fromUtf8(e.what()));
        std::fputs(qs::cli::UsageText(program, default_definitions).toLocal8Bit().constData(),
                   stderr);
        return kExitUsage;
    }
    if (options.version) {
        std::printf("%s %s\n", program.toLocal8Bit().constData(), QS_VERSION);
        return 0;
    }
    if (options.help) {
        std::fputs(qs::cli::UsageText(program, default_definitions).toLocal8Bit().constData(),
                   stdout);
        return 0;
    }

    quiet_messages = options.quiet;
    qInstallMessageHandler(PrintQtMessage);

    // The variable's value is in the process from its start.
    if (!options.password_env.isEmpty()) qs::cli::KeepOutOfCoreDumps();

    // --out /dev/stdout, or the file standard output is redirected to, is standard output too.
    const bool to_stdout = options.ToStdout() ||
                           qs::cli::IsStandardOutput(QFile::encodeName(options.out).toStdString());
    if (to_stdout && streams.output_closed) {
        PrintError(u"--out %1 writes the workbook to standard output, which is closed"_qs.arg(
            options.out));
        return kExitUsage;
    }
    for (const qs::cli::Statement& s : options.statements) {
        if (s.sql_file == u"-" && streams.input_closed) {
            PrintError(u"--sql-file - reads the statement from standard input, which is closed"_qs);
            return kExitUsage;
        }
    }
    if (to_stdout && ::isatty(STDOUT_FILENO)) {
        PrintError(
            u"--out %1 writes the workbook to standard output, which is a terminal here; "
            "send it into a pipe or a file"_qs.arg(options.out));
        return kExitUsage;
    }

    QElapsedTimer timer;
    timer.start();
    qs::cli::ExportJob job(
        options, options.definitions.isEmpty() ? default_definitions : options.definitions,
        to_stdout);
    qs::cli::Progress progress(stderr, !options.quiet && qs::cli::Progress::IsTerminal(stderr));
    try {
        const qs::cli::ExportSummary s = job.Run(watch, progress);
        // The workbook may be on standard output: the summary goes where it cannot mix with it.
        qs::cli::PrintSummary(to_stdout ? stderr : stdout, s, timer.nsecsElapsed() / 1e9);
        if (const int signal_number = watch.Caught())
            PrintError(u"%1 came once the workbook was complete; the export is done"_qs.arg(
                signal_number == SIGINT ? u"SIGINT"_qs : u"SIGTERM"_qs));
        return Exit(0);
    } catch (const std::exception& e) {
        progress.Clear();
        // A statement stopped by the cancel fails with the database's own words; what happened
        // is the signal.
        if (const int signal_number = watch.Caught()) {
            const QString signal_name = signal_number == SIGINT ? u"SIGINT"_qs : u"SIGTERM"_qs;
            PrintError(
                to_stdout
                    ? u"cancelled by %1; the workbook on standard output is incomplete"_qs.arg(
                          signal_name)
                    : u"cancelled by %1; %2 was left as it was"_qs.arg(signal_name, options.out));
            const auto* cancelled = dynamic_cast<const qs::cli::Cancelled*>(&e);
            if (cancelled && cancelled->WorkStuck()) {
                // The database thread still runs on what this scope holds: no unwinding.
                std::fflush(stderr);
                std::_Exit(128 + signal_number);
            }
            return Exit(128 + signal_number);
        }
        PrintError(qs::cli::WithoutSecrets(QString::fromUtf8(e.what()), job.Definition()));
        return Exit(kExitFailed);
    }
}
