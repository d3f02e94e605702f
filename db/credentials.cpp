#include "db/credentials.h"

#include "db/connection.h"

namespace qs {

namespace {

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
    return server && !ParamValue(params, u"User_Name"_qs).trimmed().isEmpty() &&
           !ParamIsYes(params, u"OSAuthent"_qs) && !HasKey(params, u"Password"_qs);
}

QStringList WithPassword(QStringList params, const QString& password) {
    params.removeIf([](const QString& entry) {
        const qsizetype eq = entry.indexOf(u'=');
        const QStringView name = eq < 0 ? QStringView(entry) : QStringView(entry).left(eq);
        return name.trimmed().compare(u"Password", Qt::CaseInsensitive) == 0;
    });
    params.append(u"Password="_qs + password);
    return params;
}

}  // namespace qs
