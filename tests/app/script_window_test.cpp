// SPDX-License-Identifier: Apache-2.0
// Scripts of several statements in the window: each result set in a tab of its own, the rows
// that statements without a result changed in the status line, a failing statement named by its
// number with the earlier results kept, the script's own quoting as each database's client reads
// it ($$ bodies on PostgreSQL, SET TERM on Firebird), and the export of the current tab or of
// every tab as one sheet each.
#include <QLabel>
#include <QTabBar>

#include "app/export_command.h"
#include "app/script_results.h"
#include "db/db_thread.h"
#include "tests/app/window_fixture.h"
#include "tests/support/cancel_when_shown.h"
#include "tests/support/test_main.h"
#include "tests/support/workbooks.h"

using qs::test::Window;

class ScriptWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void sqliteScriptGivesATabPerResult();
    void failingStatementStopsTheScript();
    void exportSavesTheCurrentTabOrEveryTab();
    void cancelStopsTheScript();
    void serverScripts_data();
    void serverScripts();

  private:
    QTemporaryDir dir_;
    QString defs_;
};

namespace {

// The result of a tab as lines of tab-separated values, the titles first.
QStringList TabRows(qs::ScriptResults& script, int tab) {
    qs::Query& q = script.ResultQuery(tab);
    QStringList lines, titles;
    for (int c = 0; c < q.FieldCount(); ++c)
        titles << q.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    lines << titles.join(u'\t');
    for (qsizetype r = 0; r < q.RecordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < q.FieldCount(); ++c) cells << q.CellDisplayText(r, c);
        lines << cells.join(u'\t');
    }
    return lines;
}

QStringList TabTitles(const qs::ScriptResults& script) {
    QStringList titles;
    for (int i = 0; i < script.count(); ++i) titles << script.tabText(i);
    return titles;
}

QString StatusText(const Window& w) {
    auto* status = w.Find<QLabel>("StatusText");
    return status && status->isVisible() ? status->text() : QString();
}

}  // namespace

void ScriptWindowTest::initTestCase() {
    QVERIFY(dir_.isValid());
    const QString db = dir_.filePath(u"script.db"_qs);
    qs::test::Direct setup(qs::test::SqliteDefinition(db));
    QCOMPARE(setup.Exec({u"CREATE TABLE script_seed (x INT)"_qs}), QString());
    defs_ = qs::test::WriteDefinitions(dir_, db);
}

void ScriptWindowTest::sqliteScriptGivesATabPerResult() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    const QRect designed = w.Grid()->geometry();
    const QString script =
        u"CREATE TABLE script_items (id INTEGER PRIMARY KEY, name TEXT);\n"
        "INSERT INTO script_items VALUES (1, 'a;b'), (2, 'it''s');\n"
        "-- the rows, then their count\n"
        "SELECT id, name AS \"n;\" FROM script_items ORDER BY id;\n"
        "/* ; */ SELECT count(*) AS total FROM script_items;\n"_qs;
    w.Execute(script);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    QVERIFY(w.window->ShowsScript());
    qs::ScriptResults& tabs = *w.window->Script();
    QCOMPARE(TabTitles(tabs),
             (QStringList{u"3: SELECT id, name…"_qs, u"4: SELECT count(*) AS…"_qs}));
    QCOMPARE(TabRows(tabs, 0), (QStringList{u"id\tn;"_qs, u"1\ta;b"_qs, u"2\tit's"_qs}));
    QCOMPARE(TabRows(tabs, 1), (QStringList{u"total"_qs, u"2"_qs}));
    QCOMPARE(StatusText(w),
             u"Statement 1 of 4: 0 rows affected. Statement 2 of 4: 2 rows affected."_qs);
    // The tabs stand where the grid stood, as wide (the status line under the panes takes its
    // height); each grid counts its own rows.
    QCOMPARE(tabs.x(), designed.x());
    QCOMPARE(tabs.width(), designed.width());
    QVERIFY(!w.Grid()->isVisible());
    QTRY_VERIFY(tabs.ResultGrid(0)
                    .findChild<QLabel*>(u"ResultSummary"_qs)
                    ->text()
                    .startsWith(u"2 rows in"_qs));
    // Editing a tab of a single-table SELECT writes back to its table.
    tabs.ResultQuery(0).SetCell(0, 1, u"changed"_qs);
    tabs.WritePending();
    // The history keeps the script whole.
    QVERIFY(w.window->History().Entries().contains(script));

    // One statement again: the single grid as designed, nothing else.
    w.Execute(u"SELECT name FROM script_items WHERE id = 1"_qs);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    QVERIFY(!w.window->ShowsScript());
    QVERIFY(w.Grid()->isVisible());
    QTRY_COMPARE(w.Grid()->geometry(), designed);
    QCOMPARE(w.window->size(), QSize(843, 517));
    QCOMPARE(w.Result().CellDisplayText(0, 0), u"changed"_qs);
    // A single statement with its terminator runs as typed.
    w.Execute(u"SELECT 7 AS seven;"_qs);
    QVERIFY(w.dialogs->errors.isEmpty());
    QVERIFY(!w.window->ShowsScript());
    QCOMPARE(w.Result().CellDisplayText(0, 0), u"7"_qs);
}

void ScriptWindowTest::failingStatementStopsTheScript() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(
        u"SELECT 1 AS a; CREATE TABLE script_fail (x INT); SELECT missing FROM nowhere;"
        " CREATE TABLE script_never (x INT); SELECT 5 AS e"_qs);
    QCOMPARE(w.dialogs->errors.size(), 1);
    QVERIFY2(w.dialogs->errors[0].startsWith(u"Statement 3 of 5 failed: "_qs),
             qPrintable(w.dialogs->errors[0]));
    QVERIFY2(w.dialogs->errors[0].contains(u"nowhere"_qs), qPrintable(w.dialogs->errors[0]));
    // What ran before stays; nothing after it ran.
    QCOMPARE(TabTitles(*w.window->Script()), QStringList{u"1: SELECT 1 AS…"_qs});
    QCOMPARE(TabRows(*w.window->Script(), 0), (QStringList{u"a"_qs, u"1"_qs}));
    QCOMPARE(StatusText(w), u"Statement 2 of 5: 0 rows affected."_qs);
    w.dialogs->errors.clear();
    w.Execute(u"SELECT count(*) AS n FROM sqlite_master WHERE name LIKE 'script_never'"_qs);
    QCOMPARE(w.Result().CellDisplayText(0, 0), u"0"_qs);
}

void ScriptWindowTest::exportSavesTheCurrentTabOrEveryTab() {
    if (!qs::test::PythonWithOpenpyxl()) QSKIP("no Python with openpyxl");
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    // More rows than a fetch brings: the export fetches the rest of every tab.
    w.Execute(
        u"SELECT 'x' AS first;\n"
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 70)"
        " SELECT n FROM r;\n"
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 60)"
        " SELECT n * 2 AS twice FROM r"_qs);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    qs::ScriptResults& tabs = *w.window->Script();
    QCOMPARE(tabs.count(), 3);
    QVERIFY(!tabs.ResultQuery(2).AllFetched());

    // The current tab alone, as a single result is saved.
    tabs.setCurrentIndex(1);
    const QString one = dir_.filePath(u"one.xlsx"_qs);
    w.dialogs->typed_file_name = one;
    w.Click(w.ExportButton());
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    QCOMPARE(w.dialogs->last_save_dialog.every_result, std::optional<bool>(false));
    QCOMPARE(w.dialogs->last_save_dialog.results, 3);
    const QStringList rows = qs::test::ReadSheet(one);
    QCOMPARE(rows.size(), 71);
    QCOMPARE(rows.front(), u"n"_qs);
    QCOMPARE(rows.back(), u"70"_qs);

    // Every tab, one sheet each, named as the exporter names unnamed statements' sheets.
    const QString every = dir_.filePath(u"every.xlsx"_qs);
    w.dialogs->typed_file_name = every;
    w.dialogs->every_result = true;
    w.Click(w.ExportButton());
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    const QString out = qs::test::RunPython(
        u"import sys, openpyxl\n"
        "book = openpyxl.load_workbook(sys.argv[1])\n"
        "for ws in book.worksheets:\n"
        "    values = [r[0] for r in ws.iter_rows(values_only=True)]\n"
        "    print(ws.title, len(values), values[0], values[-1])\n"_qs,
        {every});
    QCOMPARE(out, u"Sheet1 2 first x\nSheet2 71 n 70\nSheet3 61 twice 120\n"_qs);

    // Both choices at once are refused, and nothing is written.
    const QString both = dir_.filePath(u"both.xlsx"_qs);
    w.dialogs->typed_file_name = both;
    w.dialogs->selected_rows_only = true;
    tabs.ResultGrid(1).selectRow(3);
    w.Click(w.ExportButton());
    QCOMPARE(w.dialogs->errors, QStringList{qs::ExportCommand::SelectedAndEveryText()});
    QVERIFY(!QFile::exists(both));
}

void ScriptWindowTest::cancelStopsTheScript() {
    Window w(defs_);
    // The progress shows at once, so that the test does not depend on the machine's speed.
    w.window->DbConnection().Thread().SetShowProgressAfter(0);
    w.ConnectTo(u"Demo SQLite"_qs);
    {
        // Cancel while the first result is read whole, before the next statement runs.
        qs::test::CancelWhenShown press(u"DatabaseProgress"_qs, 300);
        w.Execute(
            u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5000000)"
            " SELECT n FROM r;\n"
            "CREATE TABLE script_after_cancel (x INT)"_qs);
        QVERIFY(press.Clicked());
    }
    // Silent; the statement after it never ran, the rows read so far stay.
    QCOMPARE(w.dialogs->errors, QStringList());
    QCOMPARE(w.window->Script()->count(), 1);
    QVERIFY(!w.window->Script()->ResultQuery(0).AllFetched());
    w.Execute(u"SELECT count(*) FROM sqlite_master WHERE name = 'script_after_cancel'"_qs);
    QCOMPARE(w.Result().CellDisplayText(0, 0), u"0"_qs);
}

void ScriptWindowTest::serverScripts_data() {
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("rows");
    // One statement in the client's own quoting: it runs in the single grid.
    QTest::addColumn<QString>("single");
    QTest::addColumn<QString>("value");
    // A function body holding ';' between dollar quotes, then the function called.
    QTest::newRow("PostgreSQL")
        << u"PostgreSQL test"_qs
        << u"CREATE OR REPLACE FUNCTION script_twice(v int) RETURNS int AS $body$\n"
           "BEGIN\n  v := v * 2; -- ;\n  RETURN v;\nEND;\n$body$ LANGUAGE plpgsql;\n"
           "SELECT script_twice(21) AS answer;\n"
           "DROP FUNCTION script_twice(int);"_qs
        << QStringList{u"answer"_qs, u"42"_qs} << u"SELECT $$a;b$$ AS v;"_qs << u"a;b"_qs;
    // isql's own terminator switch around a block whose statements end in ';'.
    QTest::newRow("Firebird")
        << u"Firebird test"_qs
        << u"RECREATE TABLE script_fb (a INT);\n"
           "SET TERM ^ ;\n"
           "EXECUTE BLOCK AS\n  DECLARE i INT = 0;\nBEGIN\n"
           "  WHILE (i < 3) DO\n  BEGIN\n    i = i + 1;\n    INSERT INTO script_fb VALUES (:i);\n"
           "  END\nEND^\n"
           "SET TERM ; ^\n"
           "SELECT SUM(a) AS total FROM script_fb;\n"
           "DROP TABLE script_fb;"_qs
        << QStringList{u"TOTAL"_qs, u"6"_qs}
        << u"SET TERM ^ ;\nSELECT 'a;b' AS v FROM rdb$database^\nSET TERM ; ^"_qs << u"a;b"_qs;
}

void ScriptWindowTest::serverScripts() {
    QFETCH(QString, definition);
    QFETCH(QString, script);
    QFETCH(QStringList, rows);
    Window w(defs_);
    if (w.List()->findText(definition) < 0) QSKIP("test server not configured");
    w.ConnectTo(definition);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    w.Execute(script);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    QCOMPARE(w.window->Script()->count(), 1);
    QCOMPARE(TabRows(*w.window->Script(), 0), rows);
    QFETCH(QString, single);
    QFETCH(QString, value);
    w.Execute(single);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    QVERIFY(!w.window->ShowsScript());
    QCOMPARE(w.Result().CellDisplayText(0, 0), value);
}

QS_REGISTER_TEST(ScriptWindowTest);
#include "script_window_test.moc"
