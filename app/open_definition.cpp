// SPDX-License-Identifier: Apache-2.0
#include "app/open_definition.h"

#include "app/failure_kind.h"
#include "app/user_message.h"
#include "db/connection.h"
#include "db/credentials.h"
#include "db/db_error.h"
#include "db/db_thread.h"
#include "export/types.h"
#include "keyring/password_store.h"

namespace qs {

void OpenWithPassword(QWidget* owner, WindowServices& services, Connection& connection,
                      const QStringList& entries, const QString& section) {
    connection.SetConnected(false);
    connection.SetParams(entries);
    if (!NeedsPassword(entries)) {
        connection.SetConnected(true);
        return;
    }
    // The password is kept out of the shared file: the keyring's, else the operator's.
    // A kept password serves only the server, port, database and user it was kept for.
    const PasswordStore store;
    const QStringList bound_to = PasswordTarget(entries);
    QString password, reason;
    bool have = false, remember = false;
    if (!section.isEmpty()) {
        const PasswordStore::Lookup stored = store.Read(section, bound_to);
        have = stored.status == PasswordStore::Status::Found;
        password = stored.password;
        if (stored.status == PasswordStore::Status::OtherServer)
            reason =
                u"The password in the keyring was kept for another server, port, database "
                "or user."_qs;
    }
    for (;;) {
        if (!have) {
            const std::optional<PasswordAnswer> answer =
                services.AskPassword(owner, section, ParamValue(entries, u"User_Name"_qs), reason,
                                     PasswordStore::Supported());
            if (!answer) throw SilentAbort();
            password = answer->password;
            remember = answer->remember;
        }
        connection.SetParams(WithPassword(entries, password));
        try {
            connection.SetConnected(true);
            break;
        } catch (const Error& e) {
            const QString message = QString::fromUtf8(e.what());
            // A password the server refuses, stored or typed, is asked for again.
            if (!LoginRefused(message)) throw;
            connection.SetParams(entries);
            reason = AsSentence(u"The server refused the password"_qs +
                                (have ? u" kept in the keyring: "_qs : u": "_qs) +
                                FormatUserMessage(message).text);
            have = false;
        }
    }
    if (remember) store.Write(section, bound_to, password);
}

}  // namespace qs
