// SPDX-License-Identifier: Apache-2.0
// Sorting the query's rows: the whole result, sorted in the store, shown in the new order with
// the grid's current cell and selection following their rows.
#include <limits>
#include <unordered_map>
#include <vector>

#include "db/query.h"

namespace qs {

bool Query::Sort(int column, Qt::SortOrder order) {
    if (!active_ || column < 0 || column >= FieldCount()) return false;
    if (PendingRow() >= 0) PostPending();
    if (!FetchAll(std::numeric_limits<qsizetype>::max())) return false;
    CheckComplete();

    SortKey key;
    key.column = column;
    key.descending = order == Qt::DescendingOrder;
    key.decimal_text = IsDecimalType(Field(column).type);

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<qsizetype> stored;
    stored.reserve(static_cast<std::size_t>(before.size()));
    std::unordered_map<qsizetype, qsizetype> moved;  // stored row -> its new position
    for (const QModelIndex& i : before) {
        stored.push_back(store_.StoredRow(i.row()));
        moved.emplace(stored.back(), -1);
    }
    try {
        store_.Sort(key);
    } catch (...) {
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        throw;
    }
    if (!moved.empty()) {
        for (qsizetype r = 0; r < RecordCount(); ++r) {
            const auto it = moved.find(store_.StoredRow(r));
            if (it != moved.end()) it->second = r;
        }
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype k = 0; k < before.size(); ++k)
            after << index(static_cast<int>(moved[stored[static_cast<std::size_t>(k)]]),
                           before[k].column());
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

}  // namespace qs
