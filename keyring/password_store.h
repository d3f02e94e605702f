// SPDX-License-Identifier: Apache-2.0
// Passwords of connection definitions kept in the desktop's keyring (the Secret Service on Linux,
// the Credential Manager on Windows), so that a definitions file shared with others needs none.
// The window and the exporter use the same entries: service "QuerySheet", one key per connection.
// An entry records the server, port, database and user its password was kept for, and gives the
// password out only for those: a definitions file that names the same connection with another
// server must not receive it.
#pragma once

#include <QString>
#include <QStringList>

namespace qs {

class PasswordStore {
  public:
    static constexpr char16_t kService[] = u"QuerySheet";
    // How long a keyring request may take: a locked keyring can ask the desktop user to unlock it.
    static constexpr int kDefaultTimeoutMs = 30000;

    enum class Status {
        Found,
        NotFound,
        // An entry exists, kept for another server, port, database or user, or by an older
        // version that recorded none: its password is not given out.
        OtherServer,
        // No keyring answers (no desktop session, no Secret Service, a build without keyring
        // support, or no answer within the timeout); error says which.
        Unavailable,
    };
    struct Lookup {
        Status status = Status::Unavailable;
        QString password;
        QString error;
    };

    // The key of a connection's entry: the name of its section as the definitions file spells it.
    static QString KeyFor(const QString& connection);

    explicit PasswordStore(int timeout_ms = kDefaultTimeoutMs) : timeout_ms_(timeout_ms) {}

    // Whether this build can reach a keyring at all.
    static bool Supported();

    // These wait for the keyring's answer in a local event loop, so call them on a thread that has
    // one (the GUI thread, or the main thread of a core application).
    // bound_to: what the password is for, as "Name=Value" entries (PasswordTarget of the
    // definition); Read finds the password only when the entry was kept for exactly these.
    Lookup Read(const QString& connection, const QStringList& bound_to) const;
    // Throws qs::Error with the keyring's message when the password cannot be stored.
    void Write(const QString& connection, const QStringList& bound_to,
               const QString& password) const;
    // Removing an entry that does not exist is no error. Throws qs::Error otherwise.
    void Remove(const QString& connection) const;

  private:
    int timeout_ms_;
};

}  // namespace qs
