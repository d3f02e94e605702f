// SPDX-License-Identifier: Apache-2.0
// The databases the tests run against, each with its own dialect for setting tables up.
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "tests/support/databases.h"

namespace qs::test {

struct Backend {
    QString name;            // SQLite, ODBC, FB, PG
    QStringList definition;  // empty when the server settings are missing
    std::unique_ptr<Direct> direct;

    bool Firebird() const { return name == u"FB"; }
    bool Postgres() const { return name == u"PG"; }

    // Statements that create table afresh.
    QStringList Recreate(const QString& table, const QString& columns) const {
        if (Firebird()) return {u"RECREATE TABLE "_qs + table + u" ("_qs + columns + u')'};
        return {u"DROP TABLE IF EXISTS "_qs + table,
                u"CREATE TABLE "_qs + table + u" ("_qs + columns + u')'};
    }
    // A name as the database reports an unquoted identifier.
    QString Id(const QString& name) const { return Firebird() ? name.toUpper() : name; }
};

// SQLite and ODBC work on a fresh file in dir; FB and PG on the test servers.
inline Backend MakeBackend(const QString& name, const QTemporaryDir& dir, const QString& file) {
    Backend b;
    b.name = name;
    if (name == u"SQLite" || name == u"ODBC") {
        const QString path = dir.filePath(file);
        QFile::remove(path);
        b.direct = std::make_unique<Direct>(SqliteDefinition(path));
        b.definition = name == u"SQLite" ? SqliteDefinition(path) : OdbcDefinition(path);
    } else {
        b.definition = ServerDefinition(name);
        if (!b.definition.isEmpty()) b.direct = std::make_unique<Direct>(b.definition);
    }
    return b;
}

inline void AddBackendRows() {
    QTest::addColumn<QString>("backend");
    for (const char* name : {"SQLite", "ODBC", "FB", "PG"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

}  // namespace qs::test

// Sets up backend b for the current data row; fails when its server is not configured.
#define QS_BACKEND(b, file)                                                  \
    QFETCH(QString, backend);                                                \
    qs::test::Backend b = qs::test::MakeBackend(backend, dir_, file);        \
    if (b.name == u"FB" || b.name == u"PG") QS_REQUIRE_SERVER(b.definition); \
    QVERIFY2(b.direct&& b.direct->ok(), qPrintable(b.direct ? b.direct->error() : QString()))

namespace qs::test {

// A statement that fills column of table with the numbers 1..count.
inline QString FillNumbers(const Backend& b, const QString& table, const QString& column,
                           int count) {
    if (b.Postgres())
        return u"INSERT INTO %1 (%2) SELECT g FROM generate_series(1, %3) g"_qs.arg(table, column)
            .arg(count);
    if (b.Firebird())
        return u"INSERT INTO %1 (%2) WITH RECURSIVE r(n) AS (SELECT 1 FROM rdb$database UNION ALL "
               "SELECT n + 1 FROM r WHERE n < %3) SELECT n FROM r"_qs.arg(table, column)
                   .arg(count);
    return u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < %3) "
           "INSERT INTO %1 (%2) SELECT n FROM r"_qs.arg(table, column)
               .arg(count);
}

}  // namespace qs::test
