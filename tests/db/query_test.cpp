// SPDX-License-Identifier: Apache-2.0
#include "db/query.h"

#include <QDate>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

#include "db/connection.h"
#include "tests/db/query_on.h"
#include "tests/support/backends.h"
#include "tests/support/error_of.h"
#include "tests/support/test_main.h"
#include "tests/support/value_text.h"

using qs::test::ErrorOf;

class QueryTest : public QObject {
    Q_OBJECT
  private slots:
    void statementWithoutResultIsRefusedUnrun_data() { qs::test::AddBackendRows(); }
    void statementWithoutResultIsRefusedUnrun();
    void rowsArriveFiftyAtATime_data() { qs::test::AddBackendRows(); }
    void rowsArriveFiftyAtATime();
    void editsAreWrittenBack_data() { qs::test::AddBackendRows(); }
    void editsAreWrittenBack();
    void readOnlyResultsSayWhy_data() { qs::test::AddBackendRows(); }
    void readOnlyResultsSayWhy();
    void sqliteRowidIdentifiesRows();
    void postgresTimestampsKeepTheirInstant();
    void errorsOfTheDatabaseComeThrough_data() { qs::test::AddBackendRows(); }
    void errorsOfTheDatabaseComeThrough();
    void accessFilesRead_data();
    void accessFilesRead();
    void postgresBehindAPool();
    void odbcBlocksReadAsSingleRows();

  private:
    QTemporaryDir dir_;
};

void QueryTest::statementWithoutResultIsRefusedUnrun() {
    QS_BACKEND(b, u"refuse.db"_qs);
    const QString table = u"qs_p_refuse"_qs;
    QStringList setup = b.Recreate(table, u"a INTEGER"_qs);
    setup << u"INSERT INTO %1 (a) VALUES (1)"_qs.arg(table);
    QCOMPARE(b.direct->Exec(setup), QString());
    qs::test::QueryOn on(b.definition);
    qs::Query& query = on.query;
    const QStringList statements{
        u"INSERT INTO %1 (a) VALUES (2)"_qs.arg(table),
        u"UPDATE %1 SET a = 5"_qs.arg(table),
        u"DELETE FROM %1"_qs.arg(table),
        u"CREATE TABLE qs_p_refuse_new (a INTEGER)"_qs,
    };
    for (const QString& sql : statements) {
        query.SetSqlText(sql);
        QCOMPARE(
            ErrorOf([&] { query.Open(); }),
            u"Cannot open a command that returns no result set. Use Execute or ExecSQL for it."_qs);
        QVERIFY(!query.Active());
    }
    on.connection.SetConnected(false);
    // Nothing ran: the table holds its one row, unchanged, and no table was created.
    qs::test::Direct check(b.definition);
    QCOMPARE(check.Scalar(u"SELECT COUNT(*) FROM %1"_qs.arg(table)).toInt(), 1);
    QCOMPARE(check.Scalar(u"SELECT MAX(a) FROM %1"_qs.arg(table)).toInt(), 1);
    QVERIFY(!check.db().tables().contains(b.Id(u"qs_p_refuse_new"_qs)));
}

void QueryTest::rowsArriveFiftyAtATime() {
    QS_BACKEND(b, u"rows.db"_qs);
    const QString table = u"qs_p_rows"_qs;
    QStringList setup = b.Recreate(table, u"n INTEGER NOT NULL PRIMARY KEY"_qs);
    setup << qs::test::FillNumbers(b, table, u"n"_qs, 120);
    QCOMPARE(b.direct->Exec(setup), QString());
    qs::test::QueryOn on(b.definition);
    qs::Query& query = on.Open(u"SELECT n FROM %1 ORDER BY n"_qs.arg(table));
    QCOMPARE(query.RecordCount(), 50);
    QVERIFY(query.canFetchMore({}));
    query.fetchMore({});
    QCOMPARE(query.RecordCount(), 100);
    query.fetchMore({});
    QCOMPARE(query.RecordCount(), 120);
    QVERIFY(!query.canFetchMore({}));
    QCOMPARE(query.Value(119, 0).toInt(), 120);
    // A result closed before its end leaves the connection ready for the next statement
    // (PostgreSQL is told to stop sending the rest).
    query.Close();
    query.SetSqlText(b.Postgres() ? u"SELECT g FROM generate_series(1, 3000000) g"_qs
                                  : u"SELECT n FROM %1 ORDER BY n"_qs.arg(table));
    query.Open();
    QCOMPARE(query.RecordCount(), 50);
    // A second statement replaces the first result entirely.
    query.Close();
    query.SetSqlText(
        u"SELECT n AS other, n * 2 AS twice FROM %1 WHERE n <= 3 ORDER BY n"_qs.arg(table));
    query.Open();
    QCOMPARE(query.FieldCount(), 2);
    QCOMPARE(query.RecordCount(), 3);
    QVERIFY(query.AllFetched());
    // A result without rows still has its columns.
    query.Close();
    query.SetSqlText(u"SELECT n FROM %1 WHERE n < 0"_qs.arg(table));
    query.Open();
    QCOMPARE(query.FieldCount(), 1);
    QCOMPARE(query.RecordCount(), 0);
}

void QueryTest::editsAreWrittenBack() {
    QS_BACKEND(b, u"edit.db"_qs);
    const QString table = u"qs_p_edit"_qs;
    QStringList setup = b.Recreate(
        table,
        u"id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), amount DECIMAL(9,2), d DATE"_qs);
    setup << qs::test::FillNumbers(b, table, u"id"_qs, 60)
          << u"UPDATE %1 SET name = 'n', amount = 1.5, d = '2024-01-01'"_qs.arg(table);
    QCOMPARE(b.direct->Exec(setup), QString());

    qs::test::QueryOn on(b.definition);
    qs::Query& query = on.Open(u"SELECT id, name, amount, d FROM %1 ORDER BY id"_qs.arg(table));
    QVERIFY(query.ReadOnlyReason().isEmpty());
    QCOMPARE(query.RecordCount(), 50);

    // Change the row with id 2 while the rest of the result is still to come.
    query.SetCell(1, 1, u"zwei ä"_qs);
    query.SetCell(1, 2, u"22.75"_qs);
    query.SetCell(1, 3, u"2024-02-29"_qs);
    QCOMPARE(query.PendingRow(), 1);
    query.PostPending();
    QCOMPARE(query.PendingRow(), -1);
    {
        qs::test::Direct check(b.definition);
        QSqlQuery q(check.db());
        QVERIFY(q.exec(u"SELECT name, amount, d FROM %1 WHERE id = 2"_qs.arg(table)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), u"zwei ä"_qs);
        QCOMPARE(q.value(1).toDouble(), 22.75);
        QCOMPARE(q.value(2).toDate(), QDate(2024, 2, 29));
        QVERIFY(!q.next());
        QCOMPARE(check.Scalar(u"SELECT COUNT(*) FROM %1 WHERE name = 'n'"_qs.arg(table)).toInt(),
                 59);
    }
    // The open result is intact after the write.
    query.FetchAll(1000);
    QCOMPARE(query.RecordCount(), 60);

    // A new row; keys and values the operator typed.
    query.InsertRow(60);
    query.SetCell(60, 0, u"61"_qs);
    query.SetCell(60, 1, u"new"_qs);
    query.PostPending();
    // A deleted row.
    query.DeleteRow(0);
    QCOMPARE(query.RecordCount(), 60);
    {
        qs::test::Direct check(b.definition);
        QCOMPARE(check.Scalar(u"SELECT name FROM %1 WHERE id = 61"_qs.arg(table)).toString(),
                 u"new"_qs);
        QCOMPARE(check.Scalar(u"SELECT COUNT(*) FROM %1 WHERE id = 1"_qs.arg(table)).toInt(), 0);
        QCOMPARE(check.Scalar(u"SELECT COUNT(*) FROM %1"_qs.arg(table)).toInt(), 60);
    }

    // A write the database refuses keeps what was typed, and can be cancelled.
    query.SetCell(0, 0, u"3"_qs);  // the row with id 2 takes the key of another row
    const QString refused = ErrorOf([&] { query.PostPending(); });
    QVERIFY2(refused != u"<no error>"_qs && !refused.isEmpty(), qPrintable(refused));
    QCOMPARE(query.PendingRow(), 0);
    QCOMPARE(query.Value(0, 0).toLongLong(), 3);
    query.CancelPending();
    QCOMPARE(query.Value(0, 0).toLongLong(), 2);

    // A row gone behind the tool's back is reported, not silently skipped.
    QCOMPARE(b.direct->Exec({u"DELETE FROM %1 WHERE id = 5"_qs.arg(table)}), QString());
    query.SetCell(3, 1, u"ghost"_qs);
    QCOMPARE(query.Value(3, 0).toLongLong(), 5);
    QVERIFY(ErrorOf([&] { query.PostPending(); }).startsWith(u"The row was changed or deleted"_qs));
    query.CancelPending();
}

void QueryTest::readOnlyResultsSayWhy() {
    QS_BACKEND(b, u"readonly.db"_qs);
    QStringList setup =
        b.Recreate(u"qs_p_ro_a"_qs, u"id INTEGER NOT NULL PRIMARY KEY, x VARCHAR(10)"_qs);
    setup << b.Recreate(u"qs_p_ro_b"_qs, u"id INTEGER NOT NULL PRIMARY KEY, y VARCHAR(10)"_qs)
          << b.Recreate(u"qs_p_ro_nokey"_qs, u"a INTEGER, b VARCHAR(10)"_qs)
          << u"INSERT INTO qs_p_ro_a (id, x) VALUES (1, 'x')"_qs
          << u"INSERT INTO qs_p_ro_b (id, y) VALUES (1, 'y')"_qs
          << u"INSERT INTO qs_p_ro_nokey (a, b) VALUES (1, 'b')"_qs;
    QCOMPARE(b.direct->Exec(setup), QString());
    qs::test::QueryOn on(b.definition);
    qs::Query& query = on.query;
    struct Case {
        QString sql;
        QString reason_start;
    };
    const Case cases[] = {
        {u"SELECT a.id, b.y FROM qs_p_ro_a a JOIN qs_p_ro_b b ON b.id = a.id"_qs,
         u"This result is read-only: it is built from several tables"_qs},
        {u"SELECT a, b FROM qs_p_ro_nokey"_qs, u"This result is read-only: the table "_qs},
        {u"SELECT x FROM qs_p_ro_a"_qs, u"This result is read-only: the primary key of "_qs},
        {u"SELECT 1 + 1 AS two FROM qs_p_ro_a"_qs,
         u"This result is read-only: none of its columns comes straight from a table."_qs},
    };
    for (const Case& c : cases) {
        query.Close();
        query.SetSqlText(c.sql);
        query.Open();
        QVERIFY2(query.ReadOnlyReason().startsWith(c.reason_start),
                 qPrintable(query.ReadOnlyReason()));
        QCOMPARE(ErrorOf([&] { query.SetCell(0, 0, u"9"_qs); }), query.ReadOnlyReason());
        QCOMPARE(query.PendingRow(), -1);
    }
    // In an editable result, a computed column still cannot be changed.
    query.Close();
    query.SetSqlText(u"SELECT id, x, x || 'a' AS e FROM qs_p_ro_a"_qs);
    query.Open();
    QVERIFY(query.ReadOnlyReason().isEmpty());
    QVERIFY(query.ColumnReadOnlyReason(1).isEmpty());
    QVERIFY(ErrorOf([&] { query.SetCell(0, 2, u"z"_qs); }).contains(u"cannot be modified"_qs));
    // A renamed column is written under its own name; the SQLite ODBC driver reports the new
    // name as the base column, so there it stays read-only rather than miss its column.
    query.Close();
    query.SetSqlText(u"SELECT id, x AS renamed FROM qs_p_ro_a"_qs);
    query.Open();
    if (b.name == u"ODBC") {
        QVERIFY(!query.ColumnReadOnlyReason(1).isEmpty());
    } else {
        QVERIFY(query.ColumnReadOnlyReason(1).isEmpty());
        query.SetCell(0, 1, u"y"_qs);
        query.PostPending();
        QCOMPARE(b.direct->Scalar(u"SELECT x FROM qs_p_ro_a WHERE id = 1"_qs).toString(), u"y"_qs);
    }
}

void QueryTest::sqliteRowidIdentifiesRows() {
    const QString path = dir_.filePath(u"rowid.db"_qs);
    qs::test::Direct setup(qs::test::SqliteDefinition(path));
    QCOMPARE(setup.Exec({u"CREATE TABLE t (a INTEGER, b TEXT)"_qs,
                         u"INSERT INTO t VALUES (1, 'one'), (1, 'one')"_qs}),
             QString());
    qs::test::QueryOn on(qs::test::SqliteDefinition(path));
    qs::Query& query = on.Open(u"SELECT rowid, a, b FROM t ORDER BY rowid"_qs);
    QVERIFY(query.ReadOnlyReason().isEmpty());
    QVERIFY(!query.ColumnReadOnlyReason(0).isEmpty());  // the rowid itself is not typed over
    query.SetCell(1, 2, u"two"_qs);
    query.PostPending();
    QCOMPARE(setup.Scalar(u"SELECT group_concat(b, ',') FROM (SELECT b FROM t ORDER BY rowid)"_qs)
                 .toString(),
             u"one,two"_qs);
}

void QueryTest::errorsOfTheDatabaseComeThrough() {
    QS_BACKEND(b, u"errors.db"_qs);
    qs::test::QueryOn on(b.definition);
    qs::Query& query = on.query;
    if (b.name == u"ODBC") {
        // The SQLite ODBC driver checks a statement only when it runs: before that, a
        // malformed one describes as a statement without result columns, and is refused as
        // one, unrun.
        query.SetSqlText(u"SELEC 1"_qs);
        QCOMPARE(
            ErrorOf([&] { query.Open(); }),
            u"Cannot open a command that returns no result set. Use Execute or ExecSQL for it."_qs);
        return;
    }
    query.SetSqlText(u"SELEC 1"_qs);
    const QString bad = ErrorOf([&] { query.Open(); });
    QVERIFY2(bad.contains(u"SELEC"_qs) || bad.contains(u"syntax"_qs, Qt::CaseInsensitive) ||
                 bad.contains(u"Token unknown"_qs),
             qPrintable(bad));
    QVERIFY(!query.Active());
    query.SetSqlText(u"SELECT * FROM qs_p_no_such_table"_qs);
    const QString missing = ErrorOf([&] { query.Open(); });
    QVERIFY2(missing.contains(u"qs_p_no_such_table"_qs, Qt::CaseInsensitive), qPrintable(missing));
    query.SetSqlText(u"   \n "_qs);
    QCOMPARE(ErrorOf([&] { query.Open(); }),
             u"Cannot open the query: its command text is empty."_qs);
}

void QueryTest::postgresTimestampsKeepTheirInstant() {
    // The client runs seven hours ahead of the server session; a changed "timestamp with time
    // zone" must name the same instant the operator saw: a text without an offset is read on
    // this machine's clock.
    const QStringList def = qs::test::ServerDefinition(u"PG"_qs);
    QS_REQUIRE_SERVER(def);
    qs::test::Direct setup(def);
    QCOMPARE(
        setup.Exec(
            {u"DROP TABLE IF EXISTS qs_p_tz"_qs,
             u"CREATE TABLE qs_p_tz (id integer PRIMARY KEY, t timestamptz, p timestamp)"_qs,
             u"INSERT INTO qs_p_tz VALUES (1, '2024-01-01 10:00:00+00', '2024-01-01 10:00:00')"_qs}),
        QString());
    const QByteArray saved_tz = qgetenv("TZ");
    qputenv("TZ", "Asia/Bangkok");
    tzset();
    {
        qs::test::QueryOn on(def);
        qs::Query& query = on.Open(u"SELECT id, t, p FROM qs_p_tz"_qs);
        // Shown as the session writes it, never on this machine's clock.
        QCOMPARE(query.CellDisplayText(0, 1), u"2024-01-01 10:00:00+00"_qs);
        query.SetCell(0, 1, u"2024-06-01 17:00:00"_qs);
        query.SetCell(0, 2, u"2024-06-01 17:00:00"_qs);
        query.PostPending();
    }
    if (saved_tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved_tz);
    tzset();
    QCOMPARE(
        setup
            .Scalar(u"SELECT to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS') || ' / ' || "
                    "to_char(p, 'YYYY-MM-DD HH24:MI:SS') FROM qs_p_tz"_qs)
            .toString(),
        u"2024-06-01 10:00:00 / 2024-06-01 17:00:00"_qs);
}

// Real Access files through the MDBTools driver, whose missing statement options Qt's own ODBC
// plugin cannot do without: every value as the stored result holds it.
void QueryTest::accessFilesRead_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("Jet 3")
        << u"testodbc.mdb"_qs << u"SELECT id, UserName, InstEmail FROM FPdev WHERE id > 6"_qs
        << QStringList{
               uR"(qlonglong:7 | QString:"Peter Vreman" | QString:"pfv@worldonline.nl")"_qs,
               uR"(qlonglong:8 | QString:"Gerry Dubois" | QString:"gerry@webworks.ml.org")"_qs};
    // Booleans, a timestamp, a memo; the driver reports the number columns as long texts.
    QTest::newRow("Jet 4") << u"Monitor.mdb"_qs << u"SELECT * FROM Monitor_Authenticate"_qs
                           << QStringList{
                                  uR"(qlonglong:1 | QString:"1234567890" | )"
                                  uR"(QString:"12345678" | QString:"33600" | )"
                                  uR"(QString:"nobody@sunnyline.co.za" | bool:true | )"
                                  uR"(bool:true | bool:true | bool:true | bool:false | )"
                                  uR"(QDateTime:2000-06-17T20:36:24.000 spec=0 off=0 | )"
                                  uR"(QString:"Example Circuit Added For Monitor )"
                                  uR"(Example To Potential New Clients")"_qs};
}

void QueryTest::accessFilesRead() {
    QFETCH(QString, file);
    QFETCH(QString, sql);
    QFETCH(QStringList, rows);
    const QString path = qs::test::AccessFile(file);
    QS_REQUIRE_ACCESS_FILE(path);
    qs::test::QueryOn on(qs::test::AccessDefinition(path));
    qs::Query& query = on.Open(sql);
    QVERIFY(query.FetchAll(1000));
    QStringList got;
    for (qsizetype r = 0; r < query.RecordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < query.FieldCount(); ++c) cells << qs::test::Show(query.Value(r, c));
        got << cells.join(u" | "_qs);
    }
    if (got != rows) qDebug().noquote() << got.join(u'\n');
    QCOMPARE(got, rows);
}

// Behind pgbouncer in transaction mode a session's state does not outlive its transaction: the
// statement is described, run and read, and an edit is written back, all the same.
void QueryTest::postgresBehindAPool() {
    const QStringList pooled = qs::test::PooledPostgresDefinition();
    QS_REQUIRE_SERVER(pooled);
    qs::test::Direct setup(qs::test::ServerDefinition(u"PG"_qs));
    QCOMPARE(setup.Exec({u"DROP TABLE IF EXISTS qs_p_pool"_qs,
                         u"CREATE TABLE qs_p_pool (id integer PRIMARY KEY, name text, "
                         "amount numeric(8,2))"_qs,
                         u"INSERT INTO qs_p_pool SELECT g, 'row ' || g, g * 1.5 FROM "
                         "generate_series(1, 120) g"_qs}),
             QString());
    {
        qs::test::QueryOn on(pooled);
        qs::Query& query = on.Open(u"SELECT id, name, amount FROM qs_p_pool ORDER BY id"_qs);
        QVERIFY(query.FetchAll(1000));
        QCOMPARE(query.RecordCount(), 120);
        QCOMPARE(query.CellDisplayText(119, 1), u"row 120"_qs);
        QCOMPARE(query.CellDisplayText(1, 2), u"3.00"_qs);
        query.SetCell(1, 1, u"changed"_qs);
        query.PostPending();
        // Run again on the same connection: nothing left behind in the pool trips it.
        query.Close();
        query.Open();
        QCOMPARE(query.CellDisplayText(1, 1), u"changed"_qs);
    }
    QCOMPARE(setup.Scalar(u"SELECT name FROM qs_p_pool WHERE id = 2"_qs).toString(), u"changed"_qs);
}

// Where every column has a fixed size the ODBC road reads blocks of rows; a text column makes it
// read row by row. Both give the same values, across block boundaries, NULLs included.
void QueryTest::odbcBlocksReadAsSingleRows() {
    const QString path = dir_.filePath(u"blocks.db"_qs);
    QFile::remove(path);
    qs::test::Direct setup(qs::test::SqliteDefinition(path));
    QCOMPARE(setup.Exec({u"CREATE TABLE t (i INTEGER, big BIGINT, f DOUBLE, d DATE, "
                         "ts TIMESTAMP)"_qs,
                         u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE "
                         "n < 1300) INSERT INTO t SELECT CASE WHEN n % 7 = 0 THEN NULL ELSE n END, "
                         "9007199254740993 + n, n * 0.25, date('2000-01-01', '+' || n || ' days'), "
                         "datetime('2024-01-01', '+' || n || ' minutes') FROM r"_qs}),
             QString());
    qs::Connection connection;
    connection.SetParams(qs::test::OdbcDefinition(path));
    const auto read = [&](const QString& sql) {
        qs::Query query(&connection);
        query.SetSqlText(sql);
        query.Open();
        QStringList rows;
        if (!query.FetchAll(100000)) return rows;
        for (qsizetype r = 0; r < query.RecordCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 5; ++c) cells << qs::test::Show(query.Value(r, c));
            rows << cells.join(u" | "_qs);
        }
        return rows;
    };
    const QStringList blocks = read(u"SELECT i, big, f, d, ts FROM t ORDER BY rowid"_qs);
    const QStringList single = read(u"SELECT i, big, f, d, ts, 'x' AS t FROM t ORDER BY rowid"_qs);
    QCOMPARE(blocks.size(), 1300);
    QCOMPARE(blocks, single);
    QCOMPARE(blocks[6],
             u"invalid | qlonglong:9007199254741000 | double:1.75 | QDate:2000-01-08 | "
             "QDateTime:2024-01-01T00:07:00.000 spec=0 off=0"_qs);
}

QS_REGISTER_TEST(QueryTest);
#include "query_test.moc"
