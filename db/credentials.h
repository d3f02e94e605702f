// SPDX-License-Identifier: Apache-2.0
// Definitions whose password is kept out of the shared definitions file: which need one supplied
// at connect time (by the operator, the keyring or the environment), and the definition with it.
#pragma once

#include <QString>
#include <QStringList>

namespace qs {

// A definition needs a password supplied when it names a server driver (FB, PG, MSSQL) and a user
// name, does not ask for operating-system authentication, and has no "Password" entry at all. A
// "Password=" entry, even an empty one, is the definition's own answer; SQLite and Access files
// need none.
bool NeedsPassword(const QStringList& params);

// What a password supplied for the definition is for, as "Name=Value" entries: the driver, and
// the server, port, database and user it connects to, as the connection reads them. A keyring
// entry kept for other entries does not serve this definition. Through ODBC any entry may name
// the server (attributes pass to the driver as they stand), so there every entry but the
// password counts.
QStringList PasswordTarget(const QStringList& params);

// The definition with the password as its only "Password" entry (any other is removed, so the
// connection cannot read a stale one first).
QStringList WithPassword(QStringList params, const QString& password);

}  // namespace qs
