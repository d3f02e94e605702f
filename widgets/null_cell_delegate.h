// SPDX-License-Identifier: Apache-2.0
// Draws a NULL as a grey, italic "NULL", so that it never passes for an empty text; values and
// editors are drawn as usual.
#pragma once

#include <QStyledItemDelegate>

namespace qs {

class NullCellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QString NullText() { return QStringLiteral("NULL"); }

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace qs
