// SPDX-License-Identifier: Apache-2.0
// What the exporter prints is safe for a terminal and keeps secrets out: bytes from a definitions
// file, a statement or a server message are shown with control characters escaped, long lists
// are cut with a count, and a definition's password is masked where it stands as a value.
#pragma once

#include <QString>
#include <QStringList>

#include "db/printable_text.h"

namespace qs::cli {

// The first max items joined by ", ", and " and N more" when there are more.
QString CappedList(const QStringList& items, qsizetype max);

// message with the values of definition's secret entries (keys that name a password) masked by
// asterisks where they stand as a value: after a password= or pwd= setting (whatever its value),
// in quotes, or as a whole word. Letters inside other words are left alone.
QString WithoutSecrets(QString message, const QStringList& definition);

// A server's notice printed to standard error the way the exporter's own messages are: escaped
// and prefixed, one line per notice. A NoticeSink (db/server_notices.h); context is unused.
void PrintServerNotice(void* context, const char* message);
// A NoticeSink that drops the notice (--quiet).
void DropServerNotice(void* context, const char* message);

}  // namespace qs::cli
