// SPDX-License-Identifier: Apache-2.0
// Where the exporter takes a password that a connection definition leaves out: the environment
// variable named on the command line, else the desktop keyring entry the window keeps for the
// connection, else the operator at the terminal. Never the command line itself. Each wait
// watches the signal watcher, so Ctrl+C and SIGTERM end it at once.
#pragma once

#include <QString>
#include <QStringList>

namespace qs::cli {

class SignalWatch;

// How long the exporter waits for the desktop keyring before it looks elsewhere.
inline constexpr int kKeyringWaitMs = 10000;

// The password for connection (its section's name as the definitions file spells it), whose
// definition connects to bound_to (PasswordTarget): a keyring entry kept for anything else is
// passed over. env_var empty: no variable was named; its value is wiped from the environment
// once read. Throws qs::Error saying where it looked when none of them has one, Cancelled when a
// signal comes while it waits (with the terminal's echo restored).
QString FindPassword(const QString& connection, const QStringList& bound_to, const QString& env_var,
                     bool stdin_is_statement, const SignalWatch& watch);

// Whether a keyring request that never answered is still running on its thread: the process
// must then end without running the exit-time destructors under it.
bool KeyringLeftRunning();

}  // namespace qs::cli
