// SPDX-License-Identifier: Apache-2.0
// Find in the result grid: Ctrl+F opens a small bar over the grid's lower edge, Enter and F3 move
// to the next cell whose text (as the grid shows it) contains what was typed, without regard to
// case. The search goes on through rows not yet fetched, fetching them (the progress offers
// Cancel), and wraps around to the start.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;

namespace qs {

class DataGrid;

class GridFind : public QFrame {
    Q_OBJECT
  public:
    explicit GridFind(DataGrid* grid);

    // Shows the bar with its text selected, ready for typing.
    void Open();
    // Moves to the next match after the current cell; says so in the bar when there is none.
    // Returns whether a match was found.
    bool Next();

    // What the bar says about the last search, or empty.
    QString StatusText() const;
    QLineEdit* TextEdit() const { return text_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Place();

    DataGrid* grid_;
    QLineEdit* text_;
    QLabel* status_;
};

}  // namespace qs
