// SPDX-License-Identifier: Apache-2.0
#include "app/window_style.h"

#include <QColor>

namespace qs {

QFont TahomaFont(int points, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

namespace {

QString Mix(const QColor& a, const QColor& b, double t) {
    // A straight blend of each channel: t of 0 gives a and 1 gives b, so black mixed 0.55 towards
    // white gives 0.55 in each channel, #8c8c8c.
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                            static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                            static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t))
        .name();
}

}  // namespace

QString GlassStyle(const QString& name, const QString& back, const QString& glow,
                   const QString& inner) {
    const QColor b(back), g(glow), white(Qt::white);
    // The face runs from the colour at 55% white at the top to 25% at 0.48, then steps to the
    // plain colour at 0.52, which draws the shine's edge across the middle.
    auto face = [&](const QColor& c) {
        return QStringLiteral(
                   "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:0.48 %2, "
                   "stop:0.52 %3, stop:1 %3)")
            .arg(Mix(c, white, 0.55), Mix(c, white, 0.25), c.name());
    };
    // Every rule is scoped by object name, so only the button with that name takes it; pressed
    // drops the gradient for the flat back colour.
    return QStringLiteral(
               "QPushButton#%1 { color: white; background: %2; border: 1px solid white; "
               "border-radius: 4px; }"
               "QPushButton#%1:hover { background: %3; }"
               "QPushButton#%1:pressed { background: %4; border: 1px solid %5; }")
        .arg(name, face(b), face(g), b.name(), QColor(inner).name());
}

}  // namespace qs
