// SPDX-License-Identifier: Apache-2.0
#include "app/user_message.h"

#include <QRegularExpression>
#include <QStringList>

namespace qs {

namespace {

// Qt's SQL drivers name themselves before their own texts.
const QRegularExpression& DriverPrefix() {
    static const QRegularExpression re(u"^(QPSQL|QIBASE|QODBC3?|QSQLITE|QMYSQL|QOCI)\\s*:\\s*"_qs);
    return re;
}

// libpq's severity before the server's message.
const QRegularExpression& Severity() {
    static const QRegularExpression re(u"^(ERROR|FATAL|PANIC|WARNING)\\s*:\\s+"_qs);
    return re;
}

// The SQLSTATE the PostgreSQL driver appends to its message: five letters and digits in
// parentheses at the end of a line (or alone on one).
const QRegularExpression& TrailingCode() {
    static const QRegularExpression re(u"\\s*\\(([0-9A-Z]{5})\\)\\.?\\s*$"_qs);
    return re;
}

QStringList JoinedLines(const QString& raw) {
    QStringList lines;
    for (const QString& line : raw.split(u'\n')) {
        const bool continues = !line.isEmpty() && (line.front() == u'\t' || line.startsWith(u"  "));
        const QString text = line.simplified();
        // The caret under the statement's text points nowhere once lines are joined.
        if (text.isEmpty() || text == u"^") continue;
        if (continues && !lines.isEmpty())
            lines.back() += u' ' + text;
        else
            lines << text;
    }
    return lines;
}

}  // namespace

QString AsSentence(const QString& text) {
    if (text.isEmpty() || text.back().isPunct()) return text;
    return text + u'.';
}

UserMessage FormatUserMessage(const QString& raw) {
    QStringList said, database, driver;
    QString code;
    for (QString line : JoinedLines(raw)) {
        const QRegularExpressionMatch c = TrailingCode().match(line);
        if (c.hasMatch()) {
            code = c.captured(1);
            line.truncate(c.capturedStart());
            if (line.isEmpty()) continue;
        }
        const QRegularExpressionMatch d = DriverPrefix().match(line);
        if (d.hasMatch()) {
            driver << line;
            continue;
        }
        database << line;
        line.remove(Severity());
        said << AsSentence(line);
    }
    UserMessage message;
    if (said.isEmpty()) {
        // Only the driver spoke: its words without its name.
        for (const QString& line : driver) said << AsSentence(QString(line).remove(DriverPrefix()));
        driver.clear();
    }
    message.text = said.join(u'\n');
    const bool noise = !code.isEmpty() || !driver.isEmpty() || database.join(u'\n') != message.text;
    if (!noise) return message;
    QStringList details;
    if (!database.isEmpty()) details << u"Database message: "_qs + database.join(u' ');
    if (!code.isEmpty()) details << u"SQLSTATE: "_qs + code;
    for (const QString& line : driver) details << u"Driver: "_qs + line;
    message.details = details.join(u'\n');
    return message;
}

}  // namespace qs
