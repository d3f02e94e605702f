// SPDX-License-Identifier: Apache-2.0
// The network sockets a client library opened for one connection, found by comparing what the
// process held before and after the library connected. Shutting them down frees a call that
// waits on a server or network that stopped answering, also where the library offers no abort
// of its own (a connect in progress, ODBC). Linux only (/proc/self/fd); elsewhere nothing is
// found and nothing is cut.
#pragma once

#include <QString>
#include <vector>

namespace qs {

class SocketSnapshot {
  public:
    // The sockets open now, taken on the thread that is about to connect.
    static SocketSnapshot Take();
    // The TCP sockets opened since this snapshot whose peer is at port (any peer port when port
    // is 0): the connection's, and not those another thread accepted or opened meanwhile to
    // elsewhere.
    std::vector<int> NewTo(int port) const;

  private:
    std::vector<unsigned long> inodes_;  // sorted
};

// Shuts the sockets down, both ways; they stay open (their owner closes them). Returns whether
// any was cut.
bool CutSockets(const std::vector<int>& fds);

// The sockets of the Qt connection named name, remembered by the thread that opened it and
// forgotten before it closes, so that a socket number is never cut after it was reused.
void RememberSockets(const QString& name, std::vector<int> fds);
void ForgetSockets(const QString& name);
std::vector<int> SocketsOf(const QString& name);

}  // namespace qs
