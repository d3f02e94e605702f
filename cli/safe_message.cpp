// SPDX-License-Identifier: Apache-2.0
#include "cli/safe_message.h"

#include <QRegularExpression>
#include <cstdio>

namespace qs::cli {

namespace {

const QString kMask = QStringLiteral("********");

bool IsSecretKey(QStringView key) {
    return key.contains(u"password", Qt::CaseInsensitive) ||
           key.compare(u"PWD", Qt::CaseInsensitive) == 0;
}

bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Masks the value of every password=/pwd= setting in message (up to ';', a blank or the end,
// or the whole of a quoted or braced value).
void MaskSettings(QString& message) {
    static const QRegularExpression setting(
        uR"((\b(?:[A-Za-z_]*password|pwd)\s*=\s*)("[^"]*"|'[^']*'|\{[^}]*\}|[^;\s,)]+))"_qs,
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = setting.globalMatch(message);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(message).mid(last, m.capturedStart(2) - last);
        out += kMask;
        last = m.capturedEnd(2);
    }
    if (last == 0) return;
    out += QStringView(message).mid(last);
    message = out;
}

// Masks secret where it stands quoted or as a whole word.
void MaskValue(QString& message, const QString& secret) {
    QString out;
    qsizetype last = 0;
    for (qsizetype at = message.indexOf(secret); at >= 0; at = message.indexOf(secret, at)) {
        const qsizetype end = at + secret.size();
        const QChar before = at > 0 ? message[at - 1] : QChar(u' ');
        const QChar after = end < message.size() ? message[end] : QChar(u' ');
        // A secret that starts or ends with a non-word character bounds itself there.
        const bool open = !IsWordChar(before) || !IsWordChar(secret.front());
        const bool close = !IsWordChar(after) || !IsWordChar(secret.back());
        if (!open || !close) {
            ++at;
            continue;
        }
        out += QStringView(message).mid(last, at - last);
        out += kMask;
        last = at = end;
    }
    if (last == 0) return;
    out += QStringView(message).mid(last);
    message = out;
}

}  // namespace

QString CappedList(const QStringList& items, qsizetype max) {
    if (items.size() <= max) return items.join(u", "_qs);
    return items.mid(0, max).join(u", "_qs) + u" and %1 more"_qs.arg(items.size() - max);
}

QString WithoutSecrets(QString message, const QStringList& definition) {
    MaskSettings(message);
    for (const QString& entry : definition) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq <= 0 || !IsSecretKey(QStringView(entry).left(eq).trimmed())) continue;
        const QString value = entry.mid(eq + 1);
        // Both the value as written and as the reader hands it on (blanks and quotes trimmed).
        for (QString secret : {value, value.trimmed()}) {
            if (secret.size() >= 2 && (secret.front() == u'"' || secret.front() == u'\'') &&
                secret.back() == secret.front())
                secret = secret.mid(1, secret.size() - 2);
            if (secret.isEmpty()) continue;
            // Quoted, whatever it holds; then as a whole word.
            for (const QChar q : {u'"', u'\''}) message.replace(q + secret + q, q + kMask + q);
            MaskValue(message, secret);
        }
    }
    return message;
}

void PrintServerNotice(void*, const char* message) {
    QString text = QString::fromUtf8(message);
    while (text.endsWith(u'\n')) text.chop(1);
    const QByteArray line = Printable(text).toLocal8Bit();
    // One call, so that the line is not torn by the main thread's messages.
    std::fprintf(stderr, "querysheet-export: server notice: %s\n", line.constData());
}

void DropServerNotice(void*, const char*) {}

}  // namespace qs::cli
