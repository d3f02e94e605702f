// SPDX-License-Identifier: Apache-2.0
// Where a connection's server notices go (PostgreSQL's RAISE NOTICE and WARNING, and the messages
// libpq itself reports through the same road, such as a connection the server closed). Left to
// the drivers, they reach standard error as the server wrote them, control characters and all.
#pragma once

#include <QSqlDatabase>

namespace qs {

// Called on the database thread with the notice's text as the client library hands it over
// (UTF-8, usually ending in a newline). context is the one given below.
using NoticeSink = void (*)(void* context, const char* message);

// Sends the notices of db's connection to sink from now on, for the connection's life; context
// must live as long. Call on the connection's thread. Databases without notices ignore it.
void RouteServerNotices(const QSqlDatabase& db, NoticeSink sink, void* context);

}  // namespace qs
