// SPDX-License-Identifier: Apache-2.0
#include "widgets/null_cell_delegate.h"

#include "db/query.h"

namespace qs {

void NullCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(Query::kIsNullRole).toBool()) return;
    option->text = NullText();
    option->font.setItalic(true);
    // The disabled text colour is the palette's own grey, readable on the base colour and on a
    // selected cell alike.
    const QColor grey = option->palette.color(QPalette::Disabled, QPalette::Text);
    option->palette.setColor(QPalette::Text, grey);
    option->palette.setColor(QPalette::HighlightedText,
                             option->palette.color(QPalette::Disabled, QPalette::HighlightedText));
}

}  // namespace qs
