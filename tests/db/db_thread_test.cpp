// SPDX-License-Identifier: Apache-2.0
// Database work off the GUI thread: the order of operations, the connection kept on its thread,
// and the error texts the operator reads.
#include "db/db_thread.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <limits>

#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "tests/support/databases.h"
#include "tests/support/error_of.h"
#include "tests/support/stall_tools.h"
#include "tests/support/test_main.h"

using qs::Connection;
using qs::Query;

class DbThreadTest : public QObject {
    Q_OBJECT
  private slots:
    void errorTexts_data();
    void errorTexts();
    void sqliteErrorsReadAsTwoSentences_data();
    void sqliteErrorsReadAsTwoSentences();
    void connectionLivesOnItsThread();
    void startedOperationIsWaitedForInSteps();
    void closingOnAStalledServerEnds();

  private:
    QTemporaryDir dir_;
};

void DbThreadTest::errorTexts_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both, as two sentences")
        << "near \"selec\": syntax error"
        << "Unable to execute statement"
        << "near \"selec\": syntax error.\nUnable to execute statement";
    QTest::newRow("a sentence that has its stop keeps it")
        << "Dynamic SQL Error.  "
        << "Could not prepare statement"
        << "Dynamic SQL Error.\nCould not prepare statement";
    QTest::newRow("SQLite's 'not an error' says nothing")
        << "not an error"
        << "Unable to execute multiple statements at a time"
        << "Unable to execute multiple statements at a time";
    QTest::newRow("driver text only") << ""
                                      << "Unable to open database"
                                      << "Unable to open database";
    QTest::newRow("database text only") << "ERROR:  canceling statement due to user request\n"
                                        << ""
                                        << "ERROR:  canceling statement due to user request";
    QTest::newRow("driver text repeated in the database's")
        << "connection failed: Unable to connect"
        << "Unable to connect"
        << "connection failed: Unable to connect";
    QTest::newRow("nothing at all") << ""
                                    << " "
                                    << "The database reported an error without a message.";
}

void DbThreadTest::errorTexts() {
    QFETCH(QString, database);
    QFETCH(QString, driver);
    QFETCH(QString, expected);
    QCOMPARE(qs::ErrorText(database, driver), expected);
    QCOMPARE(qs::ErrorText(QSqlError(driver, database, QSqlError::StatementError)), expected);
}

void DbThreadTest::sqliteErrorsReadAsTwoSentences_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("syntax error") << "selec 1"
                                  << "near \"selec\": syntax error.\nUnable to execute statement";
    QTest::newRow("two statements") << "SELECT 1; SELECT 2"
                                    << "Unable to execute multiple statements at a time";
}

void DbThreadTest::sqliteErrorsReadAsTwoSentences() {
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    const QString path = dir_.filePath(u"errors.db"_qs);
    { qs::test::Direct create(qs::test::SqliteDefinition(path)); }
    Connection connection;
    connection.SetParams(qs::test::SqliteDefinition(path));
    Query query(&connection);
    query.SetSqlText(sql);
    QCOMPARE(qs::test::ErrorOf([&] { query.Open(); }), expected);
}

void DbThreadTest::connectionLivesOnItsThread() {
    const QString path = dir_.filePath(u"thread.db"_qs);
    { qs::test::Direct create(qs::test::SqliteDefinition(path)); }
    Connection connection;
    connection.SetParams(qs::test::SqliteDefinition(path));
    connection.SetConnected(true);
    // Qt hands a connection out only on the thread that opened it: the GUI thread cannot look
    // it up, the database thread can.
    const QString name = connection.Database().connectionName();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"does not belong to the calling thread"_qs));
    QVERIFY(!QSqlDatabase::database(name, false).isValid());
    bool valid_there = false;
    connection.RunOnDatabaseThread(u"test"_qs, [&](qs::Operation&) {
        valid_there = QSqlDatabase::database(name, false).isOpen();
    });
    QVERIFY(valid_there);
    // Work is done in the order asked, whether waited for or posted.
    QStringList order;
    connection.Thread().Post([&] { order << u"posted"_qs; });
    connection.RunOnDatabaseThread(u"test"_qs, [&](qs::Operation&) { order << u"run"_qs; });
    QCOMPARE(order, (QStringList{u"posted"_qs, u"run"_qs}));
    connection.SetConnected(false);
    QVERIFY(!QSqlDatabase::contains(name));
}

void DbThreadTest::startedOperationIsWaitedForInSteps() {
    qs::DbThread thread;
    // Each step: the GUI thread lets the operation make one thing, and the wait stops at its
    // notice, with the thread still busy; the end stops it for good.
    QSemaphore gate;
    std::atomic<int> made{0};
    std::unique_ptr<qs::DbThread::Started> started =
        thread.Start(u"steps"_qs, [&](qs::Operation& op) {
            for (int i = 1; i <= 3; ++i) {
                gate.acquire();
                made = i;
                op.Notify();
            }
            gate.acquire();
        });
    QVERIFY(thread.Busy());
    for (int i = 1; i <= 3; ++i) {
        gate.release();
        QVERIFY(!thread.WaitNotified(*started));
        QCOMPARE(made.load(), i);
        QVERIFY(thread.Busy());
    }
    gate.release();
    QVERIFY(thread.WaitNotified(*started));
    QVERIFY(started->Ended());
    QVERIFY(!thread.Busy());

    // A cancel ends the waiting with SilentAbort once the operation stopped; an error the
    // operation threw comes out of the wait that sees its end.
    started = thread.Start(u"until cancelled"_qs, [](qs::Operation& op) {
        while (!op.Cancelled()) QThread::msleep(1);
    });
    thread.CancelCurrent();
    bool aborted = false;
    try {
        while (!thread.WaitNotified(*started)) {
        }
    } catch (const qs::SilentAbort&) {
        aborted = true;
    }
    QVERIFY(aborted);
    QVERIFY(!thread.Busy());
    started = thread.Start(u"failing"_qs, [](qs::Operation&) { qs::FailWith(u"broken"_qs); });
    QCOMPARE(qs::test::ErrorOf([&] { thread.WaitNotified(*started); }), u"broken"_qs);
    QVERIFY(!thread.Busy());
}

// A result still open when its window goes is closed on the database thread; a server that
// stopped answering does not keep the window from going, and the thread ends once the network
// lets the close fail.
void DbThreadTest::closingOnAStalledServerEnds() {
    const QStringList pg = qs::test::ServerDefinition(u"PG"_qs);
    QS_REQUIRE_SERVER(pg);
    {
        qs::test::StallingProxy proxy(qs::ParamValue(pg, u"Port"_qs).toInt(),
                                      std::numeric_limits<qint64>::max());
        QVERIFY(proxy.Ok());
        QStringList stalling = pg;
        stalling.removeIf([](const QString& e) {
            return e.startsWith(u"Server="_qs) || e.startsWith(u"Port="_qs);
        });
        stalling << u"Server=127.0.0.1"_qs << u"Port="_qs + QString::number(proxy.Port());
        QElapsedTimer closing;
        {
            Connection connection;
            connection.SetParams(stalling);
            Query query(&connection);
            query.SetSqlText(
                u"SELECT g, repeat('x', 100) AS pad FROM generate_series(1, 200000) g"_qs);
            query.Open();
            QVERIFY(query.Active());
            proxy.StallNow();
            closing.start();
        }
        QVERIFY2(closing.elapsed() < qs::DbThread::kCloseWaitMs + 2000,
                 qPrintable(QString::number(closing.elapsed())));
    }
    // The proxy is gone: the close fails and the thread left behind ends.
    QVERIFY(qs::DbThread::WaitForGivenUpWork(10000));
}

QS_REGISTER_TEST(DbThreadTest);
#include "db_thread_test.moc"
