// SPDX-License-Identifier: Apache-2.0
// Running querysheet-export the way a script runs it: its arguments, standard input and
// environment in; its exit status and what it printed out.
#pragma once

#include <QByteArray>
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
    p.waitForFinished(600000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace qs::test
