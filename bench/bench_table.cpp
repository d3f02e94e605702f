// SPDX-License-Identifier: Apache-2.0
#include "bench/bench_table.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

namespace qs::bench {

namespace {

// The two statements that make the table, run in this order: create first, then fill.
struct Definition {
    const char* create;
    const char* fill;  // %1: the last value of i, rows - 1
};

// Export gets its own definition, and every other value gets the Grid one. In each fill, the
// recursive r counts i from 0 to %1, so rows = 3 gives %1 = 2, i = 0, 1, 2 and ids 1 to 3.
Definition DefinitionOf(BenchTable table) {
    if (table == BenchTable::Export)
        return {
            "CREATE TABLE t (id INTEGER PRIMARY KEY, code BIGINT, amount DOUBLE, price "
            "NUMERIC(12,2), ratio REAL, name VARCHAR(40), note VARCHAR(40), born DATE, stamp "
            "TIMESTAMP, active BOOLEAN)",
            "WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < %1) "
            "INSERT INTO t SELECT i + 1, 9007199254740993 + i, i * 1.25 - 1000.5, "
            "(i % 1000) + 0.5, 0.1, CASE WHEN i % 7 = 3 THEN 'A&B <c> \"q\" ''a''' ELSE "
            "'Name ' || (i + 1) END, CASE WHEN i % 5 = 4 THEN NULL ELSE 'note ' || (i + 1) "
            "END, date('2000-01-01', '+' || (i % 10000) || ' days'), "
            "datetime('2024-01-01 00:00:00', '+' || i || ' minutes'), i % 2 = 0 FROM r"};
    return {
        "CREATE TABLE t (id INTEGER PRIMARY KEY, code BIGINT, amount DOUBLE, name "
        "VARCHAR(40), note VARCHAR(40), city VARCHAR(20), born DATE, stamp TIMESTAMP, qty "
        "INTEGER, ratio REAL)",
        "WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < %1) "
        "INSERT INTO t SELECT i + 1, 9007199254740993 + i, i * 1.25 - 1000.5, "
        "'Name ' || (i + 1), CASE WHEN i % 5 = 4 THEN NULL ELSE 'note ' || (i + 1) END, "
        "'City ' || (i % 97), date('2000-01-01', '+' || (i % 10000) || ' days'), "
        "datetime('2024-01-01 00:00:00', '+' || i || ' minutes'), i % 1000, 0.1 FROM r"};
}

// Uses the connection named "make", which CreateBenchTable removes once this returns and the local
// handle is gone.
bool Fill(const QString& path, long long rows, const Definition& definition) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
    db.setDatabaseName(path);
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
        return false;
    }
    bool ok;
    {
        QSqlQuery q(db);
        // Short-circuit, so the fill runs only after a successful create, and the error printed is
        // from whichever statement failed.
        ok = q.exec(QString::fromUtf8(definition.create)) &&
             q.exec(QString::fromUtf8(definition.fill).arg(rows - 1));
        if (!ok) std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
    }
    db.close();
    return ok;
}

}  // namespace

bool CreateBenchTable(const QString& path, long long rows, BenchTable table) {
    // With 0 rows, %1 would be -1, yet the seed SELECT 0 would still insert one row.
    if (rows < 1) {
        std::fprintf(stderr, "a table needs at least one row\n");
        return false;
    }
    const QString partial = path + QStringLiteral(".part");
    // A leftover from a broken run would already hold t, so CREATE TABLE would fail on it.
    QFile::remove(partial);
    const bool ok = Fill(partial, rows, DefinitionOf(table));
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    if (!ok || !QFile::rename(partial, path)) {
        QFile::remove(partial);
        std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace qs::bench
