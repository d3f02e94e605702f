// SPDX-License-Identifier: Apache-2.0
#include "app/definitions_notice.h"

#include <QFile>
#include <QFileInfo>

namespace qs {

QString DefinitionsNotice(const QString& path, qsizetype section_count) {
    if (section_count > 0) return {};
    const QString start = u"No connections: the definitions file \"%1\" "_qs.arg(path);
    const QFileInfo info(path);
    if (!info.exists()) return start + u"does not exist."_qs;
    if (info.isDir()) return start + u"is a folder."_qs;
    // The reader treats an unreadable file as an empty one; only opening it tells them apart.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return start + u"cannot be read: %1."_qs.arg(file.errorString());
    return start + u"holds no [sections]."_qs;
}

}  // namespace qs
