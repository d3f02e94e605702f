// SPDX-License-Identifier: Apache-2.0
// The window's look as designed: the Tahoma font of its components and the glass buttons'
// style sheet.
#pragma once

#include <QFont>
#include <QString>

namespace qs {

QFont TahomaFont(int points, bool bold);

// A glass button: the back colour with a white shine over its upper half, the glow colour
// when the pointer is over it, a white outer border and the inner border colour when pressed.
QString GlassStyle(const QString& name, const QString& back, const QString& glow,
                   const QString& inner);

}  // namespace qs
