// SPDX-License-Identifier: Apache-2.0
#include "widgets/grid_sort.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <exception>

#include "db/query.h"
#include "widgets/data_grid.h"

namespace qs {

GridSort::GridSort(DataGrid* grid) : QObject(grid), grid_(grid) {
    QHeaderView* header = grid->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // A title's click sorts instead of selecting its column, as a sorting table view does: the
    // selection and the current cell then follow their rows into the new order.
    disconnect(header, SIGNAL(sectionPressed(int)), grid, SLOT(selectColumn(int)));
    disconnect(header, SIGNAL(sectionEntered(int)), grid, SLOT(_q_selectColumn(int)));
    ShowIndicator();
    // The header flips its indicator on a click before it tells; the rows follow, or the
    // indicator goes back.
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { SortBy(column, order); });
}

bool GridSort::SortBy(int column, Qt::SortOrder order) {
    Query* query = grid_->GetQuery();
    bool sorted = false;
    if (query && query->Active() && column >= 0 && column < query->FieldCount()) {
        try {
            grid_->PostPending();
            sorted = query->Sort(column, order);
        } catch (...) {
            grid_->ReportError(std::current_exception());
        }
    }
    if (sorted) {
        column_ = column;
        order_ = order;
    }
    ShowIndicator();
    if (sorted && grid_->currentIndex().isValid()) grid_->scrollTo(grid_->currentIndex());
    return sorted;
}

void GridSort::Watch(Query* query) {
    Forget();
    // A new result shows in the order fetched.
    connect(query, &QAbstractItemModel::modelReset, this, &GridSort::Forget);
}

void GridSort::ShowIndicator() {
    QHeaderView* header = grid_->horizontalHeader();
    const QSignalBlocker quiet(header);
    header->setSortIndicator(column_, order_);
    header->viewport()->update();
}

void GridSort::Forget() {
    column_ = -1;
    order_ = Qt::AscendingOrder;
    ShowIndicator();
}

}  // namespace qs
