// SPDX-License-Identifier: Apache-2.0
// Cancelling the statement that runs on a connection from another thread (or a thread that
// watches for signals), through each client library's own cancel: PQcancel, sqlite3_interrupt,
// fb_cancel_operation, SQLCancel.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <memory>

#include "db/connection_sockets.h"

namespace qs {

class StatementCanceller {
  public:
    StatementCanceller();
    ~StatementCanceller();
    StatementCanceller(StatementCanceller&&) noexcept;
    StatementCanceller& operator=(StatementCanceller&&) noexcept;

    // Captures what the client library needs to cancel. Call on the thread that owns the
    // connection, while it is open; ODBC cancels per statement, so pass the query there once it
    // is prepared. An empty canceller cancels nothing.
    static StatementCanceller For(const QSqlDatabase& db, const QSqlQuery* query = nullptr);
    // For a connect in progress to a server at port (0: any): nothing to cancel, but Abort cuts
    // the sockets opened since before.
    static StatementCanceller ForConnect(SocketSnapshot before, int port);
    // This canceller with Cancel doing nothing, Abort as before: for work that a cancel must
    // not break but that may be cut (reading on from an open result).
    StatementCanceller CutOnly() &&;

    // Asks the server or library to stop the running statement; the statement then fails on the
    // thread that runs it. Safe from any thread while the connection stays open. Returns whether a
    // cancel request could be sent.
    bool Cancel() const;

    // The last resort when a cancel went unanswered (a server or network that stopped
    // answering): cuts the client's side of the connection, so that a call waiting on it
    // returns with an error. The connection is unusable afterwards. Returns whether the client
    // library offers this.
    bool Abort() const;

    // Whether Cancel needs nothing of the connection (PostgreSQL's cancel opens a connection of
    // its own): then it may run while the connection closes, and it may wait on the network.
    // Other cancels use the connection's handle and return at once.
    bool SelfContained() const;

    bool Empty() const { return !impl_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

namespace detail {
// Per client library; each in its own file, as their headers clash.
bool CancelFirebird(unsigned int db_handle, bool abort);
bool CancelOdbc(void* statement_handle);
}  // namespace detail

}  // namespace qs
