// SPDX-License-Identifier: Apache-2.0
// The texts of database errors as the operator reads them, and the one way this layer fails.
#pragma once

#include <QSqlError>
#include <QString>

namespace qs {

// The database's own message, then the driver layer's where it adds something, each as its own
// sentence on its own line ("near \"selec\": syntax error.\nUnable to execute statement."); a
// sentence saying that the database gave none when both are empty.
QString ErrorText(const QSqlError& error);
// The same for the two texts taken apart.
QString ErrorText(const QString& database_text, const QString& driver_text);

// Throws qs::Error with the message.
[[noreturn]] void FailWith(const QString& message);

}  // namespace qs
