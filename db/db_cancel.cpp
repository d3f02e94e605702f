// SPDX-License-Identifier: Apache-2.0
#include "db/db_cancel.h"

#include <QSqlDriver>
#include <QSqlResult>
#include <QVariant>
#include <cstring>

#ifdef QS_HAVE_SQLITE3
#include <sqlite3.h>
#endif
#ifdef QS_HAVE_LIBPQ
#include <libpq-fe.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif
#endif

namespace qs {

struct StatementCanceller::Impl {
    enum class Kind { Sqlite, Postgres, Firebird, Odbc, Connecting } kind;
    void* handle = nullptr;      // sqlite3*, PGcancel*, or the ODBC statement
    unsigned int fb_handle = 0;  // Firebird's attachment
    int socket = -1;             // PostgreSQL's connection socket
    std::vector<int> sockets;    // the connection's sockets, as its connect found them
    SocketSnapshot before;       // Connecting: the sockets open before the connect
    int port = 0;                // Connecting: the server's port
    bool cut_only = false;       // Cancel does nothing
    ~Impl() {
#ifdef QS_HAVE_LIBPQ
        if (kind == Kind::Postgres && handle) PQfreeCancel(static_cast<PGcancel*>(handle));
#endif
    }
};

StatementCanceller::StatementCanceller() = default;
StatementCanceller::~StatementCanceller() = default;
StatementCanceller::StatementCanceller(StatementCanceller&&) noexcept = default;
StatementCanceller& StatementCanceller::operator=(StatementCanceller&&) noexcept = default;

namespace {

// The pointer a driver hands out as a QVariant of the named type, or null.
void* PointerIn(const QVariant& v, const char* type_name) {
    if (!v.isValid() || !v.typeName() || std::strcmp(v.typeName(), type_name) != 0) return nullptr;
    return *static_cast<void* const*>(v.constData());
}

}  // namespace

StatementCanceller StatementCanceller::For(const QSqlDatabase& db, const QSqlQuery* query) {
    StatementCanceller c;
    if (!db.isValid() || !db.isOpen() || !db.driver()) return c;
    const QString driver = db.driverName();
    const QVariant h = db.driver()->handle();
    auto impl = std::make_unique<Impl>();
    if (driver == u"QSQLITE") {
#ifdef QS_HAVE_SQLITE3
        impl->kind = Impl::Kind::Sqlite;
        impl->handle = PointerIn(h, "sqlite3*");
#endif
    } else if (driver == u"QPSQL") {
#ifdef QS_HAVE_LIBPQ
        // Qt names the type after libpq's struct tag.
        void* p = PointerIn(h, "pg_conn*");
        auto* conn = static_cast<PGconn*>(p ? p : PointerIn(h, "PGconn*"));
        if (conn) {
            impl->kind = Impl::Kind::Postgres;
            impl->handle = PQgetCancel(conn);
            impl->socket = PQsocket(conn);
        }
#endif
    } else if (driver == u"QIBASE") {
        // The attachment handle is an integer whose type name depends on the client headers.
        if (h.isValid() && h.metaType().sizeOf() == sizeof(unsigned int)) {
            impl->kind = Impl::Kind::Firebird;
            impl->fb_handle = *static_cast<const unsigned int*>(h.constData());
            impl->handle = impl->fb_handle ? &impl->fb_handle : nullptr;
        }
    } else if (driver == u"QODBC") {
        if (query && query->result()) {
            impl->kind = Impl::Kind::Odbc;
            const QVariant sh = query->result()->handle();
            if (sh.isValid() && sh.metaType().sizeOf() == sizeof(void*))
                impl->handle = *static_cast<void* const*>(sh.constData());
        }
    }
    impl->sockets = SocketsOf(db.connectionName());
    if (impl->handle) c.impl_ = std::move(impl);
    return c;
}

StatementCanceller StatementCanceller::ForConnect(SocketSnapshot before, int port) {
    StatementCanceller c;
    c.impl_ = std::make_unique<Impl>();
    c.impl_->kind = Impl::Kind::Connecting;
    c.impl_->before = std::move(before);
    c.impl_->port = port;
    return c;
}

bool StatementCanceller::SelfContained() const {
    return impl_ && impl_->kind == Impl::Kind::Postgres;
}

StatementCanceller StatementCanceller::CutOnly() && {
    if (impl_) impl_->cut_only = true;
    return std::move(*this);
}

bool StatementCanceller::Cancel() const {
    if (!impl_ || impl_->cut_only) return false;
    switch (impl_->kind) {
        case Impl::Kind::Sqlite:
#ifdef QS_HAVE_SQLITE3
            sqlite3_interrupt(static_cast<sqlite3*>(impl_->handle));
            return true;
#else
            return false;
#endif
        case Impl::Kind::Postgres: {
#ifdef QS_HAVE_LIBPQ
            char error[256];
            return PQcancel(static_cast<PGcancel*>(impl_->handle), error, sizeof error) == 1;
#else
            return false;
#endif
        }
        case Impl::Kind::Firebird:
            return detail::CancelFirebird(impl_->fb_handle, false);
        case Impl::Kind::Odbc:
            return detail::CancelOdbc(impl_->handle);
        case Impl::Kind::Connecting:
            return false;
    }
    return false;
}

bool StatementCanceller::Abort() const {
    if (!impl_) return false;
    // The library's own abort where it has one; the sockets in any case, as a library that
    // waits on a silent network may not look at its abort flag until the network answers.
    const bool cut = CutSockets(impl_->sockets);
    switch (impl_->kind) {
        case Impl::Kind::Connecting:
            return CutSockets(impl_->before.NewTo(impl_->port));
        case Impl::Kind::Postgres:
#ifdef QS_HAVE_LIBPQ
            // Shutting the socket down (not closing it: the descriptor stays the client's) makes
            // a read that waits on it return at once.
#ifdef _WIN32
            return impl_->socket >= 0 &&
                   ::shutdown(static_cast<SOCKET>(impl_->socket), SD_BOTH) == 0;
#else
            return impl_->socket >= 0 && ::shutdown(impl_->socket, SHUT_RDWR) == 0;
#endif
#else
            return false;
#endif
        case Impl::Kind::Firebird:
            // The library's abort closes the descriptor under the thread that waits on it (whose
            // number may then be reused); with the sockets shut down, that thread's wait returns
            // and the library cleans up there itself.
            return cut || detail::CancelFirebird(impl_->fb_handle, true);
        case Impl::Kind::Sqlite:
        case Impl::Kind::Odbc:
            // An embedded library answers its interrupt; ODBC offers nothing harder than SQLCancel.
            return (!impl_->cut_only && Cancel()) || cut;
    }
    return false;
}

}  // namespace qs
