// SPDX-License-Identifier: Apache-2.0
// The window around the result grid as a daily tool: the last statement's rows and time beside
// the grid's scroll bar, a connection line that fits and says only what is true now, the same
// words from Connect and Execute for a name no definition has, a connect that gives up on a
// server that never answers, nothing typed lost on DisConnect, and an export of the selected
// rows alone.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>

#include "tests/app/window_fixture.h"
#include "tests/support/test_main.h"
#include "tests/support/workbooks.h"
#include "widgets/fitted_label.h"

using qs::test::Window;

class GridWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void summaryShowsRowsAndTimeBesideTheScrollBar();
    void connectionLineFitsAndSaysWhatIsTrueNow();
    void connectAndExecuteUseTheSameWordsForAnUnknownName();
    void connectGivesUpOnAServerThatNeverAnswers_data();
    void connectGivesUpOnAServerThatNeverAnswers();
    void disconnectKeepsTheUnrunStatement();
    void exportSavesTheSelectedRowsWhenAsked();

  private:
    QTemporaryDir dir_;
    QString defs_;
    QString db_;
};

namespace {

const char kLongName[] = "Payroll archive, second quarter copy";

qs::FittedLabel* Line(const Window& w) {
    return w.Find<qs::FittedLabel>("ConnectionStatus");
}
QLabel* Summary(const Window& w) {
    return w.Find<QLabel>("ResultSummary");
}

// A port that takes connections (the system completes them) and never says a word.
class SilentServer {
  public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Whether the label's shown text fits inside it when wrapped.
bool FitsInside(const QLabel* label) {
    const QRect area = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(
        QRect(0, 0, area.width(), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
        label->text());
    return needed.height() <= area.height() && needed.width() <= area.width();
}

}  // namespace

void GridWindowTest::initTestCase() {
    QVERIFY(dir_.isValid());
    db_ = dir_.filePath(u"grid.db"_qs);
    qs::test::Direct setup(qs::test::SqliteDefinition(db_));
    QCOMPARE(setup.Exec({u"CREATE TABLE numbers (n INTEGER PRIMARY KEY)"_qs,
                         u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n "
                         "< 120) INSERT INTO numbers SELECT n FROM r"_qs}),
             QString());
    defs_ = qs::test::WriteFile(
        dir_.filePath(u"FDConnectionDefs.ini"_qs),
        qs::test::Section(u"First"_qs, qs::test::SqliteDefinition(db_)) +
            qs::test::Section(QString::fromLatin1(kLongName), qs::test::SqliteDefinition(db_)));
}

void GridWindowTest::summaryShowsRowsAndTimeBesideTheScrollBar() {
    Window w(defs_);
    QLabel* summary = Summary(w);
    QVERIFY(summary);
    const QRect grid_before = w.Grid()->geometry();
    QCOMPARE(summary->text(), QString());
    w.ConnectTo(u"First"_qs);
    const QRegularExpression time(u" in \\d+\\.\\d\\d s$"_qs);
    struct Case {
        const char* sql;
        bool fetch_rest;
        QString text;  // before the time
    };
    for (const Case& c : {Case{"SELECT n FROM numbers", false, u"first 50 rows of more"_qs},
                          Case{"SELECT n FROM numbers", true, u"120 rows"_qs},
                          Case{"SELECT n FROM numbers WHERE n = 7", false, u"1 row"_qs},
                          Case{"SELECT n FROM numbers WHERE n < 0", false, u"0 rows"_qs}}) {
        w.Execute(QString::fromLatin1(c.sql));
        if (c.fetch_rest) QVERIFY(w.Result().FetchAll(1000));
        QTRY_VERIFY2(summary->text().startsWith(c.text) &&
                         time.match(summary->text()).capturedStart() == c.text.size(),
                     qPrintable(summary->text()));
        QVERIFY(summary->isVisible());
        QVERIFY(summary->width() >= summary->sizeHint().width());
    }
    // A statement that fails leaves no count of an earlier one behind.
    w.Execute(u"SELECT nothing FROM nowhere"_qs);
    QCOMPARE(w.dialogs->errors.size(), 1);
    QTRY_COMPARE(summary->text(), QString());
    // Beside the grid's horizontal scroll bar, inside the grid: it keeps its designed size.
    QVERIFY(w.Grid()->isAncestorOf(summary));
    QCOMPARE(w.Grid()->geometry(), grid_before);
    QCOMPARE(grid_before, QRect(358, 0, 485, 476));
    QCOMPARE(w.window->size(), QSize(843, 517));
}

void GridWindowTest::connectionLineFitsAndSaysWhatIsTrueNow() {
    Window w(defs_);
    qs::FittedLabel* line = Line(w);
    // At the designed width the usual texts show whole.
    w.Select(QString::fromLatin1(kLongName));
    w.Execute(u"SELECT n FROM numbers"_qs);
    QCOMPARE(line->FullText(), u"Connected to \"%1\". Execute connected automatically."_qs.arg(
                                   QString::fromLatin1(kLongName)));
    QVERIFY2(line->ShowsAll() && FitsInside(line), qPrintable(line->text()));
    // The note after a reconnect, with the test servers' names, shows whole too.
    for (const char* name : {"PostgreSQL test", "Firebird test"}) {
        line->SetFullText(
            u"Connected to \"%1\". Reconnected: the server had ended the session."_qs.arg(
                QString::fromLatin1(name)));
        QVERIFY2(line->ShowsAll() && FitsInside(line), qPrintable(line->text()));
    }
    // The connection went away by itself: the note about how it came is no longer said.
    w.window->DbConnection().SetConnected(false);
    w.Select(u"First"_qs);
    QCOMPARE(line->FullText(), u"Not connected. Execute connects to \"First\"."_qs);
    QVERIFY(line->ShowsAll());
    // Text longer than the room ends in an ellipsis, fits, and is whole in the tooltip.
    QString name(60, u'x');
    for (int i = 7; i < name.size(); i += 8) name[i] = u' ';
    w.List()->setEditText(name);
    line->SetFullText(u"Not connected. Execute connects to \"%1\"."_qs.arg(name));
    QVERIFY(!line->ShowsAll());
    QVERIFY(line->text().endsWith(QChar(0x2026)));
    QVERIFY2(FitsInside(line), qPrintable(line->text()));
    QCOMPARE(line->toolTip(), line->FullText());
}

void GridWindowTest::connectAndExecuteUseTheSameWordsForAnUnknownName() {
    const QString words = u"There is no connection named \"zzz\"."_qs;
    for (const bool connect : {true, false}) {
        Window w(defs_);
        w.List()->setEditText(u"zzz"_qs);
        w.Memo()->setPlainText(u"SELECT 1"_qs);
        w.Click(connect ? w.ConnectButton() : w.ExecuteButton());
        QCOMPARE(w.dialogs->errors, QStringList{words});
        QVERIFY(!w.window->DbConnection().Connected());
        QCOMPARE(w.List()->currentText(), u"zzz"_qs);
    }
}

void GridWindowTest::connectGivesUpOnAServerThatNeverAnswers_data() {
    QTest::addColumn<QString>("driver");
    QTest::newRow("PostgreSQL") << "PG";
    QTest::newRow("Firebird") << "FB";
}

void GridWindowTest::connectGivesUpOnAServerThatNeverAnswers() {
    QFETCH(QString, driver);
    const SilentServer silent;
    QVERIFY(silent.Port() > 0);
    const QString defs = qs::test::WriteFile(
        dir_.filePath(u"silent-%1.ini"_qs.arg(driver)),
        qs::test::Section(u"Silent"_qs,
                          {u"DriverID="_qs + driver, u"Server=127.0.0.1"_qs,
                           u"Port=%1"_qs.arg(silent.Port()), u"Database=silent"_qs,
                           u"User_Name=nobody"_qs, u"Password=none"_qs, u"LoginTimeout=1"_qs}));
    Window w(defs);
    QElapsedTimer took;
    took.start();
    w.ConnectTo(u"Silent"_qs);
    QCOMPARE(w.dialogs->errors,
             QStringList{u"The database server did not answer within 1 second (the connection "
                         "definition's LoginTimeout)."_qs});
    QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(!w.window->DbConnection().Connected());
}

void GridWindowTest::disconnectKeepsTheUnrunStatement() {
    Window w(defs_);
    w.ConnectTo(u"First"_qs);
    w.Memo()->setFocus();
    QTest::keyClicks(w.Memo(), u"SELECT n FROM numbers WHERE n > 100"_qs);
    w.Click(w.ConnectButton());  // DisConnect empties the pane, as designed
    QCOMPARE(w.ConnectButton()->text(), u"Connect"_qs);
    QCOMPARE(w.Memo()->toPlainText(), QString());
    // Ctrl+Z brings it back.
    QTest::keyClick(w.Memo(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.Memo()->toPlainText(), u"SELECT n FROM numbers WHERE n > 100"_qs);
    // So does the history, after the next connect.
    w.Click(w.ConnectButton());
    w.Memo()->clear();
    QTest::keyClick(w.Memo(), Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(w.Memo()->toPlainText(), u"SELECT n FROM numbers WHERE n > 100"_qs);
    QVERIFY(w.dialogs->errors.isEmpty());
}

void GridWindowTest::exportSavesTheSelectedRowsWhenAsked() {
    Window w(defs_);
    w.ConnectTo(u"First"_qs);
    w.Execute(u"SELECT n FROM numbers ORDER BY n"_qs);
    qs::DataGrid* grid = w.Grid();
    auto select = [&](int top, int bottom, QItemSelectionModel::SelectionFlags how) {
        grid->selectionModel()->select(
            QItemSelection(grid->model()->index(top, 0), grid->model()->index(bottom, 0)), how);
    };
    select(2, 4, QItemSelectionModel::ClearAndSelect);
    select(9, 9, QItemSelectionModel::Select);
    struct Case {
        const char* file;
        bool only;
        QStringList sheet;
    };
    QStringList whole{u"n"_qs};
    for (int n = 1; n <= 120; ++n) whole << QString::number(n);
    for (const Case& c :
         {Case{"selected.xlsx", true, {u"n"_qs, u"3"_qs, u"4"_qs, u"5"_qs, u"10"_qs}},
          Case{"whole.xlsx", false, whole}}) {
        const QString file = dir_.filePath(QString::fromLatin1(c.file));
        w.dialogs->typed_file_name = file;
        w.dialogs->selected_rows_only = c.only;
        w.Click(w.ExportButton());
        QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
        // Offered unticked, with the number of rows it takes.
        QCOMPARE(w.dialogs->last_save_dialog.selected_rows_only, std::optional<bool>(false));
        QCOMPARE(w.dialogs->last_save_dialog.selected_rows, 4);
        QCOMPARE(qs::test::ReadSheet(file), c.sheet);
    }
    // Every row selected: there is nothing to choose.
    grid->selectAll();
    w.dialogs->typed_file_name.reset();
    w.Click(w.ExportButton());
    QCOMPARE(w.dialogs->last_save_dialog.selected_rows_only, std::optional<bool>());
}

QS_REGISTER_TEST(GridWindowTest);
#include "grid_window_test.moc"
