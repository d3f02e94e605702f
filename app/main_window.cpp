// SPDX-License-Identifier: Apache-2.0
#include "app/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/definitions_notice.h"
#include "app/edit_flow.h"
#include "app/error_box.h"
#include "app/export_command.h"
#include "app/failure_kind.h"
#include "app/open_definition.h"
#include "app/result_summary.h"
#include "app/script_results.h"
#include "app/user_message.h"
#include "app/window_style.h"
#include "config/ini_file.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/db_thread.h"
#include "db/printable_text.h"
#include "db/query.h"
#include "db/script_split.h"
#include "widgets/data_grid.h"
#include "widgets/fitted_label.h"
#include "widgets/grid_adapter.h"
#include "widgets/progress_wait.h"
#include "widgets/sql_highlighter.h"

#ifndef QS_CONNECTION_DEFS
#define QS_CONNECTION_DEFS "/etc/osmira/share/FDConnectionDefs.ini"
#endif

namespace qs {

namespace {

const QString kConnectCaption = QStringLiteral("Connect");
const QString kDisconnectCaption = QStringLiteral("DisConnect");

// "เลือกฐานข้อมูล": "choose a database".
const QString kChooseDatabase = QString::fromUtf8(
    "\u0E40\u0E25\u0E37\u0E2D\u0E01\u0E10\u0E32\u0E19\u0E02\u0E49\u0E2D\u0E21\u0E39\u0E25");

// The design-time connection: a Firebird database on the developer's machine, with no
// password; it is only used when a statement runs before the first Connect.
QStringList DesignTimeParams() {
    return {
        QStringLiteral("DriverID=FB"),
#ifdef Q_OS_WIN
        QStringLiteral("Database=C:\\Osmira\\Data\\PAYROLL.FDB"),
#else
        QStringLiteral("Database=/var/lib/firebird/3.0/data/payroll.fdb"),
#endif
        QStringLiteral("User_Name=SYSDBA"),
        QStringLiteral("OSAuthent=No"),
    };
}

// Connect and Execute say the same about a name that no definition has.
QString NoSuchDefinition(const QString& named) {
    return u"There is no connection named \"%1\"."_qs.arg(named);
}

}  // namespace

// ---- MainWindow ----

QString MainWindow::DefaultDefinitionsPath() {
    return QStringLiteral(QS_CONNECTION_DEFS);
}

const SaveDialog& MainWindow::SaveDialog1() const {
    return export_->Dialog();
}

MainWindow::MainWindow(const QString& definitions_path, std::unique_ptr<WindowServices> services,
                       QWidget* parent)
    : QWidget(parent),
      definitions_path_(definitions_path),
      services_(services ? std::move(services) : std::make_unique<WindowServices>()) {
    BuildComponents();
    // An error here is shown like any other, and the window still opens.
    Guarded([this] { FormCreate(); });
}

MainWindow::~MainWindow() {
    // The script's queries go before the connection, a child created before them.
    delete script_;
    script_ = nullptr;
    export_.reset();
    edit_flow_.reset();
    adapter_.reset();
    // The query goes before its connection.
    delete query_;
    query_ = nullptr;
    // The connection, a child, goes after the members; it must not keep the wait UI.
    connection_->Thread().SetWaitUi(nullptr);
}

void MainWindow::BuildComponents() {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setFont(TahomaFont(11, false));
    setStyleSheet(QStringLiteral("QWidget#Form2 { background-color: palette(button); }"));
    setAttribute(Qt::WA_StyledBackground, true);
    resize(843, 517);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The tool bar.
    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("AdvPanel1"));
    panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel_->setLineWidth(1);
    panel_->setFixedHeight(41);
    panel_->setAutoFillBackground(true);
    layout->addWidget(panel_);

    label_ = new QLabel(kChooseDatabase, panel_);
    label_->setObjectName(QStringLiteral("Label1"));
    label_->setGeometry(40, 11, 92, 18);

    connection_list_ = new QComboBox(panel_);
    connection_list_->setObjectName(QStringLiteral("cbbDBPayroll"));
    connection_list_->setGeometry(144, 8, 186, 26);
    connection_list_->setEditable(true);
    connection_list_->setInsertPolicy(QComboBox::NoInsert);
    connection_list_->lineEdit()->setPlaceholderText(QStringLiteral("----- ") + kChooseDatabase +
                                                     QStringLiteral(" -----"));

    auto make_button = [this](const char* name, const QString& caption, int left,
                              const QString& back, const QString& inner, bool bold) {
        auto* button = new QPushButton(caption, panel_);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(left, 5, 100, 32);
        button->setFont(TahomaFont(8, bold));
        button->setStyleSheet(
            GlassStyle(button->objectName(), back, QStringLiteral("#8DBDFF"), inner));
        return button;
    };
    connect_button_ = make_button("AdvGlassButton1", kConnectCaption, 336,
                                  QStringLiteral("#8DBDFF"), QStringLiteral("#8DBDFF"), true);
    execute_button_ = make_button("AdvGlassButton2", QStringLiteral("Execute"), 442,
                                  QStringLiteral("#00FF00"), QStringLiteral("#000000"), true);
    export_button_ = make_button("AdvGlassButton3", QStringLiteral("Export to excel"), 548,
                                 QStringLiteral("#A5C7FA"), QStringLiteral("#000000"), false);

    // Which database answers, in the tool bar's free end: the definition the connection holds
    // and whether it is open.
    connection_status_ = new FittedLabel(panel_);
    connection_status_->setObjectName(QStringLiteral("ConnectionStatus"));
    connection_status_->setFont(TahomaFont(8, false));
    connection_status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The SQL pane left, the splitter, the grid taking the rest.
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("AdvSplitter1"));
    splitter_->setHandleWidth(5);
    splitter_->setChildrenCollapsible(false);
    splitter_->setStyleSheet(QStringLiteral(
        "QSplitter#AdvSplitter1::handle { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
        "stop:0 #FFFFFF, stop:1 #C0C0C0); }"
        "QSplitter#AdvSplitter1::handle:hover { background: qlineargradient(x1:0, y1:0, x2:1, "
        "y2:0, stop:0 #FFFFFF, stop:1 #808080); }"));
    layout->addWidget(splitter_, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusText"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setContentsMargins(6, 3, 6, 3);
    status_->setStyleSheet(
        QStringLiteral("QLabel#StatusText { background: #FFF4CE; color: #5C3C00; }"));
    status_->hide();
    layout->addWidget(status_);

    memo_ = new QPlainTextEdit(splitter_);
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo_->setTabChangesFocus(true);
    memo_->installEventFilter(this);
    highlighter_ = new SqlHighlighter(memo_->document());

    grid_ = new DataGrid(splitter_);
    grid_->setObjectName(QStringLiteral("DataGrid1"));
    // Platform themes give item views, headers and text panes fonts of their own; these
    // components take the window's font, as designed.
    for (QWidget* w :
         std::initializer_list<QWidget*>{label_, connection_list_, memo_, grid_,
                                         grid_->horizontalHeader(), grid_->verticalHeader()})
        w->setFont(font());
    // The label sizes itself to its caption, as the designed one does.
    label_->adjustSize();
    label_->move(40, 11);

    splitter_->addWidget(memo_);
    splitter_->addWidget(grid_);
    // On resize the memo keeps its width and the grid takes the rest.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({353, 485});

    setTabOrder(connection_list_, connect_button_);
    setTabOrder(connect_button_, execute_button_);
    setTabOrder(execute_button_, export_button_);
    setTabOrder(export_button_, memo_);
    setTabOrder(memo_, grid_);

    // The components without a window.
    connection_ = new Connection(this);
    connection_->setObjectName(QStringLiteral("FDConnection1"));
    connection_->SetParams(DesignTimeParams());
    // The progress of long database work blocks this window's input, nothing else.
    wait_ui_ = std::make_unique<ProgressWait>(this);
    connection_->Thread().SetWaitUi(wait_ui_.get());
    query_ = new Query(connection_);
    query_->setObjectName(QStringLiteral("FDQuery1"));
    grid_->SetQuery(query_);
    summary_ = new ResultSummary(query_, grid_);
    summary_->setFont(TahomaFont(8, false));
    adapter_ = std::make_unique<GridAdapter>(grid_, query_);

    auto show = [this](std::exception_ptr e) { ShowException(e); };
    query_->SetErrorHandler(show);
    grid_->SetErrorHandler(show);
    edit_flow_ = std::make_unique<EditFlow>(this, *services_, grid_, query_, status_);
    export_ = std::make_unique<ExportCommand>(this, *services_, *query_, *adapter_,
                                              connection_->Thread());

    connect(connect_button_, &QPushButton::clicked, this, &MainWindow::AdvGlassButton1Click);
    connect(execute_button_, &QPushButton::clicked, this, &MainWindow::AdvGlassButton2Click);
    connect(export_button_, &QPushButton::clicked, this, &MainWindow::AdvGlassButton3Click);
    // The keys that run the statement from anywhere in the window; the pane takes them itself.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_F9), QKeySequence(Qt::CTRL | Qt::Key_Return),
          QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &MainWindow::RunStatement);
    }
    connect(connection_list_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // Until a connection is open, the history walked is that of the definition shown.
        if (!connection_->Connected()) {
            const int index = connection_list_->findText(text, Qt::MatchFixedString);
            history_.Load(*services_->Settings(),
                          index >= 0 ? connection_list_->itemText(index) : QString());
        }
        UpdateConnectionStatus();
    });
    connect(connection_, &Connection::Dropped, this, &MainWindow::UpdateConnectionStatus,
            Qt::QueuedConnection);
    UpdateConnectionStatus();
}

void MainWindow::ShowException(std::exception_ptr error) {
    const std::optional<QString> text = ErrorBoxText(error);
    if (!text) return;
    const UserMessage message = FormatUserMessage(*text);
    // The message may quote a server, a definitions file or the statement.
    services_->ShowError(this, ApplicationTitle(QCoreApplication::applicationFilePath()),
                         Printable(message.text), Printable(message.details));
}

void MainWindow::Guarded(const std::function<void()>& operation) {
    try {
        operation();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

void MainWindow::FormCreate() {
    QStringList names = IniFile(definitions_path_).ReadSections();
    connection_list_->clear();
    // The list keeps its names sorted, without regard to case.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    connection_list_->addItems(names);
    connection_list_->setCurrentIndex(-1);
    // An empty list says why, without a box to dismiss: in the connection line, and at start
    // also full width under the panes, where the path can be copied.
    definitions_notice_ = DefinitionsNotice(definitions_path_, names.size());
    if (!definitions_notice_.isEmpty()) {
        status_->setText(definitions_notice_);
        status_->show();
    }
    UpdateConnectionStatus();
}

QString MainWindow::ChosenDefinition() {
    // The definition used is the one the combo's text names (compared as the INI reader
    // compares names): a name typed over a selection wins over it, and a text naming no entry
    // selects none.
    const QString text = connection_list_->currentText();
    const int index = text.isEmpty() ? -1 : connection_list_->findText(text, Qt::MatchFixedString);
    if (index != connection_list_->currentIndex()) {
        connection_list_->setCurrentIndex(index);
        if (index < 0) connection_list_->setEditText(text);
    }
    return index >= 0 ? connection_list_->itemText(index) : QString();
}

void MainWindow::OpenDefinition(const QString& section) {
    const QStringList entries = IniFile(definitions_path_).ReadSectionValues(section);
    connection_->SetConnected(false);
    opened_definition_ = section;
    OpenWithPassword(this, *services_, *connection_, entries, section);
}

void MainWindow::UpdateConnectionStatus() {
    QString text;
    if (connection_->Connected()) {
        text = opened_definition_.isEmpty() ? u"Connected with the built-in settings."_qs
                                            : u"Connected to \"%1\"."_qs.arg(opened_definition_);
    } else {
        // The notes say how the connection came about; without one they no longer hold.
        connection_note_.clear();
        text = u"Not connected."_qs;
        const QString named = connection_list_->currentText();
        if (!named.isEmpty() && connection_list_->findText(named, Qt::MatchFixedString) >= 0)
            text += u" Execute connects to \"%1\"."_qs.arg(named);
        if (!definitions_notice_.isEmpty()) text += u' ' + definitions_notice_;
    }
    if (!connection_note_.isEmpty()) text += u' ' + connection_note_;
    connection_status_->SetFullText(text);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    constexpr int kLeft = 656;
    connection_status_->setGeometry(kLeft, 1, std::max(0, panel_->width() - kLeft - 4),
                                    panel_->height() - 2);
}

void MainWindow::AdvGlassButton1Click() {
    connection_note_.clear();
    Guarded([this] {
        // A row still being edited is written before anything else happens.
        WritePendingEdits();
        if (connect_button_->text() == kConnectCaption) {
            connect_button_->setText(kDisconnectCaption);
            const QString section = ChosenDefinition();
            const QString named = connection_list_->currentText();
            if (section.isEmpty() && !named.isEmpty()) FailWith(NoSuchDefinition(named));
            history_.Load(*services_->Settings(), section);
            OpenDefinition(section);
        } else {
            connect_button_->setText(kConnectCaption);
            connection_->SetConnected(false);
            ClearStatementPane();
        }
    });
    UpdateConnectionStatus();
}

void MainWindow::ClearStatementPane() {
    // What was typed and never ran stays within reach: the history walk and the undo both
    // bring it back.
    history_.Add(*services_->Settings(), memo_->toPlainText());
    QTextCursor all(memo_->document());
    all.select(QTextCursor::Document);
    all.removeSelectedText();
}

QString MainWindow::StatementText() const {
    const QTextCursor cursor = memo_->textCursor();
    if (!cursor.hasSelection()) return memo_->toPlainText();
    // The selection separates its lines with paragraph separators.
    return cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

void MainWindow::OpenStatement(const QString& sql) {
    query_->Close();
    query_->ClearSql();
    query_->ClearParams();
    query_->SetSqlText(sql);
    query_->Open();
}

void MainWindow::WritePendingEdits() {
    edit_flow_->WritePending();
    if (script_) script_->WritePending();
}

bool MainWindow::ShowsScript() const {
    return script_ && splitter_->widget(1) == script_;
}

void MainWindow::ShowResults(bool script) {
    QWidget* shown = script ? static_cast<QWidget*>(script_) : grid_;
    if (splitter_->widget(1) == shown) return;
    // The other takes the same place and size; the one replaced stays the window's, hidden.
    QWidget* replaced = splitter_->replaceWidget(1, shown);
    replaced->setParent(this);
    replaced->hide();
    shown->show();
}

void MainWindow::RunScript(const std::vector<QString>& statements) {
    if (!script_) {
        script_ = new ScriptResults(this, *services_, connection_, status_,
                                    [this](std::exception_ptr e) { ShowException(e); });
        script_->hide();
    }
    // The single grid's result goes: its open cursor would hold what the statements need.
    query_->Close();
    ShowResults(true);
    // Only the first statement runs again after a reconnect: nothing else has run then.
    script_->Run(statements,
                 [this](const QString& message) { return ReopenEndedSession(message); });
}

bool MainWindow::ReopenEndedSession(const QString& message) {
    // A session the server ended is opened again once, with the same settings.
    if (!SessionEnded(message)) return false;
    connection_->SetConnected(false);
    connection_->SetConnected(true);
    connection_note_ = u"Reconnected: the server had ended the session."_qs;
    UpdateConnectionStatus();
    return true;
}

void MainWindow::RunSingle(const QString& statement) {
    ShowResults(false);
    if (script_) script_->Clear();
    // Until the statement's result is open the summary stays empty.
    summary_->Started();
    try {
        OpenStatement(statement);
    } catch (const Error& e) {
        if (!ReopenEndedSession(QString::fromUtf8(e.what()))) throw;
        summary_->Started();
        OpenStatement(statement);
    }
    summary_->Finished();
}

void MainWindow::RunStatement() {
    connection_note_.clear();
    Guarded([this] {
        WritePendingEdits();
        const QString sql = StatementText();
        if (!connection_->Connected()) {
            // The automatic connect goes to the definition the combo shows, and says so.
            const QString section = ChosenDefinition();
            if (section.isEmpty()) {
                const QString named = connection_list_->currentText();
                FailWith(named.isEmpty()
                             ? u"Choose a database in the list before running a statement."_qs
                             : NoSuchDefinition(named));
            }
            if (section != opened_definition_) history_.Load(*services_->Settings(), section);
            OpenDefinition(section);
            connection_note_ = u"Execute connected automatically."_qs;
            UpdateConnectionStatus();
        }
        // Several statements run as a script; one runs as it is typed, unless client commands
        // that the server would not take surround it.
        const SplitScript split = SplitStatements(sql, connection_->Kind());
        if (split.statements.size() > 1) {
            RunScript(split.statements);
            history_.Add(*services_->Settings(), sql);
            return;
        }
        RunSingle(split.client_commands && split.statements.size() == 1 ? split.statements.front()
                                                                        : sql);
        history_.Add(*services_->Settings(), sql);
    });
    UpdateConnectionStatus();
}

void MainWindow::AdvGlassButton2Click() {
    RunStatement();
}

void MainWindow::WalkHistory(bool older) {
    QString text;
    if (older ? history_.Older(memo_->toPlainText(), text) : history_.Newer(text)) {
        memo_->setPlainText(text);
        memo_->moveCursor(QTextCursor::End);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == memo_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool run = (key->key() == Qt::Key_F9 && mods == Qt::NoModifier) ||
                         ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                          mods == Qt::ControlModifier);
        const bool walk =
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && mods == Qt::ControlModifier;
        if (run || walk) {
            // Claimed before shortcuts see it; acted on when it arrives as a key press.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (run)
                    RunStatement();
                else
                    WalkHistory(key->key() == Qt::Key_Up);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::AdvGlassButton3Click() {
    Guarded([this] {
        WritePendingEdits();
        // A script's tabs: the current one is saved, or every one as a sheet of its own.
        if (ShowsScript() && script_->currentIndex() >= 0)
            script_->OfferForExport(*export_);
        else
            export_->SetSources({query_, adapter_.get()});
        export_->Run();
    });
    UpdateConnectionStatus();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing writes a row still being edited; when that fails the window stays open with the
    // row as typed.
    try {
        WritePendingEdits();
    } catch (...) {
        ShowException(std::current_exception());
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace qs
