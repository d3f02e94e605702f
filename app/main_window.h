// The main window, Form2: the tool bar with the connection list and the three commands, the SQL
// text pane and the result grid.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace qs {

class Connection;
class DataGrid;
class GridAdapter;
class ProgressWait;
class Query;

// The save dialog's settings; the name chosen last is offered again.
struct SaveDialog {
    QString filter;       // in Qt's form: "Xlsx file (*.xlsx)"
    QString default_ext;  // appended when the typed name has no extension
    QString file_name;
    // The full name a typed name becomes: the default extension is appended when the name has
    // none.
    QString Complete(const QString& typed) const;
};

// The platform dialogs and the shell call that the window uses. Tests answer them in place of
// an operator.
class WindowServices {
  public:
    virtual ~WindowServices() = default;
    // The modal error box: stop icon, one OK button.
    virtual void ShowError(QWidget* owner, const QString& caption, const QString& text);
    // Shows the save dialog; true with dialog.file_name set when a name was confirmed.
    virtual bool ExecuteSaveDialog(QWidget* owner, SaveDialog& dialog);
    // A confirmation with Yes and No, Yes the default; true for Yes.
    virtual bool Confirm(QWidget* owner, const QString& text);
    // Opens a file with the program the system associates with its type.
    virtual void OpenDocument(const QString& path);
};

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
    const SaveDialog& SaveDialog1() const { return save_dialog_; }

    // The confirmation shown after an export; it says how many texts were cut to what a cell holds.
    static QString SavedQuestion(const QString& file_name, std::int64_t truncated_cells = 0);

  public slots:
    void AdvGlassButton1Click();  // Connect / DisConnect
    void AdvGlassButton2Click();  // Execute
    void AdvGlassButton3Click();  // Export to excel

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildComponents();
    void FormCreate();
    void Guarded(const std::function<void()>& operation);
    void FetchRestForExport();
    // The line under the grid: an incomplete result stays said; a refused edit is said until
    // the next event that changes the state.
    void ShowStatus(const QString& text);
    void UpdateStatus();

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
    QLabel* status_ = nullptr;
    Connection* connection_ = nullptr;
    std::unique_ptr<ProgressWait> wait_ui_;
    Query* query_ = nullptr;
    std::unique_ptr<GridAdapter> adapter_;
    SaveDialog save_dialog_;
};

}  // namespace qs
