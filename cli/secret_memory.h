// SPDX-License-Identifier: Apache-2.0
// Keeping a password out of what the process leaves readable: no core file and no ptrace of a
// process that holds one, and the copies the exporter makes on its way to the connection wiped
// once handed on.
#pragma once

#include <QString>
#include <QStringList>

namespace qs::cli {

// Makes the process not dumpable (no core file, /proc/PID/mem closed to the user) from now on:
// the client libraries keep the password for as long as the connection lives, to the end.
void KeepOutOfCoreDumps();

// Whether the definition holds a password (a Password or PWD entry with a value).
bool HoldsPassword(const QStringList& definition);

// Overwrites the characters of text where they are stored (every copy sharing them, too) and
// empties it.
void Wipe(QString& text);

}  // namespace qs::cli
