// SPDX-License-Identifier: Apache-2.0
// Long database work waited for with the progress dialog: Cancel stops statements through each
// client library, a cancelled fetch keeps its rows, and a connect that hangs is given up.
#include "widgets/progress_wait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

#include "db/connection.h"
#include "db/connection_sockets.h"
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
// Where the database no longer answers at all, the connection is cut: control is back within
// this, and the sockets are gone soon after.
constexpr qint64 kCutBoundMs = 2000;

// The sockets this process holds to a port on loopback.
int SocketsTo(int port) {
    return static_cast<int>(qs::SocketSnapshot().NewTo(port).size());
}

// Waits up to ms for this process to hold no socket to port; whether it got there.
bool NoSocketsTo(int port, int ms) {
    QElapsedTimer t;
    t.start();
    while (SocketsTo(port) > 0) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

// def with its server and port replaced by 127.0.0.1:port.
QStringList Through(QStringList def, int port) {
    for (QString& e : def) {
        if (e.startsWith(u"Server="_qs)) e = u"Server=127.0.0.1"_qs;
        if (e.startsWith(u"Port="_qs)) e = u"Port="_qs + QString::number(port);
    }
    if (!def.contains(u"Port="_qs + QString::number(port)))
        def << u"Port="_qs + QString::number(port);
    return def;
}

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
    void silentServerIsCut_data();
    void silentServerIsCut();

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
    // The connect that waited was cut: it ended, and holds no socket to the silent server.
    QVERIFY2(NoSocketsTo(hanging.Port(), kCutBoundMs),
             qPrintable(QString::number(SocketsTo(hanging.Port()))));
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

// A server that stops answering before the first rows of a statement, and also to the cancel
// request itself: control is back soon after Cancel, the connection is cut, and the result the
// grid showed before stays, marked incomplete with the reason.
void ProgressWaitTest::silentServerIsCut_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("cancel_stalls");
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("next_sql");
    const QString pg_earlier = u"SELECT g FROM generate_series(1, 500) g"_qs;
    const QString fb_earlier = u"SELECT rdb$field_name FROM rdb$fields"_qs;
    QTest::newRow("PostgreSQL, stalled before the first rows")
        << "PG" << false << pg_earlier << "SELECT 1 AS one";
    QTest::newRow("PostgreSQL, the cancel request stalls too")
        << "PG" << true << pg_earlier << "SELECT 1 AS one";
    // Firebird's cancel goes over the connection itself, whose answers stall.
    QTest::newRow("Firebird, stalled before the first rows")
        << "FB" << false << fb_earlier << "SELECT 1 AS one FROM rdb$database";
}

void ProgressWaitTest::silentServerIsCut() {
    QFETCH(QString, backend);
    QFETCH(bool, cancel_stalls);
    QFETCH(QString, earlier);
    QFETCH(QString, next_sql);
    const QStringList def = qs::test::ServerDefinition(backend);
    QS_REQUIRE_SERVER(def);
    const int port = qs::ParamValue(def, u"Port"_qs).toInt();
    qs::test::StallingProxy proxy(port, std::numeric_limits<qint64>::max());
    QVERIFY(proxy.Ok());
    qs::ProgressWait wait;
    Connection connection;
    connection.Thread().SetWaitUi(&wait);
    connection.SetParams(Through(def, proxy.Port()));
    connection.SetConnected(true);
    Query query(&connection);
    query.SetSqlText(earlier);
    query.Open();
    QCOMPARE(query.RecordCount(), Query::kRowsetSize);
    QVERIFY(!query.AllFetched());
    const QVariant last_shown = query.Value(49, 0);

    proxy.StallNow();
    if (cancel_stalls) proxy.HoldNewConnections();
    Query next(&connection);
    next.SetSqlText(next_sql);
    CancelWhenShown press(u"DatabaseProgress"_qs);
    QCOMPARE(Run([&] { next.Open(); }), Outcome::Cancelled);
    QVERIFY(press.Clicked());
    qInfo("control back %lld ms after Cancel", press.SinceClick());
    QVERIFY2(press.SinceClick() < kCutBoundMs, qPrintable(QString::number(press.SinceClick())));
    QVERIFY(!next.Active());
    QVERIFY(!connection.Connected());
    // The cut connection is closed by its thread once the call returns; only a stalled cancel
    // request may still wait on its own socket.
    QElapsedTimer t;
    t.start();
    while (SocketsTo(proxy.Port()) > (cancel_stalls ? 1 : 0) && t.elapsed() < kCutBoundMs)
        QTest::qWait(20);
    QVERIFY2(SocketsTo(proxy.Port()) <= (cancel_stalls ? 1 : 0),
             qPrintable(QString::number(SocketsTo(proxy.Port()))));

    // The earlier result keeps its rows and says why its rest is missing.
    QVERIFY(query.Active());
    QCOMPARE(query.RecordCount(), Query::kRowsetSize);
    QCOMPARE(query.Value(49, 0), last_shown);
    QVERIFY(query.Incomplete());
    QVERIFY2(query.IncompleteReason().contains(u"connection was cut"_qs),
             qPrintable(query.IncompleteReason()));

    // A fresh connection works, straight to the server.
    connection.SetParams(def);
    next.Open();
    QCOMPARE(next.Value(0, 0).toInt(), 1);
}

QS_REGISTER_TEST(ProgressWaitTest);
#include "progress_wait_test.moc"
