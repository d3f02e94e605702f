// SPDX-License-Identifier: Apache-2.0
#include "db/db_error.h"

#include "export/types.h"

namespace qs {

namespace {

// What SQLite reports as its message when its last call succeeded: it explains nothing.
bool SaysNothing(const QString& text) {
    return text.compare(u"not an error", Qt::CaseInsensitive) == 0;
}

// A sentence ends in a full stop unless it already ends in punctuation.
QString AsSentence(QString text) {
    if (!text.isEmpty() && text.back().unicode() > u'.' && !text.back().isPunct()) text += u'.';
    return text;
}

// Drivers pad and wrap their texts: trailing blanks, line breaks inside one message.
QString Tidy(const QString& text) {
    return text.trimmed();
}

}  // namespace

QString ErrorText(const QString& database_text, const QString& driver_text) {
    QString database = Tidy(database_text);
    const QString driver = Tidy(driver_text);
    if (SaysNothing(database)) database.clear();
    const bool driver_adds = !driver.isEmpty() && !database.contains(driver, Qt::CaseInsensitive);
    if (database.isEmpty() && !driver_adds)
        return u"The database reported an error without a message."_qs;
    if (database.isEmpty()) return driver;
    if (!driver_adds) return database;
    return AsSentence(database) + u'\n' + driver;
}

QString ErrorText(const QSqlError& error) {
    return ErrorText(error.databaseText(), error.driverText());
}

void FailWith(const QString& message) {
    throw Error(message.toStdString());
}

}  // namespace qs
