// SPDX-License-Identifier: Apache-2.0
// Text from outside (a server's message, a definitions file, a statement) made safe to show on a
// terminal or in a message box: nothing in it can act instead of being shown.
#pragma once

#include <QString>
#include <QStringView>

namespace qs {

// text with every control character (C0 but tab and line feed, DEL, C1), a lone surrogate and
// the bidirectional overrides written as \xHH or \u{HHHH}; a NUL shows as \x00 and ends nothing.
// Backslashes stay as they are, so escaping twice changes nothing.
QString Printable(QStringView text);

}  // namespace qs
