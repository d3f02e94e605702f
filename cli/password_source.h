// Where the exporter takes a password that a connection definition leaves out: the environment
// variable named on the command line, else the desktop keyring entry the window keeps for the
// connection, else the operator at the terminal. Never the command line itself.
#pragma once

#include <QString>
#include <QStringList>

namespace qs::cli {

// The password for connection (its section's name as the definitions file spells it), whose
// definition connects to bound_to (PasswordTarget): a keyring entry kept for anything else is
// passed over. env_var empty: no variable was named. Throws qs::Error saying where it looked when
// none of them has one.
QString FindPassword(const QString& connection, const QStringList& bound_to, const QString& env_var,
                     bool stdin_is_statement);

}  // namespace qs::cli
