// Long database work waited for with the progress dialog: Cancel stops statements through each
// client library, a cancelled fetch keeps its rows, and a connect that hangs is given up.
#include "widgets/progress_wait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

#include "db/connection.h"
#include "db/db_thread.h"
#include "db/query.h"
#include "export/types.h"
#include "tests/support/backends.h"
#include "tests/support/cancel_when_shown.h"
#include "tests/support/databases.h"
#include "tests/support/stall_tools.h"
#include "tests/support/test_main.h"

using qs::Connection;
using qs::Query;
using qs::test::CancelWhenShown;

namespace {

// The design answer is well under a second; the bound leaves room for a loaded machine and
// still tells a cancel that works from one that waits for the statement.
constexpr qint64 kCancelBoundMs = 3000;

enum class Outcome { Done, Cancelled, Failed };

// Runs f and tells how it ended; message gets the error's text.
template <class F>
Outcome Run(F&& f, QString* message = nullptr) {
    try {
        f();
        return Outcome::Done;
    } catch (const qs::SilentAbort&) {
        return Outcome::Cancelled;
    } catch (const std::exception& e) {
        if (message) *message = QString::fromUtf8(e.what());
        return Outcome::Failed;
    }
}

}  // namespace

class ProgressWaitTest : public QObject {
    Q_OBJECT
  private slots:
    void longStatementIsCancelled_data();
    void longStatementIsCancelled();
    void cancelledFetchKeepsItsRows();
    void hangingConnectIsGivenUp();

  private:
    QTemporaryDir dir_;
};

void ProgressWaitTest::longStatementIsCancelled_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("slow");
    QTest::addColumn<QString>("quick");
    const QString endless =
        u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r"_qs;
    QTest::newRow("SQLite: sqlite3_interrupt") << "SQLite" << endless << "SELECT 1 AS one";
    QTest::newRow("ODBC: SQLCancel") << "ODBC" << endless << "SELECT 1 AS one";
    QTest::newRow("PostgreSQL: PQcancel") << "PG"
                                          << "SELECT pg_sleep(60) AS slept"
                                          << "SELECT 1 AS one";
    QTest::newRow("Firebird: fb_cancel_operation")
        << "FB"
        << "SELECT count(*) FROM rdb$fields a, rdb$fields b, rdb$fields c, rdb$fields d"
        << "SELECT 1 AS one FROM rdb$database";
}

void ProgressWaitTest::longStatementIsCancelled() {
    QFETCH(QString, slow);
    QFETCH(QString, quick);
    QS_BACKEND(b, u"cancel.db"_qs);
    // The progress dialog, whose Cancel the test presses.
    qs::ProgressWait wait;
    Connection connection;
    connection.Thread().SetWaitUi(&wait);
    connection.SetParams(b.definition);
    connection.SetConnected(true);
    Query query(&connection);
    query.SetSqlText(slow);
    CancelWhenShown press(u"DatabaseProgress"_qs);
    QString message;
    QCOMPARE(Run([&] { query.Open(); }, &message), Outcome::Cancelled);
    QVERIFY(press.Clicked());
    QVERIFY2(press.SinceClick() < kCancelBoundMs, qPrintable(QString::number(press.SinceClick())));
    qInfo("control back %lld ms after Cancel", press.SinceClick());
    QVERIFY(!query.Active());
    // The statement answered the cancel, so the connection goes on.
    QVERIFY(connection.Connected());
    query.SetSqlText(quick);
    query.Open();
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(query.Value(0, 0).toInt(), 1);
}

void ProgressWaitTest::cancelledFetchKeepsItsRows() {
    const QString path = dir_.filePath(u"endless.db"_qs);
    { qs::test::Direct create(qs::test::SqliteDefinition(path)); }
    // The progress dialog, whose Cancel the test presses.
    qs::ProgressWait wait;
    Connection connection;
    connection.Thread().SetWaitUi(&wait);
    connection.SetParams(qs::test::SqliteDefinition(path));
    Query query(&connection);
    query.SetSqlText(
        u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r"_qs);
    query.Open();
    qsizetype kept = 0;
    {
        CancelWhenShown press(u"DatabaseProgress"_qs, 100);
        QVERIFY(!query.FetchAll(std::numeric_limits<qsizetype>::max()));
        QVERIFY(press.Clicked());
        QVERIFY(press.SinceClick() < kCancelBoundMs);
        kept = query.RecordCount();
        // The dialog counted what had come when Cancel was pressed.
        QVERIFY2(press.LabelAtClick().contains(u"records so far"_qs),
                 qPrintable(press.LabelAtClick()));
    }
    // Every row read stays, in order, and the result goes on where it stopped.
    QVERIFY(kept > qs::Query::kRowsetSize);
    QVERIFY(query.Active());
    QVERIFY(!query.AllFetched());
    QVERIFY(!query.Incomplete());
    for (qsizetype r : {qsizetype(0), kept / 2, kept - 1})
        QCOMPARE(query.Value(r, 0).toLongLong(), r + 1);
    QCOMPARE(query.FetchRows(10), 10);
    QCOMPARE(query.Value(kept + 9, 0).toLongLong(), kept + 10);
    query.Close();
    // The cursor was closed on its thread, so the file is free to write to.
    QCOMPARE(qs::test::Direct(qs::test::SqliteDefinition(path)).Exec({u"CREATE TABLE t (a)"_qs}),
             QString());
}

void ProgressWaitTest::hangingConnectIsGivenUp() {
    QStringList def = qs::test::ServerDefinition(u"PG"_qs);
    QS_REQUIRE_SERVER(def);
    qs::test::SilentListener hanging;
    QVERIFY(hanging.Ok());
    QStringList stuck = def;
    for (QString& e : stuck) {
        if (e.startsWith(u"Server="_qs)) e = u"Server=127.0.0.1"_qs;
        if (e.startsWith(u"Port="_qs)) e = u"Port="_qs + QString::number(hanging.Port());
    }
    // The progress dialog, whose Cancel the test presses.
    qs::ProgressWait wait;
    Connection connection;
    connection.Thread().SetWaitUi(&wait);
    connection.SetParams(stuck);
    CancelWhenShown press(u"DatabaseProgress"_qs);
    QCOMPARE(Run([&] { connection.SetConnected(true); }), Outcome::Cancelled);
    QVERIFY(press.SinceClick() < kCancelBoundMs);
    qInfo("control back %lld ms after Cancel", press.SinceClick());
    QVERIFY(!connection.Connected());
    // The connect given up on still waits in the client library; the next one runs on a fresh
    // thread and reaches the real server.
    connection.SetParams(def);
    connection.SetConnected(true);
    Query query(&connection);
    query.SetSqlText(u"SELECT 2 AS two"_qs);
    query.Open();
    QCOMPARE(query.Value(0, 0).toInt(), 2);
    hanging.Close();
}

QS_REGISTER_TEST(ProgressWaitTest);
#include "progress_wait_test.moc"
