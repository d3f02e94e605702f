// SPDX-License-Identifier: Apache-2.0
#include "cli/secret_memory.h"

#include <sys/prctl.h>

#include <algorithm>

namespace qs::cli {

void KeepOutOfCoreDumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool HoldsPassword(const QStringList& definition) {
    for (const QString& entry : definition) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq <= 0 || entry.mid(eq + 1).trimmed().isEmpty()) continue;
        const QStringView key = QStringView(entry).left(eq).trimmed();
        if (key.contains(u"password", Qt::CaseInsensitive) ||
            key.compare(u"PWD", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void Wipe(QString& text) {
    if (!text.isEmpty())
        // Volatile, so that the stores are not dropped as dead before the clear.
        std::fill_n(const_cast<volatile ushort*>(text.utf16()), text.size(), ushort{0});
    text.clear();
}

}  // namespace qs::cli
