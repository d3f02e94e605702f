// SPDX-License-Identifier: Apache-2.0
// Running querysheet-export the way a script runs it: its arguments, standard input and
// environment in; its exit status and what it printed out. Finding a run by its command line and
// ending it with a signal, as an operator would.
#pragma once

#include <signal.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qs::test {

struct ExporterResult {
    int status = -1;  // -1: it did not start, or did not end normally
    QByteArray out;
    QString err;
    QString Out() const { return QString::fromUtf8(out); }
};

// What p printed once it ended, within timeout_ms; a run that does not end by then is killed.
inline ExporterResult FinishedRun(QProcess& p, int timeout_ms) {
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, QStringLiteral("did not end within %1 s").arg(timeout_ms / 1000)};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

inline ExporterResult RunExporter(const QStringList& args, const QByteArray& input = {},
                                  const QProcessEnvironment& env = {}) {
    QProcess p;
    p.setProgram(QStringLiteral(QS_EXPORTER));
    p.setArguments(args);
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    p.start();
    if (!p.waitForStarted()) return {};
    p.write(input);
    p.closeWriteChannel();
    return FinishedRun(p, 600000);
}

// Runs a bash command line with $0 the exporter and $1... the args, in the folder cwd, with
// standard input closed.
inline ExporterResult RunExporterInShell(const QString& command, const QStringList& args,
                                         const QString& cwd = {}) {
    QProcess p;
    if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"), command, QStringLiteral(QS_EXPORTER)} + args);
    p.closeWriteChannel();
    return FinishedRun(p, 30000);
}

// The exporter process whose command line holds marker (a path unique to the test), or 0: the
// exporter itself where a shell, strace or script started it.
inline qint64 FindExporter(const QString& marker) {
    const QString exporter = QFileInfo(QStringLiteral(QS_EXPORTER)).canonicalFilePath();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 n = pid.toLongLong(&numeric);
        if (!numeric) continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != exporter)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker.toUtf8()))
            return n;
    }
    return 0;
}

// Sends signal_number to pid and waits for p to end: the milliseconds that took, or -1 when it
// had not ended 20 s later (it is killed then).
inline qint64 SignalAndWait(QProcess& p, qint64 pid, int signal_number) {
    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(pid), signal_number);
    if (p.waitForFinished(20000)) return t.elapsed();
    p.kill();
    p.waitForFinished();
    return -1;
}

}  // namespace qs::test
