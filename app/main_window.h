// SPDX-License-Identifier: Apache-2.0
// The main window, Form2: the tool bar with the connection list and the three commands, the SQL
// text pane and the result grid. The export command and the editing flow have files of their own.
#pragma once

#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "app/statement_history.h"
#include "app/window_services.h"

class QComboBox;
class QEvent;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace qs {

class Connection;
class DataGrid;
class EditFlow;
class ExportCommand;
class GridAdapter;
class FittedLabel;
class ProgressWait;
class Query;
class ResultSummary;
class ScriptResults;
class SqlHighlighter;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // The connection-definitions file of this build.
    static QString DefaultDefinitionsPath();

    explicit MainWindow(const QString& definitions_path = DefaultDefinitionsPath(),
                        std::unique_ptr<WindowServices> services = nullptr,
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // The application's error display for one failed operation.
    void ShowException(std::exception_ptr error);

    Connection& DbConnection() { return *connection_; }
    Query& DbQuery() { return *query_; }
    DataGrid& Grid() { return *grid_; }
    GridAdapter& GridExportAdapter() { return *adapter_; }
    const SaveDialog& SaveDialog1() const;
    // The definition whose settings the connection holds (empty before any was loaded).
    const QString& OpenedDefinition() const { return opened_definition_; }
    const StatementHistory& History() const { return history_; }
    // The tabs of the last script of several statements; null before one ran.
    ScriptResults* Script() const { return script_; }
    // Whether the script's tabs stand where the single grid stands.
    bool ShowsScript() const;

  public slots:
    void AdvGlassButton1Click();  // Connect / DisConnect
    void AdvGlassButton2Click();  // Execute
    void AdvGlassButton3Click();  // Export to excel

    // Runs the statement pane's selection, or its whole text when nothing is selected.
    void RunStatement();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildComponents();
    void FormCreate();
    void Guarded(const std::function<void()>& operation);
    // The definition the combo's text names, selected in the list; empty when it names none.
    QString ChosenDefinition();
    // Loads a definition into the connection and opens it, asking for its password when the
    // definition keeps none and the keyring has none that the server takes.
    void OpenDefinition(const QString& section);
    void OpenStatement(const QString& sql);
    // Runs one statement in the single grid.
    void RunSingle(const QString& statement);
    // Opens the connection again when message says the server ended the session; false when
    // it says something else.
    bool ReopenEndedSession(const QString& message);
    // Runs several statements in turn, each result in a tab of its own.
    void RunScript(const std::vector<QString>& statements);
    // The single grid, or the script's tabs, right of the statement pane.
    void ShowResults(bool script);
    // Writes the row being edited, in the single grid or in any tab.
    void WritePendingEdits();
    QString StatementText() const;
    void WalkHistory(bool older);
    void UpdateConnectionStatus();
    // Empties the statement pane as one step that Ctrl+Z takes back; the history keeps the text.
    void ClearStatementPane();

    QString definitions_path_;
    std::unique_ptr<WindowServices> services_;
    QFrame* panel_ = nullptr;
    QLabel* label_ = nullptr;
    QComboBox* connection_list_ = nullptr;
    QPushButton* connect_button_ = nullptr;
    QPushButton* execute_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QSplitter* splitter_ = nullptr;
    DataGrid* grid_ = nullptr;
    ScriptResults* script_ = nullptr;
    QLabel* status_ = nullptr;
    FittedLabel* connection_status_ = nullptr;
    ResultSummary* summary_ = nullptr;
    SqlHighlighter* highlighter_ = nullptr;
    QString opened_definition_;
    // Why the connection list is empty; empty when it is not.
    QString definitions_notice_;
    // What the last command did to the connection by itself, said after its state.
    QString connection_note_;
    StatementHistory history_;
    Connection* connection_ = nullptr;
    std::unique_ptr<ProgressWait> wait_ui_;
    Query* query_ = nullptr;
    std::unique_ptr<GridAdapter> adapter_;
    std::unique_ptr<EditFlow> edit_flow_;
    std::unique_ptr<ExportCommand> export_;
};

}  // namespace qs
