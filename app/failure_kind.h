// SPDX-License-Identifier: Apache-2.0
// Which failures the window answers in a way of its own, told from the database's message: a
// session the server ended (the next statement reconnects once), and a refused login (the password
// is asked again).
#pragma once

#include <QString>

namespace qs {

// The server ended the session or the link to it broke: PostgreSQL's SQLSTATE classes 57P0x and
// 08, libpq's "server closed the connection", Firebird's shutdown and network errors.
bool SessionEnded(const QString& message);

// The server refused the user name or password.
bool LoginRefused(const QString& message);

}  // namespace qs
