// SPDX-License-Identifier: Apache-2.0
// The databases the tests use: the test servers' settings, definitions of each kind, and a Qt
// connection of the test's own beside the one under test.
#pragma once

#include <QFile>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTest>
#include <atomic>

namespace qs::test {

// The settings file that scripts/start-test-servers.sh writes.
inline QString ServersEnvPath() {
    const QString path = qEnvironmentVariable("QS_TEST_SERVERS_ENV");
    return path.isEmpty() ? QStringLiteral("/var/lib/querysheet-test/servers.env") : path;
}

// KEY=VALUE lines of the servers file; empty when it cannot be read.
inline QMap<QString, QString> ServerSettings() {
    QMap<QString, QString> settings;
    QFile file(ServersEnvPath());
    if (!file.open(QIODevice::ReadOnly)) return settings;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (line.startsWith(u'#') || eq <= 0) continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        settings.insert(line.left(eq).trimmed(), value);
    }
    return settings;
}

// The definition entries for a test server ("FB" or "PG"); empty when the settings are missing.
inline QStringList ServerDefinition(const QString& driver_id) {
    const QMap<QString, QString> s = ServerSettings();
    const QString p = driver_id == u"FB" ? QStringLiteral("QS_FB_") : QStringLiteral("QS_PG_");
    if (!s.contains(p + u"HOST"_qs) || !s.contains(p + u"PASSWORD"_qs)) return {};
    return {u"DriverID="_qs + driver_id,
            u"Server="_qs + s.value(p + u"HOST"_qs),
            u"Port="_qs + s.value(p + u"PORT"_qs),
            u"Database="_qs + s.value(p + u"DATABASE"_qs),
            u"User_Name="_qs + s.value(p + u"USER"_qs),
            u"Password="_qs + s.value(p + u"PASSWORD"_qs)};
}

// The definition of the ODBC path: the SQLite ODBC driver on a database file.
inline QStringList OdbcDefinition(const QString& database) {
    return {u"DriverID=MSSQL"_qs, u"Driver=SQLite3"_qs, u"Database="_qs + database,
            u"StepAPI=1"_qs};
}

// PostgreSQL through the pgbouncer that scripts/start-test-servers.sh runs in front of the test
// server, in transaction mode; empty when the settings are missing.
inline QStringList PooledPostgresDefinition() {
    QStringList definition = ServerDefinition(u"PG"_qs);
    const QString port = ServerSettings().value(u"QS_PGB_PORT"_qs, u"6432"_qs);
    for (QString& entry : definition)
        if (entry.startsWith(u"Port="_qs)) entry = u"Port="_qs + port;
    return definition;
}

// A real Access file from the Debian packages that scripts/install-deps.sh fetches them from;
// empty when it is missing.
inline QString AccessFile(const QString& name) {
    QString dir = qEnvironmentVariable("QS_ACCESS_DIR");
    if (dir.isEmpty()) dir = QStringLiteral("/var/lib/querysheet-test/access");
    const QString path = dir + u'/' + name;
    return QFile::exists(path) ? path : QString();
}

inline QStringList AccessDefinition(const QString& file) {
    return {u"DriverID=MSAcc"_qs, u"Database="_qs + file};
}

inline QStringList SqliteDefinition(const QString& database) {
    return {u"DriverID=SQLite"_qs, u"Database="_qs + database};
}

// A Qt connection of the test's own, beside the one under test: for setting up tables and for
// reading back what the tool wrote.
class Direct {
  public:
    explicit Direct(const QStringList& definition) {
        static std::atomic<int> serial{0};
        name_ = u"qs-test-direct-%1"_qs.arg(serial++);
        auto value = [&](const QString& key) {
            for (const QString& e : definition)
                if (e.section(u'=', 0, 0).compare(key, Qt::CaseInsensitive) == 0)
                    return e.section(u'=', 1);
            return QString();
        };
        const QString id = value(u"DriverID"_qs);
        QString driver = id == u"FB" ? u"QIBASE"_qs : id == u"PG" ? u"QPSQL"_qs : u"QSQLITE"_qs;
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name_);
        db.setDatabaseName(value(u"Database"_qs));
        db.setHostName(value(u"Server"_qs));
        if (!value(u"Port"_qs).isEmpty()) db.setPort(value(u"Port"_qs).toInt());
        db.setUserName(value(u"User_Name"_qs));
        db.setPassword(value(u"Password"_qs));
        open_ = db.open();
        if (!open_) error_ = db.lastError().text();
    }
    ~Direct() {
        { QSqlDatabase::database(name_, false).close(); }
        QSqlDatabase::removeDatabase(name_);
    }
    bool ok() const { return open_; }
    const QString& error() const { return error_; }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

    // Runs statements in order; returns the first failure's message, empty when all ran.
    QString Exec(const QStringList& statements) const {
        for (const QString& sql : statements) {
            QSqlQuery q(db());
            if (!q.exec(sql)) return sql + u": "_qs + q.lastError().text();
        }
        return {};
    }
    // The first column of the first row.
    QVariant Scalar(const QString& sql) const {
        QSqlQuery q(db());
        if (!q.exec(sql) || !q.next()) return QVariant(q.lastError().text());
        return q.value(0);
    }

  private:
    QString name_;
    bool open_ = false;
    QString error_;
};

}  // namespace qs::test

// Fails the test when the servers' settings are missing: the test command starts the servers
// first, so their absence is a broken run, not a reason to skip.
#define QS_REQUIRE_ACCESS_FILE(path)                                                  \
    do {                                                                              \
        if ((path).isEmpty())                                                         \
            QFAIL("the Access test files are missing (run scripts/install-deps.sh)"); \
    } while (false)

#define QS_REQUIRE_SERVER(definition)                                                         \
    do {                                                                                      \
        if ((definition).isEmpty())                                                           \
            QFAIL(qPrintable(u"no test server settings in "_qs + qs::test::ServersEnvPath() + \
                             u" (run scripts/start-test-servers.sh)"_qs));                    \
    } while (false)
