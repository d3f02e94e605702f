// SPDX-License-Identifier: Apache-2.0
// Opening a connection definition from the window: a server definition that keeps no password
// takes the keyring's, kept for that very server, port, database and user, or asks the operator,
// again as long as the server refuses it; a password to remember goes into the keyring once the
// server took it.
#pragma once

#include <QString>
#include <QStringList>

#include "app/window_services.h"

class QWidget;

namespace qs {

class Connection;

// Loads the definition's entries (named section) into the connection and opens it. Throws
// qs::Error as the connect does, SilentAbort when the operator cancels the password question.
void OpenWithPassword(QWidget* owner, WindowServices& services, Connection& connection,
                      const QStringList& entries, const QString& section);

}  // namespace qs
