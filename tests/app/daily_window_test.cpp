// SPDX-License-Identifier: Apache-2.0
// The window as a daily tool: it says which database answers, connects where the list points,
// comes back once after the server ended the session, keeps driver noise out of the first line of
// its messages, refuses an export with nothing whole before asking for a file, runs the statement
// (or its selected part) from the keyboard, keeps a history per definition, and exports typed
// cells when asked.
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include "app/export_command.h"
#include "app/failure_kind.h"
#include "app/user_message.h"
#include "app/window_services.h"
#include "db/db_thread.h"
#include "tests/app/window_fixture.h"
#include "tests/support/test_main.h"
#include "tests/support/workbooks.h"
#include "widgets/file_dialog_safety.h"
#include "widgets/sql_highlighter.h"

using qs::test::Window;

// Qt Test suite for the main window. The slots that need a window build their own over the
// definitions file that initTestCase writes, so no connection or dialog state carries over between
// them.
class DailyWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void statusNamesTheDatabaseThatAnswers();
    void executeConnectsToTheDefinitionShown();
    void reconnectsOnceAfterTheServerEndedTheSession_data();
    void reconnectsOnceAfterTheServerEndedTheSession();
    void userMessages_data();
    void userMessages();
    void databaseErrorKeepsItsCodeInTheDetails();
    void quotedTextIsShownAsWritten();
    void failureKinds();
    void exportRefusedBeforeTheSaveDialog();
    void exportRefusesAPipe();
    void exportClosesProgressBeforeAskingAndReportsNoProgram();
    void saveDialogStartsWhereTheLastSaveWent();
    void typedCellsFromTheWindowAreRemembered();
    void keyboardRunsTheStatementOrItsSelection();
    void historyPerDefinitionAcrossRuns();
    void statementPaneScrollsAndHighlights();

  private:
    // Holds both SQLite files, the definitions file, the settings copies and every export target,
    // for the whole test case.
    QTemporaryDir dir_;
    // Path of the written definitions file, handed to each Window.
    QString defs_;
    QString first_db_;
    QString second_db_;
};

void DailyWindowTest::initTestCase() {
    QVERIFY(dir_.isValid());
    first_db_ = dir_.filePath(u"first.db"_qs);
    second_db_ = dir_.filePath(u"second.db"_qs);
    // Builds two SQLite databases, each with a one-row table whose name column holds "first" or
    // "second", so that a query's answer shows which database ran it. The date is a leap day and
    // the BIGINT value is larger than a 32-bit int can hold; the typed export test reads both
    // back.
    for (const auto& [path, name] :
         {std::pair{first_db_, u"first"_qs}, {second_db_, u"second"_qs}}) {
        qs::test::Direct setup(qs::test::SqliteDefinition(path));
        // An empty QString from Exec is what the test treats as success for the whole list of
        // statements.
        QCOMPARE(setup.Exec({u"CREATE TABLE which (name VARCHAR(20), born DATE, big BIGINT)"_qs,
                             u"INSERT INTO which VALUES ('%1', '2024-02-29', 1234567890123)"_qs.arg(
                                 name)}),
                 QString());
    }
    QByteArray content = qs::test::Section(u"First"_qs, qs::test::SqliteDefinition(first_db_)) +
                         qs::test::Section(u"Second"_qs, qs::test::SqliteDefinition(second_db_));
    // Server sections are added only when ServerDefinition returns something, so the server tests
    // below skip instead of failing when no server is configured.
    const QStringList pg = qs::test::ServerDefinition(u"PG"_qs);
    if (!pg.isEmpty()) content += qs::test::Section(u"PostgreSQL test"_qs, pg);
    const QStringList fb = qs::test::ServerDefinition(u"FB"_qs);
    if (!fb.isEmpty()) content += qs::test::Section(u"Firebird test"_qs, fb);
    defs_ = qs::test::WriteFile(dir_.filePath(u"FDConnectionDefs.ini"_qs), content);
}

// Text of the status label, found by its object name.
QString StatusOf(const Window& w) {
    return w.Find<QLabel>("ConnectionStatus")->text();
}

void DailyWindowTest::statusNamesTheDatabaseThatAnswers() {
    Window w(defs_);
    QCOMPARE(StatusOf(w), u"Not connected."_qs);
    w.Select(u"First"_qs);
    QCOMPARE(StatusOf(w), u"Not connected. Execute connects to \"First\"."_qs);
    w.Click(w.ConnectButton());
    QCOMPARE(StatusOf(w), u"Connected to \"First\"."_qs);
    // Another name chosen while connected changes nothing, and the line still says where.
    w.Select(u"Second"_qs);
    // Execute runs on the connected database, First, even though Second is now selected; the
    // answer "first" shows this.
    w.Execute(u"SELECT name FROM which"_qs);
    QCOMPARE(w.Result().Value(0, 0).toString(), u"first"_qs);
    QCOMPARE(StatusOf(w), u"Connected to \"First\"."_qs);
    // A click while connected disconnects, and the status then names the definition selected now,
    // Second.
    w.Click(w.ConnectButton());
    QCOMPARE(StatusOf(w), u"Not connected. Execute connects to \"Second\"."_qs);
    QVERIFY(w.dialogs->errors.isEmpty());
}

void DailyWindowTest::executeConnectsToTheDefinitionShown() {
    Window w(defs_);
    // Before any Connect: the definition the list shows, not the built-in settings.
    w.Select(u"Second"_qs);
    w.Execute(u"SELECT name FROM which"_qs);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    QCOMPARE(w.Result().Value(0, 0).toString(), u"second"_qs);
    // A connection made by Execute itself leaves the button reading Connect, while the reconnect
    // test expects DisConnect after an explicit connect.
    QCOMPARE(w.ConnectButton()->text(), u"Connect"_qs);
    QCOMPARE(StatusOf(w), u"Connected to \"Second\". Execute connected automatically."_qs);
    // After a DisConnect and another choice: the one shown now, not the last one loaded.
    w.Click(w.ConnectButton());  // Connect: Second
    w.Click(w.ConnectButton());  // DisConnect
    w.Select(u"First"_qs);
    w.Execute(u"SELECT name FROM which"_qs);
    QCOMPARE(w.Result().Value(0, 0).toString(), u"first"_qs);
    // After the disconnect, Execute opened the definition the list shows, First, and not Second,
    // which was the last one loaded.
    QCOMPARE(w.window->OpenedDefinition(), u"First"_qs);
    QCOMPARE(w.ConnectButton()->text(), u"Connect"_qs);
    // A name typed that no definition has is refused, with nothing run.
    w.Click(w.ConnectButton());
    w.Click(w.ConnectButton());
    // Setting the edit text, rather than selecting an item, gives a name that no list entry has.
    w.List()->setEditText(u"Nowhere"_qs);
    w.Execute(u"SELECT name FROM which"_qs);
    QCOMPARE(w.dialogs->errors, QStringList{u"There is no connection named \"Nowhere\"."_qs});
    QVERIFY(!w.window->DbConnection().Connected());
}

void DailyWindowTest::reconnectsOnceAfterTheServerEndedTheSession_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("definition");
    // Every row needs a session id query, an administrator statement with %1 for that id, and a
    // failing statement.
    QTest::addColumn<QString>("session");  // the statement that tells the session apart
    QTest::addColumn<QString>("end");      // the administrator's statement that ends it
    QTest::addColumn<QString>("bad");      // a statement that fails for its own reasons
    QTest::newRow("PostgreSQL") << "PG"
                                << "PostgreSQL test"
                                << "SELECT pg_backend_pid() AS s"
                                << "SELECT pg_terminate_backend(%1)"
                                << "SELECT * FROM no_such_table_here";
    QTest::newRow("Firebird") << "FB"
                              << "Firebird test"
                              << "SELECT CURRENT_CONNECTION AS s FROM RDB$DATABASE"
                              << "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %1"
                              << "SELECT * FROM NO_SUCH_TABLE_HERE";
}

void DailyWindowTest::reconnectsOnceAfterTheServerEndedTheSession() {
    QFETCH(QString, driver);
    QFETCH(QString, definition);
    QFETCH(QString, session);
    QFETCH(QString, end);
    QFETCH(QString, bad);
    const QStringList server = qs::test::ServerDefinition(driver);
    // Both drivers need a live server, so each row skips on its own when its definition is
    // missing.
    if (server.isEmpty()) QSKIP("test server not configured");
    // A second connection, separate from the window's, is used to end the window's session from
    // outside.
    qs::test::Direct admin(server);
    QVERIFY2(admin.ok(), qPrintable(admin.error()));
    Window w(defs_);
    w.ConnectTo(definition);
    w.Execute(session);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    const qlonglong first = w.Result().Value(0, 0).toLongLong();
    // The id read from the window's session is put into the administrator's statement, and success
    // is an empty string.
    QCOMPARE(admin.Exec({end.arg(first)}), QString());
    // The server ended the session: the next Execute connects again once and says so.
    w.Execute(session);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    const qlonglong second = w.Result().Value(0, 0).toLongLong();
    // A new, non-zero id shows that a new session answered, and not the old one.
    QVERIFY(second != 0 && second != first);
    const QString connected = u"Connected to \"%1\"."_qs.arg(definition);
    QCOMPARE(StatusOf(w), connected + u" Reconnected: the server had ended the session."_qs);
    QCOMPARE(w.ConnectButton()->text(), u"DisConnect"_qs);
    // The next statement runs as usual, and the note is gone.
    w.Execute(session);
    QCOMPARE(StatusOf(w), connected);
    // A statement that fails for its own reasons is not run twice.
    w.Execute(bad);
    // Exactly one error: the failing statement was reported once, not treated as an ended session
    // and run again; the status also carries no reconnect note.
    QCOMPARE(w.dialogs->errors.size(), 1);
    QCOMPARE(StatusOf(w), connected);
}

void DailyWindowTest::userMessages_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("details");
    // Each row gives raw driver text, the expected shown text and the expected details. Text that
    // already ends in a full stop gets no second one, and details stay empty when there is nothing
    // to move out of the shown text.
    QTest::newRow("plain") << "no such table: t."
                           << "no such table: t."
                           << "";
    QTest::newRow("two sentences kept") << "near \"SELEC\": syntax error.\nUnable to execute."
                                        << "near \"SELEC\": syntax error.\nUnable to execute."
                                        << "";
    // Worked case: the severity "FATAL:", the "(57P01)" code and the "QPSQL:" line leave the shown
    // text, and tabs and breaks inside a sentence become single spaces. The details keep the full
    // database message, a SQLSTATE line and a Driver line.
    QTest::newRow("terminated session")
        << "FATAL:  terminating connection due to administrator command\nserver closed the "
           "connection unexpectedly\n\tThis probably means the server terminated abnormally\n\t"
           "before or while processing the request.\n(57P01).\nQPSQL: Unable to get result."
        << "terminating connection due to administrator command.\nserver closed the connection "
           "unexpectedly This probably means the server terminated abnormally before or while "
           "processing the request."
        << "Database message: FATAL: terminating connection due to administrator command server "
           "closed the connection unexpectedly This probably means the server terminated "
           "abnormally before or while processing the request.\nSQLSTATE: 57P01\nDriver: QPSQL: "
           "Unable to get result.";
    // The caret line that points under the statement is dropped from both parts, and the LINE
    // quote stays in the shown text.
    QTest::newRow("code on the line") << "ERROR:  relation \"x\" does not exist\nLINE 1: SELECT * "
                                         "FROM x\n                      ^\n(42P01)"
                                      << "relation \"x\" does not exist.\nLINE 1: SELECT * FROM x."
                                      << "Database message: ERROR: relation \"x\" does not exist "
                                         "LINE 1: SELECT * FROM x\nSQLSTATE: 42P01";
    // A driver prefix alone is stripped and a full stop is added, with no details.
    QTest::newRow("driver only") << "QPSQL: Unable to connect"
                                 << "Unable to connect."
                                 << "";
}

void DailyWindowTest::userMessages() {
    QFETCH(QString, raw);
    QFETCH(QString, text);
    QFETCH(QString, details);
    // FormatUserMessage is checked as a plain function, with no window or connection.
    const qs::UserMessage m = qs::FormatUserMessage(raw);
    QCOMPARE(m.text, text);
    QCOMPARE(m.details, details);
}

void DailyWindowTest::databaseErrorKeepsItsCodeInTheDetails() {
    const QStringList pg = qs::test::ServerDefinition(u"PG"_qs);
    if (pg.isEmpty()) QSKIP("no PostgreSQL test server configured");
    Window w(defs_);
    w.ConnectTo(u"PostgreSQL test"_qs);
    w.Execute(u"SELECT * FROM no_such_table_here"_qs);
    QCOMPARE(w.dialogs->errors.size(), 1);
    const QString text = w.dialogs->errors.front();
    // The first line, up to the first newline, must begin with the database's own sentence.
    const QString first_line = text.section(u'\n', 0, 0);
    QVERIFY2(first_line.startsWith(u"relation \"no_such_table_here\" does not exist"_qs),
             qPrintable(text));
    // None of the driver name, the code in parentheses, the severity or a tab may appear anywhere
    // in the shown text.
    for (const QString& noise : {u"QPSQL"_qs, u"(42P01)"_qs, u"ERROR:"_qs, u"\t"_qs})
        QVERIFY2(!text.contains(noise), qPrintable(text));
    // The database's own words, severity and all, stay in the details.
    QVERIFY2(w.dialogs->error_details.front().startsWith(u"Database message: ERROR: relation"_qs),
             qPrintable(w.dialogs->error_details.front()));
}

// A message quoting the statement shows its control characters and bidirectional overrides
// escaped, and its markup as text.
void DailyWindowTest::quotedTextIsShownAsWritten() {
    Window w(defs_);
    w.ConnectTo(u"First"_qs);
    // The quoted table name holds an escape character and a right-to-left override, and the
    // missing table makes SQLite report the name back.
    w.Execute(u"SELECT * FROM \"t\x1b[2J\u202Ex\""_qs);
    QCOMPARE(w.dialogs->errors.size(), 1);
    // Text and details are joined, so the checks hold wherever the name ends up.
    const QString text = w.dialogs->errors.front() + w.dialogs->error_details.front();
    QVERIFY2(text.contains(u"no such table: t\\x1B[2J\\u{202E}x"_qs), qPrintable(text));
    // The raw characters must appear nowhere, only their escaped spellings.
    for (const char16_t raw : {u'\x1b', u'\u202e'}) QVERIFY(!text.contains(QChar(raw)));

    // The second half calls ShowError directly. A 20 ms timer that runs during the call records
    // the text format of any visible QMessageBox and accepts the box.
    qs::WindowServices services;
    std::optional<Qt::TextFormat> format;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible()) continue;
            format = box->textFormat();
            box->accept();
        }
    });
    poll.start(20);
    services.ShowError(nullptr, u"Title"_qs, u"column \"<b>x</b>\" does not exist"_qs, {});
    // PlainText means the markup in the message is shown as characters and not rendered.
    QCOMPARE(format, std::optional<Qt::TextFormat>(Qt::PlainText));
}

void DailyWindowTest::failureKinds() {
    // SessionEnded matches on the message wording, both with and without a code, and a missing
    // relation does not count as an ended session.
    QVERIFY(qs::SessionEnded(u"terminating connection due to administrator command (57P01)"_qs));
    QVERIFY(qs::SessionEnded(u"server closed the connection unexpectedly"_qs));
    QVERIFY(qs::SessionEnded(u"connection shutdown"_qs));
    QVERIFY(!qs::SessionEnded(u"relation \"x\" does not exist(42P01)"_qs));
    // LoginRefused covers the wording of both server kinds and rejects a missing table.
    QVERIFY(qs::LoginRefused(u"password authentication failed for user \"q\""_qs));
    QVERIFY(qs::LoginRefused(u"Your user name and password are not defined."_qs));
    QVERIFY(!qs::LoginRefused(u"no such table: t"_qs));
}

// With no connection there is no result. The export is refused with NoResultText before any save
// dialog opens, although a file name was ready, so the file is never created.
void DailyWindowTest::exportRefusedBeforeTheSaveDialog() {
    Window w(defs_);
    w.dialogs->typed_file_name = dir_.filePath(u"never.xlsx"_qs);
    w.Click(w.ExportButton());
    QCOMPARE(w.dialogs->errors, QStringList{qs::ExportCommand::NoResultText()});
    QCOMPARE(w.dialogs->save_dialogs, 0);
    QVERIFY(!QFile::exists(dir_.filePath(u"never.xlsx"_qs)));
}

// The window writes on its own thread: a pipe given as the target is refused, not waited on.
void DailyWindowTest::exportRefusesAPipe() {
    Window w(defs_);
    w.ConnectTo(u"First"_qs);
    w.Execute(u"SELECT name FROM which"_qs);
    const QString fifo = dir_.filePath(u"pipe.xlsx"_qs);
    // Creates a named pipe that only the owner can read and write, at the path given as the export
    // target.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    w.dialogs->typed_file_name = fifo;
    w.Click(w.ExportButton());
    QCOMPARE(w.dialogs->errors, QStringList{qs::ExportCommand::NotAFileText(fifo)});
    struct stat st {};
    // Afterwards the path is still a FIFO, so the export did not replace it with a regular file.
    QVERIFY(::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

void DailyWindowTest::exportClosesProgressBeforeAskingAndReportsNoProgram() {
    Window w(defs_);
    // The progress shows at once, so that it is on screen during the write.
    w.window->DbConnection().Thread().SetShowProgressAfter(0);
    w.ConnectTo(u"First"_qs);
    // The recursive query gives the export 100000 rows to write.
    w.Execute(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "SELECT i FROM n"_qs);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    const QString file = dir_.filePath(u"progress.xlsx"_qs);
    w.dialogs->typed_file_name = file;
    // Makes opening the written file fail, as if no program could handle it.
    w.dialogs->open_succeeds = false;
    // Starts true so that the check fails if the question is never asked. on_confirm then sets it
    // at question time, and it stays true only if a QProgressDialog is still visible.
    bool progress_at_question = true;
    w.dialogs->on_confirm = [&] {
        progress_at_question = false;
        for (QWidget* widget : QApplication::allWidgets())
            if (qobject_cast<QProgressDialog*>(widget) && widget->isVisible())
                progress_at_question = true;
    };
    w.Click(w.ExportButton());
    // Exactly one question, whether to open the file, is asked after the write.
    QCOMPARE(w.dialogs->questions.size(), 1);
    QVERIFY(!progress_at_question);
    // Yes to opening it, and nothing could: that is said.
    QCOMPARE(w.dialogs->opened, QStringList{file});
    QCOMPARE(w.dialogs->errors, QStringList{qs::ExportCommand::NoProgramText(file)});
    // The file stays written although opening it failed.
    QVERIFY(QFile::exists(file));
}

void DailyWindowTest::saveDialogStartsWhereTheLastSaveWent() {
    Window w(defs_);
    w.ConnectTo(u"First"_qs);
    w.Execute(u"SELECT name FROM which"_qs);
    w.dialogs->typed_file_name = dir_.filePath(u"saved.xlsx"_qs);
    w.Click(w.ExportButton());
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    // A save into a folder that does not exist fails ...
    w.dialogs->typed_file_name = dir_.filePath(u"no/such/folder/lost.xlsx"_qs);
    w.Click(w.ExportButton());
    QCOMPARE(w.dialogs->errors.size(), 1);
    // ... and the next dialog starts in the folder of the last file saved.
    w.dialogs->typed_file_name.reset();
    w.Click(w.ExportButton());
    const qs::SaveDialog& d = w.dialogs->last_save_dialog;
    // The expected folder is the temporary folder where saved.xlsx went, not the folder from the
    // failed attempt.
    QCOMPARE(qs::SaveDialogFolder(d.file_name, d.saved_folder), dir_.path());
}

void DailyWindowTest::typedCellsFromTheWindowAreRemembered() {
    // openpyxl is used to read back the Python type of each cell.
    if (!qs::test::PythonWithOpenpyxl()) QSKIP("no Python with openpyxl");
    Window w(defs_);
    w.ConnectTo(u"First"_qs);
    w.Execute(u"SELECT name, born, big FROM which"_qs);
    // Off by default: the cells as shown.
    const QString plain = dir_.filePath(u"plain.xlsx"_qs);
    w.dialogs->typed_file_name = plain;
    // False answers the question after the write, so the file is not opened.
    w.dialogs->answers = {false};
    w.Click(w.ExportButton());
    // The save dialog offered the typed cells option unticked.
    QCOMPARE(w.dialogs->last_save_dialog.typed_cells, std::optional<bool>(false));
    // Ticked once, and offered ticked the next time, also in a new window with the same settings.
    const QString typed = dir_.filePath(u"typed.xlsx"_qs);
    w.dialogs->typed_file_name = typed;
    w.dialogs->typed_cells = true;
    w.dialogs->answers = {false};
    w.Click(w.ExportButton());
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    // The script prints the type names of the cells in worksheet row 2, the first data row below
    // the header.
    const QString script =
        u"import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "print(' '.join(type(c.value).__name__ for c in ws[2]))\n"_qs;
    // Without typed cells the name and the date are both text.
    QVERIFY(qs::test::RunPython(script, {plain}).startsWith(u"str str "_qs));
    // With typed cells, DATE becomes datetime and BIGINT becomes int, while the name stays str.
    QCOMPARE(qs::test::RunPython(script, {typed}).trimmed(), u"str datetime int"_qs);
    Window again(defs_);
    // The new window shares the first window's settings file, so the ticked option must come from
    // there.
    again.dialogs->settings_file = w.dialogs->settings_file;
    again.ConnectTo(u"First"_qs);
    again.Execute(u"SELECT name FROM which"_qs);
    again.dialogs->typed_file_name.reset();
    again.Click(again.ExportButton());
    QCOMPARE(again.dialogs->last_save_dialog.typed_cells, std::optional<bool>(true));
}

void DailyWindowTest::keyboardRunsTheStatementOrItsSelection() {
    Window w(defs_);
    w.ConnectTo(u"First"_qs);
    QPlainTextEdit* memo = w.Memo();
    memo->setPlainText(u"SELECT 'whole' AS what"_qs);
    memo->setFocus();
    // F9 with nothing selected runs the whole text.
    QTest::keyClick(memo, Qt::Key_F9);
    QCOMPARE(w.Result().Value(0, 0).toString(), u"whole"_qs);
    QCOMPARE(memo->toPlainText(), u"SELECT 'whole' AS what"_qs);  // no key typed into it
    // Only the selected part runs, with Ctrl+Enter on either Enter key.
    memo->setPlainText(u"SELECT 'first' AS what;\nSELECT name AS what\nFROM which"_qs);
    QTextCursor cursor = memo->textCursor();
    // Selects from the second statement to the end, leaving the first statement out of the
    // selection.
    cursor.setPosition(memo->toPlainText().indexOf(u"SELECT name"_qs));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);
    // "first" is also what the table's row holds, so SqlText is what shows that only the selected
    // part ran.
    QCOMPARE(w.Result().Value(0, 0).toString(), u"first"_qs);
    QCOMPARE(w.Result().SqlText(), u"SELECT name AS what\nFROM which"_qs);
    memo->setPlainText(u"SELECT 'keypad' AS what"_qs);
    // The keypad Enter key arrives with KeypadModifier, and it must act like Return.
    QTest::keyClick(memo, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(w.Result().Value(0, 0).toString(), u"keypad"_qs);
    // F9 also from the grid.
    memo->setPlainText(u"SELECT 'from the grid' AS what"_qs);
    w.Grid()->setFocus();
    // F9 pressed on the grid still runs the statement pane's text.
    QTest::keyClick(w.Grid(), Qt::Key_F9);
    QCOMPARE(w.Result().Value(0, 0).toString(), u"from the grid"_qs);
    QVERIFY(w.dialogs->errors.isEmpty());
}

void DailyWindowTest::historyPerDefinitionAcrossRuns() {
    QString settings;
    {
        Window w(defs_);
        settings = w.dialogs->settings_file;
        w.ConnectTo(u"First"_qs);
        w.Execute(u"SELECT 1 AS a"_qs);
        w.Execute(u"SELECT 2 AS a"_qs);
        w.Execute(u"SELECT 2 AS a"_qs);  // a repeat is kept once
        w.Click(w.ConnectButton());
        w.ConnectTo(u"Second"_qs);
        w.Execute(u"SELECT 3 AS a"_qs);
        // After switching definitions, the history shows only Second's one statement.
        QCOMPARE(w.window->History().Entries(), QStringList{u"SELECT 3 AS a"_qs});
        // The copy is made while the window still exists, so the history must already be in the
        // settings file by then.
        QFile::copy(settings, dir_.filePath(u"history.ini"_qs));
    }
    Window w(defs_);
    // The new window reads the copied settings.
    w.dialogs->settings_file = dir_.filePath(u"history.ini"_qs);
    // Choosing the definition is enough; no connection is needed to walk its history.
    w.Select(u"First"_qs);
    QPlainTextEdit* memo = w.Memo();
    // The unsaved draft must come back after walking forward past the newest entry.
    memo->setPlainText(u"draft"_qs);
    memo->setFocus();
    // The newest entry is "SELECT 2"; because the repeat was kept once, the next step back is
    // "SELECT 1".
    QTest::keyClick(memo, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(memo->toPlainText(), u"SELECT 2 AS a"_qs);
    QTest::keyClick(memo, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(memo->toPlainText(), u"SELECT 1 AS a"_qs);
    QTest::keyClick(memo, Qt::Key_Up, Qt::ControlModifier);  // nothing older
    QCOMPARE(memo->toPlainText(), u"SELECT 1 AS a"_qs);
    QTest::keyClick(memo, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(memo->toPlainText(), u"SELECT 2 AS a"_qs);
    QTest::keyClick(memo, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(memo->toPlainText(), u"draft"_qs);
    QVERIFY(!w.window->DbConnection().Connected());
    // Another definition has a history of its own.
    w.Select(u"Second"_qs);
    QTest::keyClick(memo, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(memo->toPlainText(), u"SELECT 3 AS a"_qs);
    QVERIFY(w.dialogs->errors.isEmpty());
}

void DailyWindowTest::statementPaneScrollsAndHighlights() {
    Window w(defs_);
    QPlainTextEdit* memo = w.Memo();
    memo->setPlainText(u"SELECT 1"_qs);
    // Lets the layout settle before the scroll bar's visibility is read.
    QApplication::processEvents();
    QVERIFY(!memo->verticalScrollBar()->isVisible());
    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << u"-- line %1"_qs.arg(i);
    memo->setPlainText(lines.join(u'\n') + u"\nSELECT 'x' FROM t"_qs);
    // QTRY_VERIFY retries while the layout catches up with 201 lines.
    QTRY_VERIFY(memo->verticalScrollBar()->isVisible());
    // Keywords, strings, comments and numbers each have their look; names stay plain.
    memo->setPlainText(u"select 'it''s', 42 /* note */ FROM \"select\" -- end"_qs);
    // The highlighter is found as a child of the pane's document.
    auto* h = memo->document()->findChild<qs::SqlHighlighter*>();
    QVERIFY(h);
    const QTextBlock block = memo->document()->firstBlock();
    // Looks up the format range that covers pos in the first block's layout, and returns the
    // default format where no range applies.
    auto format_at = [&](int pos) {
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (pos >= r.start && pos < r.start + r.length) return r.format;
        return QTextCharFormat();
    };
    const QString text = block.text();
    QCOMPARE(format_at(0), h->KeywordFormat());
    QCOMPARE(format_at(static_cast<int>(text.indexOf(u"it''s"_qs))), h->StringFormat());
    QCOMPARE(format_at(static_cast<int>(text.indexOf(u"42"_qs))), h->NumberFormat());
    QCOMPARE(format_at(static_cast<int>(text.indexOf(u"note"_qs))), h->CommentFormat());
    QCOMPARE(format_at(static_cast<int>(text.indexOf(u"FROM"_qs))), h->KeywordFormat());
    // One character into the quoted name: a keyword inside double quotes stays unformatted.
    QCOMPARE(format_at(static_cast<int>(text.indexOf(u"\"select\""_qs)) + 1), QTextCharFormat());
    QCOMPARE(format_at(static_cast<int>(text.indexOf(u"end"_qs))), h->CommentFormat());
}

// Registers the class with the shared test runner.
QS_REGISTER_TEST(DailyWindowTest);
#include "daily_window_test.moc"
