// SPDX-License-Identifier: Apache-2.0
#include "db/credentials.h"

#include "db/connection.h"

namespace qs {

namespace {

// Works on connection definitions held as "Name=Value" entries: whether a password must be
// supplied, which entries identify what it is for, and how to insert it. Names are compared
// trimmed and case-insensitively, and an entry without '=' counts as a bare name. The target and
// the password insertion both skip every Password entry, so the target never carries the secret.
bool IsPasswordEntry(const QString& entry) {
    const qsizetype eq = entry.indexOf(u'=');
    const QStringView name = eq < 0 ? QStringView(entry) : QStringView(entry).left(eq);
    return name.trimmed().compare(u"Password", Qt::CaseInsensitive) == 0;
}

bool HasKey(const QStringList& params, const QString& key) {
    for (const QString& entry : params) {
        const qsizetype eq = entry.indexOf(u'=');
        const QStringView name = eq < 0 ? QStringView(entry) : QStringView(entry).left(eq);
        if (name.trimmed().compare(key, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

}  // namespace

bool NeedsPassword(const QStringList& params) {
    const QString driver_id = ParamValue(params, u"DriverID"_qs).trimmed();
    const bool server = driver_id.compare(u"FB", Qt::CaseInsensitive) == 0 ||
                        driver_id.compare(u"PG", Qt::CaseInsensitive) == 0 ||
                        driver_id.compare(u"MSSQL", Qt::CaseInsensitive) == 0;
    // All four must hold: "DriverID=pg", "User_Name=sa" and no Password entry give true; a bare
    // "Password" entry with no '=' already makes it false.
    return server && !ParamValue(params, u"User_Name"_qs).trimmed().isEmpty() &&
           !ParamIsYes(params, u"OSAuthent"_qs) && !HasKey(params, u"Password"_qs);
}

QStringList PasswordTarget(const QStringList& params) {
    const QString driver_id = ParamValue(params, u"DriverID"_qs).trimmed().toUpper();
    QStringList target{u"DriverID="_qs + driver_id};
    if (DriverKindOf(driver_id) == DriverKind::Odbc) {
        for (const QString& entry : params) {
            if (IsPasswordEntry(entry)) continue;
            const qsizetype eq = entry.indexOf(u'=');
            // Lowercased names make the target independent of how the entry was written; the value
            // is everything after the first '=', so "Server=a=b" becomes "server=a=b".
            const QString name = (eq < 0 ? entry : entry.left(eq)).trimmed().toLower();
            if (name != u"driverid"_qs)
                target << name + u'=' + (eq < 0 ? QString() : entry.mid(eq + 1));
        }
        return target;
    }
    // Missing keys still appear as "Key=", so the target keeps the same five entries in a fixed
    // order.
    for (const QString& key :
         {u"Protocol"_qs, u"Server"_qs, u"Port"_qs, u"Database"_qs, u"User_Name"_qs})
        target << key + u'=' + ParamValue(params, key);
    return target;
}

QStringList WithPassword(QStringList params, const QString& password) {
    params.removeIf(IsPasswordEntry);
    params.append(u"Password="_qs + password);
    return params;
}

}  // namespace qs
