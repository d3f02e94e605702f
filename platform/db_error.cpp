/*
 * Turns database errors into operator-readable text and raises failures as qs::Error.
 */
#include "platform/db_error.h"

#include "export/types.h"

namespace qs {

QString ErrorText(const QSqlError& error) {
    // Text made only of whitespace counts as no message.
    QString text = error.text().trimmed();
    return text.isEmpty() ? u"The database reported an error without a message."_qs : text;
}

void FailWith(const QString& message) {
    throw Error(message.toStdString());
}

}  // namespace qs
