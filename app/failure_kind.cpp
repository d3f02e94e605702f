// SPDX-License-Identifier: Apache-2.0
#include "app/failure_kind.h"

#include <QRegularExpression>

namespace qs {

namespace {

bool ContainsAny(const QString& message, std::initializer_list<const char16_t*> phrases) {
    // Each phrase may appear anywhere in the message, in any case; the first hit decides, and an
    // empty list gives false.
    for (const char16_t* phrase : phrases)
        if (message.contains(QStringView(phrase), Qt::CaseInsensitive)) return true;
    return false;
}

}  // namespace

bool SessionEnded(const QString& message) {
    // The code must stand in parentheses, as in "(57P01)" or "(08006)". After "08" come three
    // digits or upper-case letters. The pattern is static, so it is compiled once.
    static const QRegularExpression code(u"\\((57P0[1-3]|08[0-9A-Z]{3})\\)"_qs);
    return code.match(message).hasMatch() ||
           ContainsAny(message, {u"server closed the connection unexpectedly",
                                 u"terminating connection due to administrator command",
                                 u"no connection to the server", u"connection to server was lost",
                                 u"connection shutdown", u"Error writing data to the connection",
                                 u"Error reading data from the connection",
                                 u"connection lost to database", u"Communication link failure"});
}

bool LoginRefused(const QString& message) {
    // SQLSTATE codes are matched exactly, with their parentheses; the phrases are matched in any
    // case.
    return message.contains(u"(28P01)"_qs) || message.contains(u"(28000)"_qs) ||
           ContainsAny(message, {u"password authentication failed",
                                 u"Your user name and password are not defined",
                                 u"Login failed for user", u"authentication failed"});
}

}  // namespace qs
