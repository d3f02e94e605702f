// SPDX-License-Identifier: Apache-2.0
// The result grid's commands beyond editing: copy the selection (with or without the column
// titles), set a cell back to NULL, and find a value. Each is an action of the grid, so that its
// shortcut works while the grid has the focus and its context menu lists them.
#pragma once

#include <QObject>
#include <QString>

class QAction;

namespace qs {

class DataGrid;
class GridFind;

class GridCommands : public QObject {
    Q_OBJECT
  public:
    explicit GridCommands(DataGrid* grid);

    // Copies the selection to the clipboard as tab-separated text. A selection that reaches the
    // last fetched row from the first takes the rows not yet fetched too: they are fetched first
    // (the progress offers Cancel); when they cannot be, the grid's notice says what was copied.
    void Copy(bool with_headers);
    // Sets the current cell back to NULL, as an edit of its row.
    void SetNull();

    GridFind& Find() { return *find_; }

  private:
    DataGrid* grid_;
    GridFind* find_;
};

}  // namespace qs
