#include "cli/redact.h"

namespace qs::cli {

namespace {

bool IsSecretKey(QStringView key) {
    return key.contains(u"password", Qt::CaseInsensitive) ||
           key.compare(u"PWD", Qt::CaseInsensitive) == 0;
}

}  // namespace

QString WithoutSecrets(QString message, const QStringList& definition) {
    for (const QString& entry : definition) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq <= 0 || !IsSecretKey(QStringView(entry).left(eq).trimmed())) continue;
        const QString value = entry.mid(eq + 1);
        // Both the value as written and as the reader hands it on (blanks and quotes trimmed).
        for (QString secret : {value, value.trimmed()}) {
            if (secret.size() >= 2 && (secret.front() == u'"' || secret.front() == u'\'') &&
                secret.back() == secret.front())
                secret = secret.mid(1, secret.size() - 2);
            if (!secret.isEmpty()) message.replace(secret, u"********"_qs);
        }
    }
    return message;
}

}  // namespace qs::cli
