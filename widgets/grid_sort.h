// SPDX-License-Identifier: Apache-2.0
// Sorting the result grid by a column: a click on a column's title sorts by it ascending, a
// second click descending, and the title shows the order. The whole result is sorted, so the
// rows not yet fetched are fetched first (the progress offers Cancel); a cancelled or failed
// sort leaves the rows and the title as they were.
#pragma once

#include <QObject>
#include <Qt>

namespace qs {

class DataGrid;
class Query;

class GridSort : public QObject {
    Q_OBJECT
  public:
    explicit GridSort(DataGrid* grid);
    // Follows the grid's new query: unsorted, and unsorted again whenever a result opens.
    void Watch(Query* query);

    // Sorts by the column (logical index); returns whether the rows are now in that order.
    bool SortBy(int column, Qt::SortOrder order);
    // The column the rows are sorted by, or -1 while they show in the order fetched.
    int Column() const { return column_; }
    Qt::SortOrder Order() const { return order_; }

  private:
    void ShowIndicator();
    void Forget();

    DataGrid* grid_;
    int column_ = -1;
    Qt::SortOrder order_ = Qt::AscendingOrder;
};

}  // namespace qs
