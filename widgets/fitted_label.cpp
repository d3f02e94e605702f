// SPDX-License-Identifier: Apache-2.0
#include "widgets/fitted_label.h"

#include <QFontMetrics>

namespace qs {

FittedLabel::FittedLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
}

void FittedLabel::SetFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    Fit();
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Fit();
}

bool FittedLabel::Fits(const QString& text) const {
    const QRect area = contentsRect();
    if (area.width() <= 0) return true;  // not laid out yet
    const QRect needed = fontMetrics().boundingRect(
        QRect(0, 0, area.width(), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return needed.height() <= area.height() && needed.width() <= area.width();
}

void FittedLabel::Fit() {
    if (Fits(full_)) {
        setText(full_);
        return;
    }
    // Whole words off the end until the rest and the ellipsis fit; a single long word is cut.
    QString shown = full_;
    while (!shown.isEmpty()) {
        const qsizetype space = shown.lastIndexOf(u' ');
        shown.truncate(space > 0 ? space : shown.size() - 1);
        if (Fits(shown + QChar(0x2026))) break;
    }
    setText(shown + QChar(0x2026));
}

}  // namespace qs
