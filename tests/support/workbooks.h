// SPDX-License-Identifier: Apache-2.0
// Reading workbooks back with Python's openpyxl.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace qs::test {

// The interpreter that can import openpyxl ("python3" on the path may be another one).
inline std::optional<QString> PythonWithOpenpyxl() {
    static std::optional<QString> found = []() -> std::optional<QString> {
        for (const QString& candidate : {u"/usr/bin/python3"_qs, u"python3"_qs}) {
            QProcess p;
            p.start(candidate, {u"-c"_qs, u"import openpyxl"_qs});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
                p.exitCode() == 0)
                return candidate;
        }
        return std::nullopt;
    }();
    return found;
}

// Runs a Python snippet (sys.argv[1:] = args) and returns its standard output; on failure the
// text starts with "ERROR".
inline QString RunPython(const QString& script, const QStringList& args) {
    const std::optional<QString> python = PythonWithOpenpyxl();
    if (!python) return u"ERROR: no Python interpreter with openpyxl"_qs;
    QProcess p;
    p.start(*python, QStringList{u"-c"_qs, script} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return u"ERROR: "_qs + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The sheet's cells as lines of tab-separated values (None for an empty cell).
inline QStringList ReadSheet(const QString& xlsx) {
    const QString out = RunPython(
        u"import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "for row in ws.iter_rows(values_only=True):\n"
        "    print('\\t'.join(repr(v) if not isinstance(v, str) else v for v in row))\n"_qs,
        {xlsx});
    if (out.startsWith(u"ERROR"_qs)) return {out};
    QStringList lines = out.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace qs::test
