// SPDX-License-Identifier: Apache-2.0
// Export of a result not yet all fetched: the window writes the rows it has while the rest is
// read on the database thread, taking each block into the grid as it comes. Every row reaches
// the workbook in order; a failed read fails the export and leaves the target as it was.
#include <QFile>
#include <QFileInfo>
#include <limits>

#include "tests/app/window_fixture.h"
#include "tests/support/backends.h"
#include "tests/support/test_main.h"
#include "tests/support/workbooks.h"

using qs::test::Window;

class StreamedExportTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void everyRowInOrder_data();
    void everyRowInOrder();
    void failedReadLeavesTheTargetAndTheRowsRead();

  private:
    QTemporaryDir dir_;
};

void StreamedExportTest::initTestCase() {
    QVERIFY(dir_.isValid());
}

void StreamedExportTest::everyRowInOrder_data() {
    QTest::addColumn<QString>("backend");
    for (const char* name : {"SQLite", "FB", "PG"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void StreamedExportTest::everyRowInOrder() {
    QS_BACKEND(b, u"streamed.db"_qs);
    // Several blocks of the reading; Firebird's recursion stops at 1,024 levels, so its rows
    // are a cross product.
    constexpr int kRows = 40000;
    QString sql;
    if (b.Firebird())
        sql =
            u"WITH RECURSIVE d(n) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT n + 1 FROM d "
            "WHERE n < 199) SELECT a.n * 200 + b.n + 1 AS n, 'row ' || (a.n * 200 + b.n + 1) "
            "AS label FROM d a CROSS JOIN d b ORDER BY 1"_qs;
    else if (b.Postgres())
        sql = u"SELECT g AS n, 'row ' || g AS label FROM generate_series(1, 40000) g"_qs;
    else
        sql =
            u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 40000) "
            "SELECT n, 'row ' || n AS label FROM r"_qs;
    const QString defs = qs::test::WriteFile(dir_.filePath(u"streamed-%1.ini"_qs.arg(b.name)),
                                             qs::test::Section(u"Here"_qs, b.definition));
    Window w(defs);
    w.ConnectTo(u"Here"_qs);
    w.Execute(sql);
    QCOMPARE(w.dialogs->errors, QStringList());
    QCOMPARE(w.Grid()->model()->rowCount(), 50);

    // While the rest comes, nothing else may read from the result.
    int insertions = 0;
    bool fetch_offered = false;
    const QMetaObject::Connection watch =
        QObject::connect(&w.Result(), &QAbstractItemModel::rowsInserted, [&] {
            ++insertions;
            fetch_offered = fetch_offered || w.Result().canFetchMore(QModelIndex());
        });
    const QString file = dir_.filePath(u"streamed-%1.xlsx"_qs.arg(b.name));
    w.dialogs->typed_file_name = file;
    w.dialogs->answers = {false};
    w.Click(w.ExportButton());
    QObject::disconnect(watch);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    QCOMPARE(w.dialogs->questions.size(), 1);
    QVERIFY(insertions > 1);
    QVERIFY(!fetch_offered);
    QCOMPARE(w.Result().RecordCount(), kRows);
    QVERIFY(w.Result().AllFetched());

    // Every row, in order (numbers as text unless typed cells are asked for); the count was known
    // only at the end, so the workbook lists its sheet after it, as the exporter's does.
    const QString out = qs::test::RunPython(
        u"import sys, zipfile, openpyxl\n"
        "names = zipfile.ZipFile(sys.argv[1]).namelist()\n"
        "print(names.index('xl/workbook.xml') > names.index('xl/worksheets/sheet1.xml'))\n"
        "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).active\n"
        "rows = list(ws.iter_rows(values_only=True))\n"
        "print(tuple(c.lower() for c in rows[0]))\n"
        "bad = [i for i, r in enumerate(rows[1:], 1) if (str(r[0]), r[1]) != (str(i), 'row %d' % "
        "i)]\n"
        "print(len(rows) - 1, bad[:3])\n"_qs,
        {file});
    QCOMPARE(out, u"True\n('n', 'label')\n40000 []\n"_qs);
}

void StreamedExportTest::failedReadLeavesTheTargetAndTheRowsRead() {
    // SQLite fails the statement at row 30,000 (abs() of the smallest integer overflows), well
    // after the writing began.
    const QString db = dir_.filePath(u"failing.db"_qs);
    QCOMPARE(qs::test::Direct(qs::test::SqliteDefinition(db)).Exec({u"CREATE TABLE t (n INT)"_qs}),
             QString());
    const QString defs =
        qs::test::WriteFile(dir_.filePath(u"failing.ini"_qs),
                            qs::test::Section(u"Demo SQLite"_qs, qs::test::SqliteDefinition(db)));
    Window w(defs);
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(
        u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 60000) "
        "SELECT n, CASE WHEN n = 30000 THEN abs(-9223372036854775807 - 1) ELSE n END AS v "
        "FROM r"_qs);
    QCOMPARE(w.Grid()->model()->rowCount(), 50);
    const QString target = dir_.filePath(u"failing.xlsx"_qs);
    QVERIFY(qs::test::WriteFile(target, "the operator's old file") == target);
    w.dialogs->typed_file_name = target;
    w.Click(w.ExportButton());
    QCOMPARE(w.dialogs->errors.size(), 1);
    QVERIFY2(w.dialogs->errors.first().contains(u"The result is incomplete"_qs),
             qPrintable(w.dialogs->errors.first()));
    QVERIFY2(w.dialogs->errors.first().contains(u"integer overflow"_qs),
             qPrintable(w.dialogs->errors.first()));
    QVERIFY(w.dialogs->questions.isEmpty());
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the operator's old file"));
    QCOMPARE(QDir(dir_.path()).entryList({u"*failing.xlsx*"_qs}, QDir::Files | QDir::Hidden),
             QStringList{u"failing.xlsx"_qs});
    // The rows before the failure stay in the grid; the result says it is incomplete.
    QVERIFY(w.Result().Incomplete());
    QCOMPARE(w.Result().RecordCount(), 29999);
    QCOMPARE(w.Result().Value(29998, 0).toLongLong(), 29999);
    QVERIFY(!w.Result().canFetchMore(QModelIndex()));
}

QS_REGISTER_TEST(StreamedExportTest);
#include "streamed_export_test.moc"
