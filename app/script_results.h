// SPDX-License-Identifier: Apache-2.0
// The results of a script of several statements: the statements run in turn on the window's
// connection, each result set in a tab of its own with a grid over a query of its own (row count
// and time, sort, find, copy, NULL display and editing as the single grid has them).
#pragma once

#include <QString>
#include <QTabWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace qs {

class Connection;
class DataGrid;
class ExportCommand;
class GridAdapter;
class Query;
class WindowServices;

class ScriptResults : public QTabWidget {
    Q_OBJECT
  public:
    // The window, its services, connection and status line outlive the tabs; errors inside a
    // grid go to show_error.
    ScriptResults(QWidget* window, WindowServices& services, Connection* connection, QLabel* status,
                  std::function<void(std::exception_ptr)> show_error);
    ~ScriptResults() override;

    // Runs the statements in turn, a tab for each result set, after dropping the tabs of the
    // last script. A result is fetched whole before the next statement runs (as the databases'
    // own clients do), so that no open cursor holds locks the next one needs; the last one
    // fetches as the grid scrolls. A failing statement stops the script: qs::Error saying
    // "Statement 3 of 5 failed: ...", the earlier tabs kept. A cancelled fetch stops it with
    // SilentAbort. retry_first is asked, with the message of the first statement's failure,
    // whether to run it once more (the session was opened again).
    void Run(const std::vector<QString>& statements,
             const std::function<bool(const QString&)>& retry_first);

    // What the statements without a result set did, as the status line shows it after a run;
    // empty when all had one.
    const QString& RunReport() const { return report_; }

    int ResultCount() const { return static_cast<int>(pages_.size()); }
    Query& ResultQuery(int index) const;
    GridAdapter& ResultAdapter(int index) const;
    DataGrid& ResultGrid(int index) const;
    // The statement's number in its script.
    int StatementNumber(int index) const;

    // Hands the export the current tab's result (a tab is current), and every tab's for one
    // sheet each.
    void OfferForExport(ExportCommand& command) const;

    // Writes the row being edited in any tab; throws as the write does.
    void WritePending();
    // Drops every tab. A row still being edited is lost: WritePending comes first.
    void Clear();

    // A tab's title: the statement's number and its first words.
    static QString Title(int number, const QString& sql);
    // The message of a failing statement.
    static QString FailedText(int number, int count, const QString& message);

  private:
    struct Page;
    Page& AddPage(int number, const QString& sql);

    QWidget* window_;
    WindowServices& services_;
    Connection* connection_;
    QLabel* status_;
    std::function<void(std::exception_ptr)> show_error_;
    std::vector<std::unique_ptr<Page>> pages_;
    QString report_;
};

}  // namespace qs
