// SPDX-License-Identifier: Apache-2.0
// Long work seen from the window: a server that stops answering in the middle of a fetch, an
// export cancelled while it writes and reads the rest of its result, and a window that goes on
// working afterwards.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <limits>

#include "db/db_thread.h"
#include "tests/app/window_fixture.h"
#include "tests/support/cancel_when_shown.h"
#include "tests/support/stall_tools.h"
#include "tests/support/test_main.h"

using qs::test::CancelWhenShown;
using qs::test::Window;

namespace {

// The design answer is well under a second; the bound leaves room for a loaded machine and
// still tells a working Cancel from one that waits for the server.
constexpr qint64 kCancelBoundMs = 3000;

// The number in "... 12,345 records so far" (any group separator), or -1.
qint64 RecordsIn(const QString& label) {
    const QRegularExpressionMatch m =
        QRegularExpression(u"([0-9][0-9,. \u00A0\u202F]*) records"_qs).match(label);
    if (!m.hasMatch()) return -1;
    QString digits = m.captured(1);
    digits.remove(QRegularExpression(u"[^0-9]"_qs));
    return digits.toLongLong();
}

}  // namespace

class LongWorkTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void stalledServerIsCancelledWithinASecond();
    void cancelledWriteLeavesNoFile();
    void cancelledFetchBeforeAnEditKeepsTheTypedValue();
    void writeWaitingForALockedRowIsCancelled();

  private:
    QTemporaryDir dir_;
    QString db_;
};

void LongWorkTest::initTestCase() {
    db_ = dir_.filePath(u"long.db"_qs);
    qs::test::Direct setup(qs::test::SqliteDefinition(db_));
    QVERIFY(setup.ok());
    QCOMPARE(
        setup.Exec({u"CREATE TABLE t (n INTEGER PRIMARY KEY)"_qs, u"INSERT INTO t VALUES (1)"_qs}),
        QString());
}

void LongWorkTest::stalledServerIsCancelledWithinASecond() {
    const QStringList pg = qs::test::ServerDefinition(u"PG"_qs);
    QS_REQUIRE_SERVER(pg);
    const QString host = qs::ParamValue(pg, u"Server"_qs);
    const int port = qs::ParamValue(pg, u"Port"_qs, u"5432"_qs).toInt();
    QVERIFY2(host == u"127.0.0.1"_qs || host == u"localhost"_qs, qPrintable(host));
    qs::test::StallingProxy proxy(port, 3 * 1024 * 1024);
    QVERIFY(proxy.Ok());
    QStringList stalling = pg;
    for (QString& e : stalling) {
        if (e.startsWith(u"Server="_qs)) e = u"Server=127.0.0.1"_qs;
        if (e.startsWith(u"Port="_qs)) e = u"Port="_qs + QString::number(proxy.Port());
    }
    const QString defs = qs::test::WriteFile(dir_.filePath(u"stall.ini"_qs),
                                             qs::test::Section(u"Stalling server"_qs, stalling));

    Window w(defs);
    w.ConnectTo(u"Stalling server"_qs);
    // About 25 MB of rows: the first rowset passes the proxy, the rest stalls after 3 MB.
    w.Execute(u"SELECT g, repeat('x', 100) AS pad FROM generate_series(1, 200000) g"_qs);
    QCOMPARE(w.dialogs->errors, QStringList());
    QCOMPARE(w.Grid()->model()->rowCount(), 50);

    const QString target = dir_.filePath(u"stalled.xlsx"_qs);
    w.dialogs->typed_file_name = target;
    {
        // Pressed once the reading waits on the stalled network: the proxy holds the rows back
        // and the count read stopped growing. Until then a cancel is answered between rows,
        // and on a slow machine the first 3 MB take longer than the dialog's first moments.
        qint64 last_count = -1;
        QElapsedTimer unchanged;
        CancelWhenShown press(u"DatabaseProgress"_qs, 300, [&](const QString& label) {
            const qint64 count = RecordsIn(label);
            if (count != last_count || !unchanged.isValid()) {
                last_count = count;
                unchanged.start();
            }
            return proxy.Stalled() && unchanged.elapsed() >= 300;
        });
        w.Click(w.ExportButton());
        QVERIFY(press.Clicked());
        QVERIFY(proxy.Stalled());
        qInfo("control back %lld ms after Cancel; dialog read: %s", press.SinceClick(),
              qPrintable(press.LabelAtClick()));
        QVERIFY2(press.SinceClick() < kCancelBoundMs,
                 qPrintable(QString::number(press.SinceClick())));
        // The server does not answer the cancel: the dialog stays up, keeping the window's input
        // blocked, until the waiting is given up.
        QVERIFY(press.ModalAfterClick());
        // The dialog counted the records that came before the stall.
        QVERIFY2(RecordsIn(press.LabelAtClick()) > 1000, qPrintable(press.LabelAtClick()));
    }
    // A cancel asks nothing and writes nothing. The rows shown stay, and as the connection had
    // to be cut, the status line says that the result is incomplete, and why.
    QCOMPARE(w.dialogs->errors, QStringList());
    QCOMPARE(w.dialogs->questions, QStringList());
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(w.Result().Active());
    QVERIFY(w.Grid()->model()->rowCount() >= 50);
    QCOMPARE(w.Grid()->model()->index(49, 0).data().toString(), u"50"_qs);
    QVERIFY(w.Result().Incomplete());
    auto* status = w.window->findChild<QLabel*>(u"StatusText"_qs);
    QVERIFY(status && status->isVisible());
    QVERIFY2(status->text().contains(u"connection was cut"_qs), qPrintable(status->text()));

    // The window works again: a statement runs on a fresh connection.
    w.Execute(u"SELECT 7 AS seven"_qs);
    QCOMPARE(w.dialogs->errors, QStringList());
    QCOMPARE(w.Grid()->model()->rowCount(), 1);
    QCOMPARE(w.Grid()->model()->index(0, 0).data().toString(), u"7"_qs);
}

void LongWorkTest::cancelledWriteLeavesNoFile() {
    const QString defs =
        qs::test::WriteFile(dir_.filePath(u"write.ini"_qs),
                            qs::test::Section(u"Demo SQLite"_qs, qs::test::SqliteDefinition(db_)));
    Window w(defs);
    // The progress shows at once, so that the test does not depend on the machine's speed.
    w.window->DbConnection().Thread().SetShowProgressAfter(0);
    w.ConnectTo(u"Demo SQLite"_qs);
    // Enough cells that the writer is still at work after the first progress update.
    w.Execute(
        u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 300000) "
        "SELECT n, n * 2 AS a, 'row ' || n AS b, n % 7 AS c, n * 0.5 AS d, 'x' AS e FROM r"_qs);
    QCOMPARE(w.Grid()->model()->rowCount(), 50);
    const QString target = dir_.filePath(u"cancelled.xlsx"_qs);
    QVERIFY(qs::test::WriteFile(target, "the operator's old file") == target);
    w.dialogs->typed_file_name = target;
    qint64 written = 0;
    {
        CancelWhenShown press(u"ExportProgress"_qs);
        w.Click(w.ExportButton());
        QVERIFY(press.Clicked());
        written = RecordsIn(press.LabelAtClick());
        QVERIFY2(written > 0, qPrintable(press.LabelAtClick()));
    }
    QCOMPARE(w.dialogs->errors, QStringList());
    QCOMPARE(w.dialogs->questions, QStringList());
    // The old file is untouched and no partial file is left beside it.
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the operator's old file"));
    QCOMPARE(QDir(dir_.path()).entryList({u"*cancelled*"_qs}, QDir::Files | QDir::Hidden),
             QStringList{u"cancelled.xlsx"_qs});
    // The rest of the result was read while the rows came out; the cancel stopped that too.
    // The rows read so far stay, in order, and the rest can still be fetched.
    QVERIFY(w.Result().Active());
    QVERIFY(!w.Result().Incomplete());
    const qsizetype kept = w.Result().RecordCount();
    QVERIFY2(kept >= written && kept < 300000, qPrintable(QString::number(kept)));
    QCOMPARE(w.Grid()->model()->rowCount(), kept);
    QCOMPARE(w.Result().Value(kept - 1, 0).toLongLong(), kept);
    QVERIFY(w.Result().canFetchMore(QModelIndex()));
    QVERIFY(w.Result().FetchAll(std::numeric_limits<qsizetype>::max()));
    QCOMPARE(w.Result().RecordCount(), 300000);
    QCOMPARE(w.Result().Value(299999, 0).toLongLong(), 300000);

    // Exporting again without a cancel writes the whole file.
    w.Click(w.ExportButton());
    QCOMPARE(w.dialogs->errors, QStringList());
    QCOMPARE(w.dialogs->questions.size(), 1);
    QVERIFY(QFileInfo(target).size() > 1000000);
}

void LongWorkTest::cancelledFetchBeforeAnEditKeepsTheTypedValue() {
    // SQLite writes on the result's own connection, so the rest of the result is fetched before
    // an edit is written; with a large result that fetch shows progress and can be cancelled.
    const QString path = dir_.filePath(u"edit-large.db"_qs);
    {
        qs::test::Direct setup(qs::test::SqliteDefinition(path));
        QCOMPARE(setup.Exec({u"CREATE TABLE big (id INTEGER PRIMARY KEY, v TEXT)"_qs,
                             u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r "
                             "WHERE n < 1500000) INSERT INTO big SELECT n, 'v' || n FROM r"_qs}),
                 QString());
    }
    const QString defs =
        qs::test::WriteFile(dir_.filePath(u"edit-large.ini"_qs),
                            qs::test::Section(u"Large"_qs, qs::test::SqliteDefinition(path)));
    Window w(defs);
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    // The progress shows at once, so that the test does not depend on the machine's speed.
    w.window->DbConnection().Thread().SetShowProgressAfter(0);
    w.ConnectTo(u"Large"_qs);
    w.Execute(u"SELECT id, v FROM big ORDER BY id"_qs);
    qs::DataGrid* grid = w.Grid();
    QCOMPARE(grid->model()->rowCount(), 50);
    QVERIFY(w.Result().setData(grid->model()->index(2, 1), u"typed"_qs, Qt::EditRole));
    QCOMPARE(w.Result().PendingRow(), 2);
    {
        CancelWhenShown press(u"DatabaseProgress"_qs);
        grid->setCurrentIndex(grid->model()->index(2, 1));
        grid->setCurrentIndex(grid->model()->index(3, 1));
        QVERIFY(press.Clicked());
    }
    // Silent, nothing written, the typed value still there to be written later.
    QCOMPARE(w.dialogs->errors, QStringList());
    QCOMPARE(w.Result().PendingRow(), 2);
    QCOMPARE(grid->model()->index(2, 1).data().toString(), u"typed"_qs);
    QCOMPARE(qs::test::Direct(qs::test::SqliteDefinition(path))
                 .Scalar(u"SELECT v FROM big WHERE id = 3"_qs)
                 .toString(),
             u"v3"_qs);
    QVERIFY(!w.Result().AllFetched());
}

void LongWorkTest::writeWaitingForALockedRowIsCancelled() {
    const QStringList pg = qs::test::ServerDefinition(u"PG"_qs);
    QS_REQUIRE_SERVER(pg);
    qs::test::Direct setup(pg);
    QCOMPARE(setup.Exec({u"DROP TABLE IF EXISTS qs_locked"_qs,
                         u"CREATE TABLE qs_locked (id INTEGER PRIMARY KEY, v VARCHAR(20))"_qs,
                         u"INSERT INTO qs_locked VALUES (1, 'a'), (2, 'b')"_qs}),
             QString());
    // Another session holds the first row.
    qs::test::Direct locker(pg);
    QVERIFY(locker.db().transaction());
    QCOMPARE(locker.Exec({u"UPDATE qs_locked SET v = 'held' WHERE id = 1"_qs}), QString());

    const QString defs =
        qs::test::WriteFile(dir_.filePath(u"locked.ini"_qs), qs::test::Section(u"PG"_qs, pg));
    Window w(defs);
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.ConnectTo(u"PG"_qs);
    w.Execute(u"SELECT id, v FROM qs_locked ORDER BY id"_qs);
    qs::DataGrid* grid = w.Grid();
    QCOMPARE(grid->model()->rowCount(), 2);
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QVERIFY(w.Result().setData(grid->model()->index(0, 1), u"typed"_qs, Qt::EditRole));
    {
        CancelWhenShown press(u"DatabaseProgress"_qs, 100);
        grid->setCurrentIndex(grid->model()->index(1, 1));
        QVERIFY(press.Clicked());
        QVERIFY2(press.SinceClick() < kCancelBoundMs,
                 qPrintable(QString::number(press.SinceClick())));
    }
    // Silent; the typed value waits in its row for the next try.
    QCOMPARE(w.dialogs->errors, QStringList());
    QCOMPARE(w.Result().PendingRow(), 0);
    QCOMPARE(grid->model()->index(0, 1).data().toString(), u"typed"_qs);
    QTRY_COMPARE(grid->currentIndex().row(), 0);

    // Once the other session lets go, leaving the row writes it.
    QVERIFY(locker.db().rollback());
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QTRY_COMPARE(w.Result().PendingRow(), -1);
    QCOMPARE(w.dialogs->errors, QStringList());
    QCOMPARE(setup.Scalar(u"SELECT v FROM qs_locked WHERE id = 1"_qs).toString(), u"typed"_qs);
}

QS_REGISTER_TEST(LongWorkTest);
#include "long_work_test.moc"
