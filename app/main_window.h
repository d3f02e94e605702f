// The main window, Form2: the tool bar with the connection list and the three commands, the SQL
// text pane and the result grid. The export command and the editing flow have files of their own.
#pragma once

#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

#include "app/window_services.h"

class QComboBox;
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
class ProgressWait;
class Query;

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
    std::unique_ptr<EditFlow> edit_flow_;
    std::unique_ptr<ExportCommand> export_;
};

}  // namespace qs
