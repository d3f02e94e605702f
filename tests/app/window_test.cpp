// SPDX-License-Identifier: Apache-2.0
#include <QFontDatabase>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>

#include "app/error_box.h"
#include "config/ini_file.h"
#include "tests/app/window_fixture.h"
#include "tests/support/test_main.h"

using qs::test::Window;

namespace {

// The same text is checked as the label caption, inside the list's placeholder and as an error
// message in the period rule, so one constant keeps those checks in step.
const QString kThai = u"เลือกฐานข้อมูล"_qs;

}  // namespace

// Each slot builds its own Window, and with it fresh dialog records and its own settings file;
// only the SQLite file and the definitions file made in initTestCase are shared, so a slot that
// changed the table's rows would change what later slots count.
class WindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void componentsAsDesigned();
    void layoutFollowsResize();
    void thaiTextsRender();
    void tabOrder();
    void errorBoxPeriodRule_data();
    void errorBoxPeriodRule();
    void errorBoxTakesInnermostMessage();
    void titleFromProgramFile_data();
    void titleFromProgramFile();
    void listIsSorted();
    void missingDefinitionsFileGivesEmptyList();
    void connectWithoutSelectionFailsOnceThenDisconnects();
    void failedConnectsShowTheirMessages_data();
    void failedConnectsShowTheirMessages();
    void connectHandsOverTheDefinitionUnchanged();
    void designTimeConnectionHoldsNoPassword();
    void executeShowsFiftyRowsAndFetchesOnScroll();
    void accessFileAndPooledPostgresInTheWindow();
    void executeFailuresLeaveTheGridEmpty_data();
    void executeFailuresLeaveTheGridEmpty();
    void statementWithoutRowsIsRefusedUnrun();
    void executeAfterDisconnectReconnectsSilently();
    void disconnectEmptiesGridAndMemo();
    void closingWhileConnectedAsksNothing();

  private:
    // Holds window.db and every definitions file; it lives as long as the test object, so all
    // slots see the same files.
    QTemporaryDir dir_;
    QString db_;
    QString defs_;
};

// Runs once before the slots; every later count (120 rows, 50 shown, 'n50') depends on the data
// written here.
void WindowTest::initTestCase() {
    db_ = dir_.filePath(u"window.db"_qs);
    // The table is made through a direct connection, outside any window, so it exists before any
    // window connects.
    qs::test::Direct setup(qs::test::SqliteDefinition(db_));
    QVERIFY(setup.ok());
    // Exec returns an empty string when every statement succeeded and the failure text otherwise,
    // so a failure shows up in the comparison. The recursive CTE starts at 1 and adds 1 while n <
    // 120, giving n = 1..120 with labels 'n1'..'n120'.
    QCOMPARE(setup.Exec(
                 {u"CREATE TABLE numbers (n INTEGER PRIMARY KEY, label TEXT)"_qs,
                  u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 120) "
                  "INSERT INTO numbers SELECT n, 'n' || n FROM r"_qs}),
             QString());
    // The definitions file names this database as "Demo SQLite", next to the broken definitions
    // the failure tests use.
    defs_ = qs::test::WriteDefinitions(dir_, db_);
}

void WindowTest::componentsAsDesigned() {
    Window w(defs_);
    QWidget* form = w.window.get();
    QCOMPARE(form->objectName(), u"Form2"_qs);
    QCOMPARE(form->windowTitle(), u"Form2"_qs);
    // The panel is 41 high, so the splitter area below it is 517 - 41 = 476, the height checked
    // for the memo and the grid.
    QCOMPARE(form->size(), QSize(843, 517));
    QCOMPARE(form->font().family(), u"Tahoma"_qs);
    QCOMPARE(form->font().pointSize(), 11);

    auto* panel = w.Find<QFrame>("AdvPanel1");
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), QRect(0, 0, 843, 41));
    QCOMPARE(panel->frameShadow(), QFrame::Raised);

    auto* label = w.Find<QLabel>("Label1");
    QVERIFY(label);
    QCOMPARE(label->text(), kThai);
    QCOMPARE(label->text().size(), 14);
    QCOMPARE(label->pos(), QPoint(40, 11));

    QComboBox* list = w.List();
    QCOMPARE(list->geometry(), QRect(144, 8, 186, 26));
    QVERIFY(list->isEditable());
    // Nothing is chosen at start, which is what the connect-without-selection and
    // execute-before-connect tests rely on.
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->lineEdit()->placeholderText(), u"----- "_qs + kThai + u" -----"_qs);

    // One row of expectations per button, checked by the loop below.
    struct Button {
        QPushButton* button;
        QString caption;
        int left;
        bool bold;
    };
    // The left edges 336, 442 and 548 are 106 apart: each button is 100 wide with a 6 pixel gap.
    const Button buttons[] = {{w.ConnectButton(), u"Connect"_qs, 336, true},
                              {w.ExecuteButton(), u"Execute"_qs, 442, true},
                              {w.ExportButton(), u"Export to excel"_qs, 548, false}};
    for (const Button& b : buttons) {
        QVERIFY(b.button);
        QCOMPARE(b.button->text(), b.caption);
        QCOMPARE(b.button->geometry(), QRect(b.left, 5, 100, 32));
        QCOMPARE(b.button->font().family(), u"Tahoma"_qs);
        QCOMPARE(b.button->font().pointSize(), 8);
        QCOMPARE(b.button->font().bold(), b.bold);
    }
    // Colours are checked only as case-insensitive substrings, so the rest of each style sheet may
    // be written any way.
    QVERIFY(w.ConnectButton()->styleSheet().contains(u"#8dbdff"_qs, Qt::CaseInsensitive));
    QVERIFY(w.ExecuteButton()->styleSheet().contains(u"#00ff00"_qs, Qt::CaseInsensitive));
    QVERIFY(w.ExportButton()->styleSheet().contains(u"#a5c7fa"_qs, Qt::CaseInsensitive));

    QPlainTextEdit* memo = w.Memo();
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Text longer than the pane gets a scroll bar.
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Tab leaves the memo instead of inserting a tab character; tabOrder relies on this to reach
    // the grid.
    QVERIFY(memo->tabChangesFocus());
    QVERIFY(memo->toPlainText().isEmpty());

    auto* splitter = w.Find<QSplitter>("AdvSplitter1");
    QVERIFY(splitter);
    QCOMPARE(splitter->handleWidth(), 5);
    // The grid starts at 358 = 353 memo width + 5 handle width, and 843 - 358 = 485 gives its
    // width.
    QCOMPARE(memo->geometry(), QRect(0, 0, 353, 476));
    QCOMPARE(w.Grid()->geometry(), QRect(358, 0, 485, 476));
    QCOMPARE(w.Grid()->font().family(), u"Tahoma"_qs);
    QCOMPARE(w.Grid()->model()->columnCount(), 0);
}

// QTRY_COMPARE polls because the new geometry is applied through events after resize() returns.
void WindowTest::layoutFollowsResize() {
    Window w(defs_);
    w.window->resize(1200, 700);
    QTRY_COMPARE(w.Find<QFrame>("AdvPanel1")->geometry(), QRect(0, 0, 1200, 41));
    // The memo keeps 353 at every window size, so all extra or lost width goes to the grid: 1200 -
    // 358 = 842, and 700 - 41 = 659 in height.
    QCOMPARE(w.Memo()->width(), 353);
    QCOMPARE(w.Grid()->geometry(), QRect(358, 0, 1200 - 358, 700 - 41));
    w.window->resize(600, 300);
    QTRY_COMPARE(w.Grid()->geometry(), QRect(358, 0, 600 - 358, 300 - 41));
    QCOMPARE(w.Memo()->width(), 353);
}

void WindowTest::thaiTextsRender() {
    // A font with Thai glyphs is installed, and the label paints its caption.
    QVERIFY(!QFontDatabase::families(QFontDatabase::Thai).isEmpty());
    Window w(defs_);
    auto* label = w.Find<QLabel>("Label1");
    const QImage image = label->grab().toImage();
    // The bottom-right pixel is taken as background; every pixel that differs from it counts as
    // ink.
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != background;
    // More than 50 differing pixels means glyphs were painted rather than nothing or blank boxes.
    QVERIFY2(ink > 50, "the Thai caption left no marks");
    // The label must be at least as wide as the caption's advance in its own font, so no part of
    // the text is clipped.
    QVERIFY2(label->width() >= QFontMetrics(label->font()).horizontalAdvance(kThai),
             qPrintable(u"label %1 wide, caption %2"_qs.arg(label->width())
                            .arg(QFontMetrics(label->font()).horizontalAdvance(kThai))));
}

void WindowTest::tabOrder() {
    Window w(defs_);
    // Focus only moves inside an active window, so the test waits for activation before sending
    // Tab.
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.List()->setFocus();
    QWidget* expected[] = {w.ConnectButton(), w.ExecuteButton(), w.ExportButton(), w.Memo(),
                           w.Grid()};
    // Each Tab goes to whichever widget holds focus now, so the chain list, Connect, Execute,
    // Export, memo, grid is walked one step at a time.
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), next);
    }
}

// The rows fit a rule that adds a period only when the last character sorts above the period:
// letters, digits, Thai and '/' get one, while '.', blank, '!', ')' and '-' do not, and an empty
// message stays empty.
void WindowTest::errorBoxPeriodRule_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Table not found"
                            << "Table not found.";
    QTest::newRow("digit") << "error 42"
                           << "error 42.";
    QTest::newRow("period") << "Done."
                            << "Done.";
    QTest::newRow("blank") << "ends in a blank "
                           << "ends in a blank ";
    QTest::newRow("exclamation") << "Stop!"
                                 << "Stop!";
    QTest::newRow("closing parenthesis") << "(code 7)"
                                         << "(code 7)";
    QTest::newRow("hyphen") << "a-"
                            << "a-";
    QTest::newRow("slash sorts above the period") << "a/"
                                                  << "a/.";
    QTest::newRow("Thai") << kThai << kThai + u'.';
    QTest::newRow("empty") << ""
                           << "";
}

void WindowTest::errorBoxPeriodRule() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // The message goes in as a qs::Error inside an exception_ptr, the way the window receives
    // failures; toStdString makes it UTF-8, so the Thai row also checks the way back to QString.
    const auto text = qs::ErrorBoxText(std::make_exception_ptr(qs::Error(message.toStdString())));
    QVERIFY(text.has_value());
    QCOMPARE(*text, shown);
}

void WindowTest::errorBoxTakesInnermostMessage() {
    // std::throw_with_nested raises the outer Error with the inner one attached, and the outer
    // catch returns that combined exception.
    auto nested = [](const char* inner, const char* outer) {
        try {
            try {
                throw qs::Error(inner);
            } catch (...) {
                std::throw_with_nested(qs::Error(outer));
            }
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    // The innermost message wins and gets its period.
    QCOMPARE(*qs::ErrorBoxText(nested("inner cause", "outer")), u"inner cause."_qs);
    // An empty inner message falls back to the outer one.
    QCOMPARE(*qs::ErrorBoxText(nested("", "outer")), u"outer."_qs);
    // SilentAbort yields no text, so no box is shown for it.
    QVERIFY(!qs::ErrorBoxText(std::make_exception_ptr(qs::SilentAbort())).has_value());

    // Through the window: stop box caption from the program file, the text with its period.
    Window w(defs_);
    // Goes through FakeServices::ShowError, which records the caption and the text in dialogs.
    w.window->ShowException(nested("deep", "shallow"));
    QCOMPARE(w.dialogs->errors, QStringList{u"deep."_qs});
    QCOMPARE(w.dialogs->error_captions,
             QStringList{qs::ApplicationTitle(QCoreApplication::applicationFilePath())});
    // The test program's own file name app_tests stays as it is under the title rule, so the
    // caption is exactly that name.
    QCOMPARE(w.dialogs->error_captions.front(), u"app_tests"_qs);
}

// The rows fit a rule that takes the file name, cuts it at its first period, keeps the first
// character and lowers the rest: "QuerySheet.EXE" becomes "Querysheet" and "APP_TESTS" becomes
// "App_tests".
void WindowTest::titleFromProgramFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/querysheet"
                           << "querysheet";
    QTest::newRow("Windows program") << "C:\\Apps\\QuerySheet.EXE"
                                     << "Querysheet";
    QTest::newRow("cut at the first period") << "/opt/My.Tool.exe"
                                             << "My";
    QTest::newRow("upper case") << "/x/APP_TESTS"
                                << "App_tests";
    // Periods in folder names are ignored; only the file name is cut.
    QTest::newRow("folder with periods") << "/a.b/c.d/Prog"
                                         << "Prog";
}

void WindowTest::titleFromProgramFile() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(qs::ApplicationTitle(path), title);
}

void WindowTest::listIsSorted() {
    const QString file =
        qs::test::WriteFile(dir_.filePath(u"bac.ini"_qs), "[b]\nDriverID=SQLite\n[a]\n[c]\n[B2]\n");
    Window w(file);
    QStringList items;
    for (int i = 0; i < w.List()->count(); ++i) items << w.List()->itemText(i);
    // Sorting ignores case: a case-sensitive order would put "B2" first, since 'B' sorts below
    // 'a'.
    QCOMPARE(items, (QStringList{u"a"_qs, u"b"_qs, u"B2"_qs, u"c"_qs}));
    QCOMPARE(w.List()->currentIndex(), -1);
    QVERIFY(w.List()->currentText().isEmpty());
    // Filling the list checks no entries, so the section without a DriverID raises no error here.
    QVERIFY(w.dialogs->errors.isEmpty());
}

void WindowTest::missingDefinitionsFileGivesEmptyList() {
    // A missing definitions file gives an empty list with no error box, and the window still
    // opens.
    Window w(dir_.filePath(u"no/such/FDConnectionDefs.ini"_qs));
    QCOMPARE(w.List()->count(), 0);
    QVERIFY(w.dialogs->errors.isEmpty());
    QVERIFY(w.window->isVisible());
}

void WindowTest::connectWithoutSelectionFailsOnceThenDisconnects() {
    Window w(defs_);
    // The memo gets text only so that the later DisConnect click can be seen to clear it.
    w.Memo()->setPlainText(u"SELECT 1"_qs);
    w.Click(w.ConnectButton());
    QCOMPARE(
        w.dialogs->errors,
        QStringList{
            u"The driver ID is not defined: the connection definition has no DriverID entry."_qs});
    // Even a failed Connect switches the caption, so the next click takes the DisConnect path.
    QCOMPARE(w.ConnectButton()->text(), u"DisConnect"_qs);
    QVERIFY(!w.window->DbConnection().Connected());
    QVERIFY(w.window->DbConnection().Params().isEmpty());
    w.Click(w.ConnectButton());
    // The second click adds no error box, turns the caption back to Connect and empties the memo.
    QCOMPARE(w.dialogs->errors.size(), 1);
    QCOMPARE(w.ConnectButton()->text(), u"Connect"_qs);
    QVERIFY(w.Memo()->toPlainText().isEmpty());
}

void WindowTest::failedConnectsShowTheirMessages_data() {
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("message");
    QTest::newRow("no DriverID")
        << "No driver"
        << "The driver ID is not defined: the connection definition has no DriverID entry.";
    QTest::newRow("unknown DriverID") << "Unknown driver"
                                      << "The driver ID \"Oracle\" is not registered. Known driver "
                                         "IDs: FB, MSSQL, MSAcc, SQLite, PG.";
    // The expected message holds the absolute path under dir_, so it is built at run time.
    QTest::newRow("missing database file")
        << "Missing file"
        << u"Cannot open database \"%1\": the file does not exist."_qs.arg(
               dir_.filePath(u"nowhere/missing.db"_qs));
}

void WindowTest::failedConnectsShowTheirMessages() {
    QFETCH(QString, definition);
    QFETCH(QString, message);
    Window w(defs_);
    w.ConnectTo(definition);
    QCOMPARE(w.dialogs->errors, QStringList{message});
    QCOMPARE(w.ConnectButton()->text(), u"DisConnect"_qs);
    QVERIFY(!w.window->DbConnection().Connected());
    // The parameters hold the entries of the definition that failed.
    QCOMPARE(w.window->DbConnection().Params(), qs::IniFile(defs_).ReadSectionValues(definition));
}

void WindowTest::connectHandsOverTheDefinitionUnchanged() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    QVERIFY(w.dialogs->errors.isEmpty());
    QCOMPARE(w.ConnectButton()->text(), u"DisConnect"_qs);
    QVERIFY(w.window->DbConnection().Connected());
    // The section's entries are handed over unchanged and in order.
    QCOMPARE(w.window->DbConnection().Params(),
             (QStringList{u"DriverID=SQLite"_qs, u"Database="_qs + db_}));
    // Another name chosen while connected changes nothing until the next Connect.
    w.Select(u"Unknown driver"_qs);
    w.Execute(u"SELECT COUNT(*) AS c FROM numbers"_qs);
    QCOMPARE(w.Result().Value(0, 0).toInt(), 120);
}

void WindowTest::designTimeConnectionHoldsNoPassword() {
    Window w(defs_);
    // Before any Connect the window's connection already holds parameters naming an FB database
    // and user.
    const QStringList params = w.window->DbConnection().Params();
    QCOMPARE(qs::ParamValue(params, u"DriverID"_qs), u"FB"_qs);
    QVERIFY(!qs::ParamValue(params, u"Database"_qs).isEmpty());
    QVERIFY(!qs::ParamValue(params, u"User_Name"_qs).isEmpty());
    // No entry may start with "Password" in any letter case.
    for (const QString& p : params)
        QVERIFY2(!p.startsWith(u"Password"_qs, Qt::CaseInsensitive), qPrintable(p));
    // A statement before the first Connect with no definition chosen runs nowhere: the
    // design-time connection names a database only on the developer's machine.
    w.Execute(u"SELECT 1 FROM rdb$database"_qs);
    // The statement is refused before any connect is tried, so the connection stays closed and the
    // caption stays Connect.
    QCOMPARE(w.dialogs->errors,
             QStringList{u"Choose a database in the list before running a statement."_qs});
    QVERIFY(!w.window->DbConnection().Connected());
    QCOMPARE(w.ConnectButton()->text(), u"Connect"_qs);
}

void WindowTest::executeShowsFiftyRowsAndFetchesOnScroll() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    // keyClicks types key by key, unlike Execute's setPlainText, so real keyboard input reaches
    // the memo here.
    QTest::keyClicks(w.Memo(), u"SELECT n, label FROM numbers ORDER BY n"_qs);
    w.Click(w.ExecuteButton());
    QVERIFY(w.dialogs->errors.isEmpty());
    qs::DataGrid* grid = w.Grid();
    // Only the first 50 of 120 rows are fetched; row index 49 holds n = 50, hence 'n50'.
    QCOMPARE(grid->model()->rowCount(), 50);
    QCOMPARE(grid->model()->columnCount(), 2);
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), u"n"_qs);
    QCOMPARE(grid->model()->data(grid->model()->index(49, 1)).toString(), u"n50"_qs);
    // Masked with AlignRight because the role may also carry vertical alignment flags; the numeric
    // column must be right-aligned.
    QCOMPARE(grid->model()->data(grid->model()->index(0, 0), Qt::TextAlignmentRole).toInt() &
                 Qt::AlignRight,
             int(Qt::AlignRight));
    // Scrolling to the end fetches the next 50, then the last 20.
    grid->scrollToBottom();
    // Each scroll to the bottom fetches one more batch: 50 to 100, then the 20 left to 120; QTRY
    // waits because the fetch follows the scroll event.
    QTRY_COMPARE(grid->model()->rowCount(), 100);
    grid->scrollToBottom();
    QTRY_COMPARE(grid->model()->rowCount(), 120);
    QVERIFY(w.Result().AllFetched());
    // The memo keeps the statement; a second statement replaces the columns.
    QCOMPARE(w.Memo()->toPlainText(), u"SELECT n, label FROM numbers ORDER BY n"_qs);
    w.Execute(u"SELECT label AS only FROM numbers WHERE n = 7"_qs);
    QCOMPARE(grid->model()->columnCount(), 1);
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), u"only"_qs);
    QCOMPARE(grid->model()->rowCount(), 1);
    // A result without rows shows its titles only.
    w.Execute(u"SELECT n, label FROM numbers WHERE n < 0"_qs);
    QCOMPARE(grid->model()->columnCount(), 2);
    QCOMPARE(grid->model()->rowCount(), 0);
    QVERIFY(w.dialogs->errors.isEmpty());
}

void WindowTest::executeFailuresLeaveTheGridEmpty_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    // Messages are checked by prefix, so text added after them may vary; each must still end with
    // a period.
    QTest::newRow("empty memo") << ""
                                << "Cannot open the query: its command text is empty.";
    // The database's message and the layer's, as two sentences.
    QTest::newRow("syntax error") << "SELEC n FROM numbers"
                                  << "near \"SELEC\": syntax error.\nUnable to execute statement.";
    QTest::newRow("missing table") << "SELECT * FROM nothing_here"
                                   << "no such table: nothing_here";
    QTest::newRow("parameter without value") << "SELECT n FROM numbers WHERE n = ?"
                                             << "Parameter count mismatch";
}

void WindowTest::executeFailuresLeaveTheGridEmpty() {
    QFETCH(QString, sql);
    QFETCH(QString, message);
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    // A successful statement first fills the grid, so the test can see that a failure empties it.
    w.Execute(u"SELECT n FROM numbers"_qs);
    QCOMPARE(w.Grid()->model()->rowCount(), 50);
    w.Execute(sql);
    QCOMPARE(w.dialogs->errors.size(), 1);
    QVERIFY2(w.dialogs->errors.front().startsWith(message), qPrintable(w.dialogs->errors.front()));
    QVERIFY(w.dialogs->errors.front().endsWith(u'.'));
    QCOMPARE(w.Grid()->model()->rowCount(), 0);
    QCOMPARE(w.Grid()->model()->columnCount(), 0);
    // The failing statement stays in the memo.
    QCOMPARE(w.Memo()->toPlainText(), sql);
}

void WindowTest::statementWithoutRowsIsRefusedUnrun() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    // The statement returns no rows, so it is refused before it runs.
    w.Execute(u"DELETE FROM numbers"_qs);
    QCOMPARE(
        w.dialogs->errors,
        QStringList{
            u"Cannot open a command that returns no result set. Use Execute or ExecSQL for it."_qs});
    // A separate connection still counts all 120 rows, which proves nothing was deleted and keeps
    // the shared data intact for other slots.
    qs::test::Direct check(qs::test::SqliteDefinition(db_));
    QCOMPARE(check.Scalar(u"SELECT COUNT(*) FROM numbers"_qs).toInt(), 120);
}

void WindowTest::executeAfterDisconnectReconnectsSilently() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Click(w.ConnectButton());  // DisConnect
    QCOMPARE(w.ConnectButton()->text(), u"Connect"_qs);
    QVERIFY(!w.window->DbConnection().Connected());
    // The still-selected definition is reconnected without any error box.
    w.Execute(u"SELECT n FROM numbers WHERE n <= 3"_qs);
    QVERIFY(w.dialogs->errors.isEmpty());
    QCOMPARE(w.Grid()->model()->rowCount(), 3);
    QVERIFY(w.window->DbConnection().Connected());
    // The connection is open again, but the caption stays Connect because it does not follow this
    // implicit reconnect.
    QCOMPARE(w.ConnectButton()->text(), u"Connect"_qs);
}

void WindowTest::disconnectEmptiesGridAndMemo() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(u"SELECT n FROM numbers"_qs);
    QCOMPARE(w.Grid()->model()->rowCount(), 50);
    w.Click(w.ConnectButton());
    // DisConnect clears both the rows and the columns of the grid.
    QCOMPARE(w.Grid()->model()->rowCount(), 0);
    QCOMPARE(w.Grid()->model()->columnCount(), 0);
    QVERIFY(w.Memo()->toPlainText().isEmpty());
    QVERIFY(w.dialogs->errors.isEmpty());
}

void WindowTest::closingWhileConnectedAsksNothing() {
    Window w(defs_);
    w.ConnectTo(u"Demo SQLite"_qs);
    w.Execute(u"SELECT n FROM numbers"_qs);
    // close() returns true because the close is accepted; no confirmation is asked even with an
    // open connection and result.
    QVERIFY(w.window->close());
    QVERIFY(!w.window->isVisible());
    QVERIFY(w.dialogs->questions.isEmpty());
    QVERIFY(w.dialogs->errors.isEmpty());
}

// An Access file through MDBTools and PostgreSQL behind pgbouncer in transaction mode, run and
// shown as any other connection.
void WindowTest::accessFileAndPooledPostgresInTheWindow() {
    const QString access = qs::test::AccessFile(u"testodbc.mdb"_qs);
    QS_REQUIRE_ACCESS_FILE(access);
    const QStringList pooled = qs::test::PooledPostgresDefinition();
    QS_REQUIRE_SERVER(pooled);
    // One definitions file holds both sections, so a single window switches from one connection to
    // the other.
    const QString defs =
        qs::test::WriteFile(dir_.filePath(u"access_pool.ini"_qs),
                            qs::test::Section(u"Access"_qs, qs::test::AccessDefinition(access)) +
                                qs::test::Section(u"Pooled"_qs, pooled));
    Window w(defs);
    w.ConnectTo(u"Access"_qs);
    w.Execute(u"SELECT id, UserName FROM FPdev WHERE id > 6"_qs);
    QCOMPARE(w.dialogs->errors, QStringList());
    const QAbstractItemModel* model = w.Grid()->model();
    QCOMPARE(model->rowCount(), 2);
    // Second row, second column: the UserName value of the second matching row.
    QCOMPARE(model->data(model->index(1, 1)).toString(), u"Gerry Dubois"_qs);

    w.ConnectTo(u"Pooled"_qs);
    // The same statement runs twice on the pooled connection, so a repeat must work as well as the
    // first run.
    for (int run = 0; run < 2; ++run) {
        // generate_series gives 70 rows; the grid fetches 50, so index 49 holds 'row 50'.
        w.Execute(u"SELECT g AS n, 'row ' || g AS label FROM generate_series(1, 70) g"_qs);
        QCOMPARE(w.dialogs->errors, QStringList());
        model = w.Grid()->model();
        QCOMPARE(model->rowCount(), 50);
        QCOMPARE(model->data(model->index(49, 1)).toString(), u"row 50"_qs);
    }
}

QS_REGISTER_TEST(WindowTest);
#include "window_test.moc"
