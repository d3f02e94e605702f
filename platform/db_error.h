// The texts of database errors as the operator reads them, and the one way this layer fails.
#pragma once

#include <QSqlError>
#include <QString>

namespace qs {

// The error's text, or a sentence saying that the database gave none.
QString ErrorText(const QSqlError& error);

// Throws qs::Error with the message.
[[noreturn]] void FailWith(const QString& message);

}  // namespace qs
