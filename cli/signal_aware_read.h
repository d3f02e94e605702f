// SPDX-License-Identifier: Apache-2.0
// Reading the exporter's inputs whole (the definitions file, the statement file, standard
// input) without blocking where a signal could not stop it: a FIFO with no writer yet, a pipe or
// terminal that never closes. The wait watches the signal watcher's descriptor as well.
#pragma once

#include <QByteArray>
#include <QString>

namespace qs::cli {

class SignalWatch;

struct ReadResult {
    QByteArray bytes;
    // Empty when the whole input was read; else why not ("No such file or directory").
    QString error;
    bool missing = false;    // there is no such file
    bool folder = false;     // the path names a folder
    bool too_large = false;  // it holds more than the limit; bytes holds none of it then
};

// The content of the file at path, or of standard input for "-", up to limit bytes: more is an
// error rather than memory without bound (/dev/zero, a log given by mistake). Throws Cancelled
// when a signal comes first.
ReadResult ReadWhole(const QString& path, const SignalWatch& watch, qsizetype limit);

}  // namespace qs::cli
