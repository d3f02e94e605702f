// SPDX-License-Identifier: Apache-2.0
// The window's part in editing the result in the grid: the row being edited is written before
// every command and before the window closes; a write that found its row changed asks the
// operator whether to drop the change; the line under the grid says why an edit was refused, and
// above all that a result is incomplete.
#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QWidget;

namespace qs {

class DataGrid;
class Query;
class WindowServices;

class EditFlow : public QObject {
    Q_OBJECT
  public:
    // The grid, the query and the status line are the window's and outlive the flow.
    EditFlow(QWidget* window, WindowServices& services, DataGrid* grid, Query* query,
             QLabel* status);

    // Writes the row still being edited; throws as the write does, keeping the row as typed.
    void WritePending();

  private:
    // The line under the grid: an incomplete result stays said; a refused edit is said until
    // the next event that changes the state.
    void ShowStatus(const QString& text);
    void UpdateStatus();

    DataGrid* grid_;
    Query* query_;
    QLabel* status_;
};

}  // namespace qs
