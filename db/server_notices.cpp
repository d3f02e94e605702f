// SPDX-License-Identifier: Apache-2.0
#include "db/server_notices.h"

#include <QSqlDriver>
#include <QVariant>
#include <cstring>

#ifdef QS_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace qs {

void RouteServerNotices(const QSqlDatabase& db, NoticeSink sink, void* context) {
#ifdef QS_HAVE_LIBPQ
    if (!db.isValid() || !db.isOpen() || !db.driver() || db.driverName() != u"QPSQL") return;
    const QVariant h = db.driver()->handle();
    // Qt names the type after libpq's struct tag.
    if (!h.isValid() || !h.typeName() ||
        (std::strcmp(h.typeName(), "pg_conn*") != 0 && std::strcmp(h.typeName(), "PGconn*") != 0))
        return;
    auto* conn = *static_cast<PGconn* const*>(h.constData());
    // libpq's processor has this very signature.
    if (conn) PQsetNoticeProcessor(conn, sink, context);
#else
    (void)db;
    (void)sink;
    (void)context;
#endif
}

}  // namespace qs
