// SPDX-License-Identifier: Apache-2.0
// Editing and connecting through the real window: the definition the combo names, edits that
// cannot be saved, values the field does not take, rows other users changed, the grid's look,
// and a save dialog that never reads the files it lists.
#include <unistd.h>

#include <QClipboard>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <cstdio>
#include <thread>

#include "export/grid.h"
#include "tests/app/window_fixture.h"
#include "tests/support/backends.h"
#include "tests/support/test_main.h"
#include "widgets/file_dialog_safety.h"
#include "widgets/grid_adapter.h"

using qs::test::Window;

namespace {

// The open editor of the current cell, or nullptr.
QLineEdit* Editor(qs::DataGrid* grid) {
    return qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
}

// Opens the editor on a cell with F2 and types text over its content, without committing.
void StartTyping(qs::DataGrid* grid, int row, int column, const QString& text) {
    grid->setCurrentIndex(grid->model()->index(row, column));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    QLineEdit* editor = Editor(grid);
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
}

// Types text into a cell and commits it with Return.
void TypeIntoCell(qs::DataGrid* grid, int row, int column, const QString& text) {
    StartTyping(grid, row, column, text);
    QTest::keyClick(Editor(grid), Qt::Key_Return);
    QTRY_VERIFY(!grid->IsEditing());
}

QString Cell(qs::DataGrid* grid, int row, int column) {
    return grid->model()->data(grid->model()->index(row, column)).toString();
}

// Ends the process when a step that must return does not: a blocked GUI thread cannot fail a
// test any other way.
class Watchdog {
  public:
    explicit Watchdog(int seconds) {
        thread_ = std::thread([this, seconds] {
            for (int i = 0; i < seconds * 10 && !done_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done_) {
                std::fprintf(stderr, "FAIL: the save dialog blocked\n");
                std::fflush(stderr);
                _exit(3);
            }
        });
    }
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

class EditWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void comboTextNamesTheDefinition_data();
    void comboTextNamesTheDefinition();
    void readOnlyCellsSayWhyWithoutABox();
    void invalidValueKeepsTheEditorOpen();
    void rowChangedByAnotherUser_data();
    void rowChangedByAnotherUser();
    void columnWidthsFromTitlesAndValues();
    void currentRowHasAnArrow();
    void saveDialogNeverReadsFiles();
    void ordinaryFolders();
    void saveDialogAsksBeforeReplacing();
    void errorBoxKeepsDetailsBehindItsButton();

  private:
    QTemporaryDir dir_;
    QString db_;
    QString defs_;
};

void EditWindowTest::initTestCase() {
    db_ = dir_.filePath(u"edit.db"_qs);
    qs::test::Direct setup(qs::test::SqliteDefinition(db_));
    QCOMPARE(setup.Exec({u"CREATE TABLE t (id INTEGER PRIMARY KEY, v VARCHAR(20), f DOUBLE)"_qs,
                         u"INSERT INTO t VALUES (1, 'a', 1.5), (2, 'b', 2.5), (3, 'c', 3.5)"_qs,
                         u"CREATE TABLE u (id INTEGER PRIMARY KEY, w TEXT)"_qs,
                         u"INSERT INTO u VALUES (1, 'x')"_qs}),
             QString());
    defs_ = qs::test::WriteDefinitions(dir_, db_);
}

void EditWindowTest::comboTextNamesTheDefinition_data() {
    QTest::addColumn<QString>("selected");  // entry picked from the list first, or none
    QTest::addColumn<QString>("typed");     // text then typed over the combo's text
    QTest::addColumn<QString>("driver");    // DriverID of the definition used; empty: none
    QTest::newRow("a name typed over another selection") << "ODBC SQLite"
                                                         << "Demo SQLite"
                                                         << "SQLite";
    QTest::newRow("a name typed in other case") << ""
                                                << "demo sqlite"
                                                << "SQLite";
    QTest::newRow("a text naming no entry") << "Demo SQLite"
                                            << "zzz"
                                            << "";
}

void EditWindowTest::comboTextNamesTheDefinition() {
    QFETCH(QString, selected);
    QFETCH(QString, typed);
    QFETCH(QString, driver);
    Window w(defs_);
    if (!selected.isEmpty()) w.Select(selected);
    QLineEdit* text = w.List()->lineEdit();
    text->selectAll();
    QTest::keyClicks(text, typed);
    w.Click(w.ConnectButton());
    const QStringList params = w.window->DbConnection().Params();
    if (driver.isEmpty()) {
        // Refused in the words Execute uses, with no definition loaded.
        QCOMPARE(w.dialogs->errors,
                 QStringList{u"There is no connection named \"%1\"."_qs.arg(typed)});
        QCOMPARE(w.List()->currentIndex(), -1);
        QCOMPARE(w.List()->currentText(), typed);
        QVERIFY(w.window->OpenedDefinition().isEmpty());
        QVERIFY(!w.window->DbConnection().Connected());
    } else {
        QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
        QCOMPARE(qs::ParamValue(params, u"DriverID"_qs), driver);
        QCOMPARE(w.List()->currentText(), u"Demo SQLite"_qs);
        QCOMPARE(w.List()->currentIndex(), w.List()->findText(u"Demo SQLite"_qs));
        QVERIFY(w.window->DbConnection().Connected());
    }
}

void EditWindowTest::readOnlyCellsSayWhyWithoutABox() {
    Window w(defs_);
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.ConnectTo(u"Demo SQLite"_qs);
    qs::DataGrid* grid = w.Grid();
    struct Case {
        QString sql;
        int column;
        QString reason_start;
    };
    const Case cases[] = {
        {u"SELECT t.id, u.w FROM t JOIN u ON u.id = t.id"_qs, 1,
         u"This result is read-only: it is built from several tables"_qs},
        {u"SELECT id, v, v AS v2 FROM t"_qs, 2, u"The field \"v2\" cannot be modified here"_qs},
    };
    for (const Case& c : cases) {
        w.Execute(c.sql);
        QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
        grid->setCurrentIndex(grid->model()->index(0, c.column));
        grid->setFocus();
        QTest::keyClicks(grid, u"zz"_qs);
        QVERIFY(!grid->IsEditing());
        QVERIFY2(grid->EditMessage().startsWith(c.reason_start), qPrintable(grid->EditMessage()));
        QTRY_COMPARE(QToolTip::text(), grid->EditMessage());
        QVERIFY(w.dialogs->errors.isEmpty());
        QCOMPARE(w.Result().PendingRow(), -1);
    }
    // The first of the two columns showing "v" takes edits.
    TypeIntoCell(grid, 0, 1, u"aa"_qs);
    QCOMPARE(w.Result().PendingRow(), 0);
    QCOMPARE(Cell(grid, 0, 1), u"aa"_qs);
    QTest::keyClick(grid, Qt::Key_Escape);
}

void EditWindowTest::invalidValueKeepsTheEditorOpen() {
    Window w(defs_);
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(u"SELECT id, v, f FROM t ORDER BY id"_qs);
    qs::DataGrid* grid = w.Grid();

    // Return on a value the field does not take: the editor stays, with the reason.
    StartTyping(grid, 0, 2, u"abc"_qs);
    QTest::keyClick(Editor(grid), Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(grid->IsEditing());
    QCOMPARE(Editor(grid)->text(), u"abc"_qs);
    QVERIFY2(grid->EditMessage().contains(u"abc"_qs), qPrintable(grid->EditMessage()));
    QVERIFY(w.dialogs->errors.isEmpty());
    QCOMPARE(w.Result().PendingRow(), -1);
    auto* status = w.Find<QLabel>("StatusText");
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), grid->EditMessage());
    // A click on another row does not take the cursor away from it, and the reason stays said.
    const QRect other = grid->visualRect(grid->model()->index(2, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, other.center());
    QTRY_COMPARE(grid->currentIndex(), grid->model()->index(0, 2));
    QVERIFY(grid->IsEditing());
    QTRY_VERIFY(Editor(grid) && Editor(grid)->hasFocus());
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), grid->EditMessage());
    // The corrected value goes in and is written on leaving the row.
    Editor(grid)->selectAll();
    QTest::keyClicks(Editor(grid), u"2.25"_qs);
    QTest::keyClick(Editor(grid), Qt::Key_Return);
    QTRY_VERIFY(!grid->IsEditing());
    QCOMPARE(w.Result().PendingRow(), 0);
    QTest::keyClick(grid, Qt::Key_Down);
    QTRY_COMPARE(w.Result().PendingRow(), -1);
    qs::test::Direct check(qs::test::SqliteDefinition(db_));
    QCOMPARE(check.Scalar(u"SELECT f FROM t WHERE id = 1"_qs).toDouble(), 2.25);

    // Esc leaves the editor and the row as they were.
    StartTyping(grid, 1, 2, u"1,2,3"_qs);
    QTest::keyClick(Editor(grid), Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(grid->IsEditing());
    QTRY_VERIFY(status->isVisible());
    QTest::keyClick(Editor(grid), Qt::Key_Escape);
    QTRY_VERIFY(!grid->IsEditing());
    QCOMPARE(w.Result().PendingRow(), -1);
    QCOMPARE(Cell(grid, 1, 2), u"2.5"_qs);
    // The reason went with the value.
    QVERIFY(!status->isVisible());

    // An operation that needs the value cannot take it: it stops with the reason, and the
    // editor keeps what was typed.
    StartTyping(grid, 2, 2, u"x"_qs);
    w.Execute(u"SELECT id FROM t"_qs);
    QCOMPARE(w.dialogs->errors.size(), 1);
    QVERIFY2(w.dialogs->errors.front().contains(u"'x'"_qs), qPrintable(w.dialogs->errors.front()));
    QVERIFY(grid->IsEditing());
    QCOMPARE(w.Result().FieldCount(), 3);
    QTest::keyClick(Editor(grid), Qt::Key_Escape);
}

void EditWindowTest::rowChangedByAnotherUser_data() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << u"SQLite"_qs;
    QTest::newRow("PG") << u"PG"_qs;
}

void EditWindowTest::rowChangedByAnotherUser() {
    QS_BACKEND(b, u"conflict.db"_qs);
    const QString t = u"qs_w_occ"_qs;
    QStringList setup = b.Recreate(t, u"id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20)"_qs);
    setup << qs::test::FillNumbers(b, t, u"id"_qs, 5) << u"UPDATE %1 SET v = 'read'"_qs.arg(t);
    QCOMPARE(b.direct->Exec(setup), QString());
    const QString defs = dir_.filePath(u"conflict.ini"_qs);
    qs::test::WriteFile(defs, qs::test::Section(u"db"_qs, b.definition));

    Window w(defs);
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.ConnectTo(u"db"_qs);
    const QString sql = u"SELECT id, v FROM %1 ORDER BY id"_qs.arg(t);
    w.Execute(sql);
    qs::DataGrid* grid = w.Grid();
    TypeIntoCell(grid, 2, 1, u"mine"_qs);
    QCOMPARE(b.direct->Exec({u"UPDATE %1 SET v = 'OTHER2' WHERE id = 3"_qs.arg(t)}), QString());

    // Leaving the row: the write fails with the reason, and the typed value stays.
    QTest::keyClick(grid, Qt::Key_Down);
    QTRY_COMPARE(w.dialogs->errors.size(), 1);
    QVERIFY2(w.dialogs->errors.front().startsWith(
                 u"The row was changed or deleted by another user since it was read"_qs),
             qPrintable(w.dialogs->errors.front()));
    QTRY_COMPARE(grid->currentIndex().row(), 2);
    QCOMPARE(Cell(grid, 2, 1), u"mine"_qs);
    // The operator can copy what was typed.
    grid->setCurrentIndex(grid->model()->index(2, 1));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"mine"_qs);
    QCOMPARE(b.direct->Scalar(u"SELECT v FROM %1 WHERE id = 3"_qs.arg(t)).toString(), u"OTHER2"_qs);

    // Running the statement again asks once before the typed values go: No keeps them, and
    // the question was all that is said.
    w.dialogs->answers = {false};
    w.Execute(sql);
    QCOMPARE(w.dialogs->questions.size(), 1);
    QVERIFY(w.dialogs->questions.front().endsWith(qs::DataGrid::DiscardQuestion(QString())));
    QCOMPARE(w.dialogs->errors.size(), 1);
    QCOMPARE(Cell(grid, 2, 1), u"mine"_qs);
    // Yes shows the row as it is now.
    w.Execute(sql);
    QCOMPARE(w.dialogs->questions.size(), 2);
    QCOMPARE(w.dialogs->errors.size(), 1);
    QCOMPARE(w.Result().PendingRow(), -1);
    QCOMPARE(Cell(grid, 2, 1), u"OTHER2"_qs);
}

void EditWindowTest::columnWidthsFromTitlesAndValues() {
    const QString path = dir_.filePath(u"widths.db"_qs);
    qs::test::Direct setup(qs::test::SqliteDefinition(path));
    QCOMPARE(setup.Exec({u"CREATE TABLE people (id INTEGER PRIMARY KEY, big BIGINT, "
                         "full_name VARCHAR(200), department VARCHAR(100), "
                         "a_long_column_title_over_short_values INTEGER, remarks VARCHAR(500))"_qs,
                         u"INSERT INTO people VALUES (1, 9223372036854775807, 'Ann Lee', 'HR', 1, "
                         "'"_qs +
                             QString(300, u'r') + u"')"_qs}),
             QString());
    const QString defs = dir_.filePath(u"widths.ini"_qs);
    qs::test::WriteFile(defs, qs::test::Section(u"w"_qs, qs::test::SqliteDefinition(path)));
    Window w(defs);
    w.ConnectTo(u"w"_qs);
    w.Execute(u"SELECT * FROM people"_qs);
    qs::DataGrid* grid = w.Grid();
    const QFontMetrics cells(grid->font());
    const QFontMetrics titles(grid->horizontalHeader()->font());
    const int digit = cells.horizontalAdvance(u'0');
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        const int width = grid->columnWidth(c);
        const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
        QVERIFY2(width >= 4 * digit && width <= 40 * digit + 16 && width <= grid->width(),
                 qPrintable(title));
        if (c != 5) {
            // Titles and values are whole, with room for the cell's margins, and no column is
            // much wider than they need.
            const int need = std::max(titles.horizontalAdvance(title),
                                      cells.horizontalAdvance(Cell(grid, 0, c)));
            QVERIFY2(width >= need + 8 && width <= std::max(need, 4 * digit) + 24,
                     qPrintable(u"%1: %2 for %3"_qs.arg(title).arg(width).arg(need)));
        }
    }
    QVERIFY(grid->columnWidth(5) < cells.horizontalAdvance(Cell(grid, 0, 5)));
    // The export takes the grid's widths.
    qs::ColumnsList& columns = w.window->GridExportAdapter().VisibleColumns();
    QCOMPARE(static_cast<int>(columns.size()), 6);
    for (int c = 0; c < 6; ++c)
        QCOMPARE(columns[static_cast<size_t>(c)]->Width(), grid->columnWidth(c));
}

void EditWindowTest::currentRowHasAnArrow() {
    Window w(defs_);
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(u"SELECT id, v FROM t ORDER BY id"_qs);
    qs::DataGrid* grid = w.Grid();
    // An opened result stands on its first record.
    QVERIFY(grid->ShowsCurrentRowArrow(0));
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QHeaderView* header = grid->verticalHeader();
    // Dark pixels in a row's indicator cell.
    auto ink = [&](int row) {
        const QImage image = header
                                 ->grab(QRect(0, header->sectionViewportPosition(row),
                                              header->width(), header->sectionSize(row)))
                                 .toImage();
        int dark = 0;
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x)
                if (qGray(image.pixel(x, y)) < 100) ++dark;
        return dark;
    };
    QVERIFY(grid->ShowsCurrentRowArrow(1));
    QVERIFY(!grid->ShowsCurrentRowArrow(0));
    QVERIFY2(ink(1) > 4 && ink(0) == 0, qPrintable(u"%1 %2"_qs.arg(ink(1)).arg(ink(0))));
    grid->setCurrentIndex(grid->model()->index(2, 0));
    QVERIFY(grid->ShowsCurrentRowArrow(2));
    QVERIFY(ink(2) > 4 && ink(1) == 0);
    // The edit marker takes the arrow's place.
    TypeIntoCell(grid, 2, 1, u"z"_qs);
    QCOMPARE(grid->model()->headerData(2, Qt::Vertical).toString(), u"I"_qs);
    QVERIFY(!grid->ShowsCurrentRowArrow(2));
    QTest::keyClick(grid, Qt::Key_Escape);
    QVERIFY(grid->ShowsCurrentRowArrow(2));
}

void EditWindowTest::saveDialogNeverReadsFiles() {
    // A file that says what it is only by its content: a dialog that reads files to tell their
    // type calls it a PDF document, and one such read of /proc/kmsg blocks for ever.
    const QString folder = dir_.filePath(u"docs"_qs);
    QVERIFY(QDir().mkpath(folder));
    const QString sniffable = folder + u"/report"_qs;
    QVERIFY(!qs::test::WriteFile(sniffable, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n").isEmpty());
    QWidget owner;
    struct Case {
        QString last_name;
        QString expected_folder;  // empty: anywhere outside the special file systems
    };
    const Case cases[] = {
        {folder + u"/cannot.xlsx"_qs, folder},
        {u"/proc/cannot.xlsx"_qs, QString()},
        {u"/dev/shm/cannot.xlsx"_qs, QString()},
    };
    for (const Case& c : cases) {
        qs::SaveDialog dialog;
        dialog.filter = u"All files (*)"_qs;
        dialog.default_ext = u"xlsx"_qs;
        dialog.file_name = c.last_name;
        QString shown_folder, type;
        QTimer poll;
        poll.setInterval(50);
        int ticks = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* file_dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!file_dialog) return;
            shown_folder = file_dialog->directory().absolutePath();
            if (auto* model = file_dialog->findChild<QFileSystemModel*>()) {
                const QModelIndex report = model->index(sniffable);
                if (report.isValid()) type = model->type(report);
            }
            // Time for the dialog to list the folder and look at its files.
            ++ticks;
            if (ticks >= 60 || (ticks >= 10 && !type.isEmpty())) file_dialog->reject();
        });
        poll.start();
        {
            Watchdog watchdog(60);
            QVERIFY(!qs::WindowServices().ExecuteSaveDialog(&owner, dialog));
        }
        poll.stop();
        if (c.expected_folder.isEmpty()) {
            for (const QString& special : {u"/proc"_qs, u"/sys"_qs, u"/dev"_qs})
                QVERIFY2(!shown_folder.startsWith(special), qPrintable(shown_folder));
        } else {
            QCOMPARE(shown_folder, c.expected_folder);
            QCOMPARE(type, u"File"_qs);
        }
    }
}

void EditWindowTest::ordinaryFolders() {
    const QString file = qs::test::WriteFile(dir_.filePath(u"plain.txt"_qs), "x");
    const QString link = dir_.filePath(u"to-proc"_qs);
    QVERIFY(QFile::link(u"/proc/self"_qs, link));
    const QString read_only = dir_.filePath(u"read-only"_qs);
    QVERIFY(QDir().mkpath(read_only));
    QFile::setPermissions(read_only, QFile::ReadOwner | QFile::ExeOwner);
    struct Case {
        QString path;
        bool ordinary;
    };
    const Case cases[] = {
        {dir_.path(), true},
        {u"/proc"_qs, false},
        {u"/proc/self"_qs, false},
        {u"/sys/kernel"_qs, false},
        {u"/dev/shm"_qs, false},
        {link, false},
        {file, false},
        {dir_.filePath(u"absent"_qs), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        QVERIFY2(qs::IsOrdinaryFolder(c.path) == c.ordinary, qPrintable(c.path));
    // Root may write anywhere; others may not write here.
    QCOMPARE(qs::IsOrdinaryFolder(read_only), ::geteuid() == 0);
}

void EditWindowTest::saveDialogAsksBeforeReplacing() {
    const QString existing = qs::test::WriteFile(dir_.filePath(u"kept.xlsx"_qs), "old");
    QWidget owner;
    qs::SaveDialog dialog;
    dialog.filter = u"Xlsx file (*.xlsx)"_qs;
    dialog.default_ext = u"xlsx"_qs;
    dialog.file_name = existing;
    // The operator confirms the existing name twice: No to the question keeps the dialog open,
    // Yes takes the name.
    std::deque<QMessageBox::StandardButton> answers = {QMessageBox::No, QMessageBox::Yes};
    QStringList questions;
    int accepts = 0;
    bool accepting = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (answers.empty()) return box->reject();
            questions << box->text();
            box->button(answers.front())->click();
            answers.pop_front();
            accepting = false;
        } else if (auto* file_dialog = qobject_cast<QFileDialog*>(modal)) {
            if (accepting) return;
            if (accepts == 2) return file_dialog->reject();
            ++accepts;
            accepting = true;
            file_dialog->selectFile(existing);
            // From the event loop: the question it asks runs a loop of its own, in which this
            // timer must fire again.
            QMetaObject::invokeMethod(file_dialog, "accept", Qt::QueuedConnection);
        }
    });
    poll.start();
    bool chosen = false;
    {
        Watchdog watchdog(60);
        chosen = qs::WindowServices().ExecuteSaveDialog(&owner, dialog);
    }
    poll.stop();
    QVERIFY(chosen);
    QCOMPARE(accepts, 2);
    QCOMPARE(questions.size(), 2);
    QVERIFY2(questions.front().contains(u"kept.xlsx"_qs), qPrintable(questions.front()));
    QCOMPARE(dialog.file_name, existing);
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old"));
}

void EditWindowTest::errorBoxKeepsDetailsBehindItsButton() {
    QWidget owner;
    struct Seen {
        QString text, details;
    };
    std::vector<Seen> seen;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen.push_back({box->text(), box->detailedText()});
            box->accept();
        }
    });
    poll.start();
    {
        Watchdog watchdog(60);
        qs::WindowServices().ShowError(&owner, u"App"_qs, u"relation \"x\" does not exist."_qs,
                                       u"SQLSTATE: 42P01"_qs);
        qs::WindowServices().ShowError(&owner, u"App"_qs, u"Plain."_qs, QString());
    }
    poll.stop();
    QCOMPARE(seen.size(), std::size_t(2));
    QCOMPARE(seen[0].text, u"relation \"x\" does not exist."_qs);
    QCOMPARE(seen[0].details, u"SQLSTATE: 42P01"_qs);
    QCOMPARE(seen[1].details, QString());
}

QS_REGISTER_TEST(EditWindowTest);
#include "edit_window_test.moc"
