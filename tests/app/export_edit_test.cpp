// SPDX-License-Identifier: Apache-2.0
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>

#include "app/export_command.h"
#include "tests/app/window_fixture.h"
#include "tests/support/backends.h"
#include "tests/support/test_main.h"
#include "tests/support/workbooks.h"
#include "widgets/grid_adapter.h"

using qs::test::Window;

// Each test drives the real window through the Window fixture, with its dialogs answered from
// queues and recorded instead of shown; most tests share the SQLite file and definitions that
// initTestCase writes once into dir_, while the editing test builds its own table on each backend.
class ExportEditTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void exportHoldsEveryRecord();
    void exportDialogsAndAnswers();
    void cancelledSaveDialogWritesNothing();
    void exportWithoutResultFailsAndLeavesNoFile();
    void brokenFetchIsShownAndNeverExported();
    void resultLongerThanAWorksheetContinuesOnASecondSheet();
    void editsThroughTheGrid_data();
    void editsThroughTheGrid();
    void readOnlyResultSaysSoOnEdit();
    void failedWriteKeepsTheTypedValue();
    void pendingRowIsWrittenBeforeExecute();

  private:
    // Maps a backend label to the definition name a test connects to; any label but the three
    // named, "PG" among them, falls through to "PostgreSQL test".
    QString Definition(const QString& backend) const {
        if (backend == u"SQLite") return u"Demo SQLite"_qs;
        if (backend == u"ODBC") return u"ODBC SQLite"_qs;
        if (backend == u"FB") return u"Firebird test"_qs;
        return u"PostgreSQL test"_qs;
    }
    // Types text into the grid's current cell and commits it with Return.
    static void TypeIntoCell(qs::DataGrid* grid, int row, int column, const QString& text) {
        grid->setCurrentIndex(grid->model()->index(row, column));
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F2);
        // F2 opens the cell editor and gives it focus, so the focus widget is taken as the editor;
        // if F2 opened nothing, focus stays on the grid and the check below fails.
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor && editor != grid);
        // Ctrl+A selects the editor's current content, so the typed text replaces the old value
        // instead of being added to it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        // QTest maps only ASCII to keys; other characters arrive as text of an unknown key, as
        // an input method delivers them.
        for (QChar c : text) {
            // For "Zoë", 'Z' and 'o' go through keyClick, while 'ë' (above 0x7F) is sent as the
            // text of a Key_unknown event.
            if (c.unicode() < 0x80)
                QTest::keyClick(editor, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
        // Return commits the value; the wait below lets the grid finish leaving edit mode, which
        // may happen after further events are processed.
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!grid->IsEditing());
    }

    // Holds the database, the definitions file and every exported workbook for the whole run.
    QTemporaryDir dir_;
    // Path of the SQLite file shared by the tests that use defs_.
    QString db_;
    // Definitions written from db_ in initTestCase; tests needing another database write their own
    // file.
    QString defs_;
};

// Runs once before all tests: the recursive query makes 120 rows, n from 1 to 120, with a
// non-ASCII label, amount n * 0.5 and a day n days on from a fixed start; for n = 120 the amount
// is 60.
void ExportEditTest::initTestCase() {
    db_ = dir_.filePath(u"export.db"_qs);
    qs::test::Direct setup(qs::test::SqliteDefinition(db_));
    QCOMPARE(setup.Exec(
                 {u"CREATE TABLE numbers (n INTEGER PRIMARY KEY, label TEXT, amount DECIMAL(9,2), "
                  "day DATE)"_qs,
                  u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 120) "
                  "INSERT INTO numbers SELECT n, 'แถว ' || n, n * 0.5, date('2024-01-01', '+' || n "
                  "|| ' days') FROM r"_qs,
                  u"CREATE TABLE other (n INTEGER PRIMARY KEY, note TEXT)"_qs,
                  u"INSERT INTO other VALUES (1, 'x')"_qs}),
             QString());
    defs_ = qs::test::WriteDefinitions(dir_, db_);
}

// The grid first holds only part of the result, so the export must fetch the rest itself;
// answering No to the final question keeps anything from being opened.
void ExportEditTest::exportHoldsEveryRecord() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(u"SELECT n, label, amount, day FROM numbers ORDER BY n"_qs);
    QCOMPARE(w.Grid()->model()->rowCount(), 50);
    w.Grid()->setCurrentIndex(w.Grid()->model()->index(10, 1));
    const QString file = dir_.filePath(u"all.xlsx"_qs);
    w.dialogs->typed_file_name = file;
    w.dialogs->answers = {false};
    w.Click(w.ExportButton());
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    const QStringList rows = qs::test::ReadSheet(file);
    // 121 rows: one title row followed by all 120 records, not the 50 the grid held before.
    QCOMPARE(rows.size(), 121);
    QCOMPARE(rows.front(), u"n\tlabel\tamount\tday"_qs);
    QCOMPARE(rows[1], u"1\tแถว 1\t0.5\t2024-01-02"_qs);
    QCOMPARE(rows.back(), u"120\tแถว 120\t60\t2024-04-30"_qs);
    // The grid holds the whole result now, and its position is where it was.
    QCOMPARE(w.Grid()->model()->rowCount(), 120);
    // The fetch for the export must not move the grid's current cell or leave its painting
    // switched off.
    QCOMPARE(w.Grid()->currentIndex(), w.Grid()->model()->index(10, 1));
    QVERIFY(w.Grid()->updatesEnabled());
}

void ExportEditTest::exportDialogsAndAnswers() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(u"SELECT n FROM numbers WHERE n <= 3"_qs);

    // A name typed without an extension gets ".xlsx"; Yes opens the file.
    const QString typed = dir_.filePath(u"answers"_qs);
    // The save dialog is given a name with no extension, and the export adds the default extension
    // to it.
    const QString file = typed + u".xlsx"_qs;
    w.dialogs->typed_file_name = typed;
    w.dialogs->answers = {true};
    w.Click(w.ExportButton());
    QVERIFY(w.dialogs->errors.isEmpty());
    QCOMPARE(w.dialogs->last_save_dialog.filter, u"Xlsx file (*.xlsx)"_qs);
    QCOMPARE(w.dialogs->last_save_dialog.default_ext, u"xlsx"_qs);
    // The confirmation separates its sentences with "\r" and names the file actually written.
    QCOMPARE(w.dialogs->questions,
             QStringList{u"File is saved.\rDo you want to open file \""_qs + file + u"\" ?"_qs});
    QCOMPARE(w.dialogs->opened, QStringList{file});
    // Four rows: the title plus the three records n <= 3.
    QCOMPARE(qs::test::ReadSheet(file).size(), 4);
    // The name chosen last is offered again; exporting again replaces the file without asking,
    // and No opens nothing.
    w.Execute(u"SELECT n FROM numbers WHERE n <= 5"_qs);
    // Only one answer is queued; had the export asked before replacing the existing file, the
    // questions would number three, not two.
    w.dialogs->answers = {false};
    w.Click(w.ExportButton());
    QCOMPARE(w.dialogs->last_save_dialog.file_name, file);
    QCOMPARE(w.dialogs->opened.size(), 1);
    QCOMPARE(w.dialogs->questions.size(), 2);
    // Six rows: the title plus five records, so the old file was replaced.
    QCOMPARE(qs::test::ReadSheet(file).size(), 6);

    // Texts longer than a cell holds are cut, and the confirmation says how many.
    w.Execute(u"SELECT n, printf('%.*c', 40000, 'x') AS long_text FROM numbers WHERE n <= 2"_qs);
    // printf('%.*c', 40000, 'x') gives texts of 40000 characters, over the 32,767 a cell takes;
    // with two rows, two cells are cut.
    w.Click(w.ExportButton());
    QVERIFY(w.dialogs->errors.isEmpty());
    QCOMPARE(w.dialogs->questions.last(),
             u"File is saved.\r2 cells held more text than a worksheet cell takes and were cut to "
             "32,767 characters.\rDo you want to open file \""_qs +
                 file + u"\" ?"_qs);
}

// A reset typed_file_name makes the fake save dialog return as cancelled.
void ExportEditTest::cancelledSaveDialogWritesNothing() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(u"SELECT n FROM numbers"_qs);
    const QStringList before = QDir(dir_.path()).entryList(QDir::Files);
    w.dialogs->typed_file_name.reset();
    w.Click(w.ExportButton());
    QCOMPARE(w.dialogs->save_dialogs, 1);
    QVERIFY(w.dialogs->errors.isEmpty());
    QVERIFY(w.dialogs->questions.isEmpty());
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), before);
    // Still 50: a cancelled export does not fetch the rest of the result.
    QCOMPARE(w.Grid()->model()->rowCount(), 50);  // nothing fetched either
}

// Without a connection there is no result, so the export stops before showing the save dialog.
void ExportEditTest::exportWithoutResultFailsAndLeavesNoFile() {
    Window w(defs_);
    const QString file = dir_.filePath(u"closed.xlsx"_qs);
    w.dialogs->typed_file_name = file;
    w.Click(w.ExportButton());
    // Said before any file name is asked for.
    QCOMPARE(w.dialogs->errors, QStringList{qs::ExportCommand::NoResultText()});
    QCOMPARE(w.dialogs->save_dialogs, 0);
    QVERIFY(w.dialogs->questions.isEmpty());
    QVERIFY(!QFileInfo::exists(file));
}

// A worksheet holds 1,048,576 rows; the title and 1,048,575 records fill sheet1, and sheet2 gets a
// title row plus records 1,048,576 and 1,048,577, which is three rows.
void ExportEditTest::resultLongerThanAWorksheetContinuesOnASecondSheet() {
    // Every record is fetched and written, none cut off at the first sheet's end: 1,048,575
    // records and the title fill the first sheet, the last two follow under the title on the
    // second.
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(
        u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1048577) "
        "SELECT n FROM r"_qs);
    const QString file = dir_.filePath(u"huge.xlsx"_qs);
    w.dialogs->typed_file_name = file;
    w.Click(w.ExportButton());
    QCOMPARE(w.dialogs->errors, QStringList());
    // The export made the result hold all 1,048,577 records.
    QCOMPARE(w.Result().RecordCount(), 1048577);
    // The script lists the worksheet parts of the workbook and prints the row count and numeric
    // values of the second sheet.
    const QString out = qs::test::RunPython(
        u"import sys, zipfile, re\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(sorted(n for n in z.namelist() if n.startswith('xl/worksheets/')))\n"
        "s = z.read('xl/worksheets/sheet2.xml').decode()\n"
        "print(s.count('<row '), re.findall(r'<v>(\\d+)</v>', s))\n"_qs,
        {file});
    QCOMPARE(out,
             u"['xl/worksheets/sheet1.xml', 'xl/worksheets/sheet2.xml']\n"
             "3 ['1048576', '1048577']\n"_qs);
}

void ExportEditTest::brokenFetchIsShownAndNeverExported() {
    // The server ends the session while the export fetches the rest of a large result: the
    // export fails with the database's message, a second export fails the same way instead of
    // saving the rows that came, the window says the result is incomplete, and Execute recovers.
    const QStringList def = qs::test::ServerDefinition(u"PG"_qs);
    QS_REQUIRE_SERVER(def);
    qs::test::Direct admin(def);
    Window w(defs_);
    w.ConnectTo(Definition(u"PG"_qs));
    // Naming the column after this process's id lets the lookup below find only this window's
    // query.
    const QString mark = u"cut_%1"_qs.arg(QCoreApplication::applicationPid());
    const QString sql =
        u"SELECT g, repeat('x', 40) AS %1 FROM generate_series(1, 300000) g"_qs.arg(mark);
    w.Execute(sql);
    auto* status = w.window->findChild<QLabel*>(u"StatusText"_qs);
    QVERIFY(status);
    QVERIFY(status->isHidden());
    // The admin's own query also contains the mark, so its session is left out by comparing with
    // pg_backend_pid().
    const QVariant pid = admin.Scalar(
        u"SELECT pid FROM pg_stat_activity WHERE position('%1 FROM' in query) > 0 AND pid <> "
        "pg_backend_pid()"_qs.arg(mark));
    QVERIFY(pid.isValid());
    // Ending the window's session while most of the 300,000 rows are still unfetched breaks the
    // export's fetch of the rest.
    QVERIFY(admin.Scalar(u"SELECT pg_terminate_backend(%1)"_qs.arg(pid.toLongLong())).toBool());

    const QString file = dir_.filePath(u"cut.xlsx"_qs);
    w.dialogs->typed_file_name = file;
    // Both attempts must fail with the same message and no file; the second must not write the
    // rows that did arrive.
    for (int attempt = 0; attempt < 2; ++attempt) {
        w.dialogs->errors.clear();
        w.Click(w.ExportButton());
        QCOMPARE(w.dialogs->errors.size(), 1);
        QVERIFY2(w.dialogs->errors.first().contains(u"The result is incomplete"_qs),
                 qPrintable(w.dialogs->errors.first()));
        QVERIFY2(w.dialogs->errors.first().contains(u"terminat"_qs),
                 qPrintable(w.dialogs->errors.first()));
        QVERIFY(w.dialogs->questions.isEmpty());
        QVERIFY(!QFileInfo::exists(file));
    }
    // The second attempt knew before asking for a file; its sentences stand apart, without the
    // driver's own line.
    QCOMPARE(w.dialogs->save_dialogs, 1);
    QVERIFY2(!w.dialogs->errors.first().contains(u"QPSQL"_qs),
             qPrintable(w.dialogs->errors.first()));
    QVERIFY2(w.dialogs->errors.first()
                 .section(u'\n', 0, 0)
                 .endsWith(u"Execute the statement again to get the whole result."_qs),
             qPrintable(w.dialogs->errors.first()));
    // The status line now says the result is incomplete, and the rows already fetched stay in the
    // grid.
    QVERIFY(!status->isHidden());
    QVERIFY(status->text().contains(u"incomplete"_qs));
    QVERIFY(w.Grid()->model()->rowCount() > 0);

    // After connecting again, running the statement again fetches it whole.
    w.Click(w.ConnectButton());  // DisConnect
    w.ConnectTo(Definition(u"PG"_qs));
    w.Execute(u"SELECT g FROM generate_series(1, 300000) g"_qs);
    // A statement fetched on the new session clears the incomplete notice.
    QVERIFY(status->isHidden());
    w.dialogs->errors.clear();
    w.Click(w.ExportButton());
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    QCOMPARE(w.dialogs->questions.size(), 1);
    QVERIFY(QFileInfo::exists(file));
}

// Gives one row per backend under the "backend" column read below.
void ExportEditTest::editsThroughTheGrid_data() {
    qs::test::AddBackendRows();
}

void ExportEditTest::editsThroughTheGrid() {
    QFETCH(QString, backend);
    qs::test::Backend b = qs::test::MakeBackend(backend, dir_, u"edit-%1.db"_qs.arg(backend));
    // The server backends need a running server; SQLite and ODBC use a file in dir_.
    if (b.Firebird() || b.Postgres()) QS_REQUIRE_SERVER(b.definition);
    QVERIFY(b.direct && b.direct->ok());
    QStringList setup =
        b.Recreate(u"qs_a_people"_qs, u"id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30)"_qs);
    // 70 rows, more than the 50 the grid fetches first, so the end of the test can check that the
    // rest still arrives.
    setup << qs::test::FillNumbers(b, u"qs_a_people"_qs, u"id"_qs, 70)
          << u"UPDATE qs_a_people SET name = 'p'"_qs;
    QCOMPARE(b.direct->Exec(setup), QString());
    QString defs = defs_;
    // The file backends use a database of their own, so a definitions file is written naming it
    // under the section Definition(backend) gives.
    if (backend == u"SQLite" || backend == u"ODBC") {
        defs = dir_.filePath(u"edit-%1.ini"_qs.arg(backend));
        qs::test::WriteFile(defs, qs::test::Section(Definition(backend), b.definition));
    }

    Window w(defs);
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.ConnectTo(Definition(backend));
    w.Execute(u"SELECT id, name FROM qs_a_people ORDER BY id"_qs);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    qs::DataGrid* grid = w.Grid();
    QCOMPARE(grid->model()->rowCount(), 50);

    // Change the second row; it is written when the operator moves to another row.
    TypeIntoCell(grid, 1, 1, u"Zoë"_qs);
    // "I" in the row header marks a row with an unwritten edit.
    QCOMPARE(grid->model()->headerData(1, Qt::Vertical).toString(), u"I"_qs);
    QTest::keyClick(grid, Qt::Key_Down);
    QTRY_COMPARE(w.Result().PendingRow(), -1);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    {
        // A second connection shows that the write was committed and is seen from outside the
        // window.
        qs::test::Direct check(b.definition);
        QCOMPARE(check.Scalar(u"SELECT name FROM qs_a_people WHERE id = 2"_qs).toString(),
                 u"Zoë"_qs);
    }

    // Insert a row, type its key and name, leave it.
    grid->setCurrentIndex(grid->model()->index(5, 0));
    // Insert opens a new row at the current position, marked "*", without moving the cursor.
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(grid->currentIndex().row(), 5);
    QCOMPARE(grid->model()->headerData(5, Qt::Vertical).toString(), u"*"_qs);
    TypeIntoCell(grid, 5, 0, u"500"_qs);
    TypeIntoCell(grid, 5, 1, u"new one"_qs);
    QTest::keyClick(grid, Qt::Key_Up);
    QTRY_COMPARE(w.Result().PendingRow(), -1);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));

    // Delete asks first: No keeps the row, Yes deletes it.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    // The first Ctrl+Delete gets No and keeps the row; the second gets Yes.
    w.dialogs->answers = {false, true};
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(w.dialogs->questions, QStringList{u"Delete record?"_qs});
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(w.dialogs->questions.size(), 2);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    {
        qs::test::Direct check(b.definition);
        QCOMPARE(check.Scalar(u"SELECT name FROM qs_a_people WHERE id = 500"_qs).toString(),
                 u"new one"_qs);
        QCOMPARE(check.Scalar(u"SELECT COUNT(*) FROM qs_a_people WHERE id = 1"_qs).toInt(), 0);
        // 70: the 70 rows plus the inserted one, less the deleted one.
        QCOMPARE(check.Scalar(u"SELECT COUNT(*) FROM qs_a_people"_qs).toInt(), 70);
    }
    // The rest of the result still arrives after the writes.
    grid->scrollToBottom();
    QTRY_COMPARE(grid->model()->rowCount(), 70);
}

void ExportEditTest::readOnlyResultSaysSoOnEdit() {
    Window w(defs_);
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(u"SELECT a.n, o.note FROM numbers a JOIN other o ON o.n = a.n"_qs);
    qs::DataGrid* grid = w.Grid();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    grid->setFocus();
    // A printable key on a cell counts as an edit attempt and gets the read-only reason instead of
    // an editor.
    QTest::keyClicks(grid, u"z"_qs);
    QVERIFY(w.dialogs->errors.isEmpty());
    QVERIFY2(grid->EditMessage().startsWith(
                 u"This result is read-only: it is built from several tables"_qs),
             qPrintable(grid->EditMessage()));
    QVERIFY(!grid->IsEditing());
    // Shortcuts are no edit attempt.
    QSignalSpy refused(grid, &qs::DataGrid::EditRefused);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(refused.size(), 0);
}

void ExportEditTest::failedWriteKeepsTheTypedValue() {
    Window w(defs_);
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(u"SELECT n, label FROM numbers ORDER BY n"_qs);
    qs::DataGrid* grid = w.Grid();
    // Row 2 holds n = 3 under ORDER BY n; typing 1 duplicates the key of the first row, so the
    // write on leaving the row breaks the UNIQUE key.
    TypeIntoCell(grid, 2, 0, u"1"_qs);  // the key of another row
    QTest::keyClick(grid, Qt::Key_Down);
    QTRY_COMPARE(w.dialogs->errors.size(), 1);
    QVERIFY2(w.dialogs->errors.front().contains(u"UNIQUE"_qs),
             qPrintable(w.dialogs->errors.front()));
    // Back on the row, with what was typed.
    QTRY_COMPARE(grid->currentIndex().row(), 2);
    QCOMPARE(grid->model()->data(grid->model()->index(2, 0)).toString(), u"1"_qs);
    // The failed row stays pending, so the typed value is not lost.
    QCOMPARE(w.Result().PendingRow(), 2);
    // Escape puts the row back as it was.
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(w.Result().PendingRow(), -1);
    // Escape restores the value read from the database, 3 for the third row.
    QCOMPARE(grid->model()->data(grid->model()->index(2, 0)).toString(), u"3"_qs);
    qs::test::Direct check(qs::test::SqliteDefinition(db_));
    // The failed write left the database unchanged.
    QCOMPARE(check.Scalar(u"SELECT COUNT(*) FROM numbers WHERE n = 3"_qs).toInt(), 1);
}

void ExportEditTest::pendingRowIsWrittenBeforeExecute() {
    Window w(defs_);
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(u"SELECT n, label FROM numbers WHERE n = 120"_qs);
    TypeIntoCell(w.Grid(), 0, 1, u"kept"_qs);
    QCOMPARE(w.Result().PendingRow(), 0);
    // Running another statement first writes the pending row; the new result shows the written
    // label with no error.
    w.Execute(u"SELECT label FROM numbers WHERE n = 120"_qs);
    QVERIFY(w.dialogs->errors.isEmpty());
    QCOMPARE(w.Grid()->model()->data(w.Grid()->model()->index(0, 0)).toString(), u"kept"_qs);
}

QS_REGISTER_TEST(ExportEditTest);
#include "export_edit_test.moc"
