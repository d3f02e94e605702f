// SPDX-License-Identifier: Apache-2.0
// Connection-definitions files written by the tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace qs::test {

// Writes a connection-definitions file.
inline QString WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    f.write(content);
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

inline QByteArray Section(const QString& name, const QStringList& entries) {
    return (u'[' + name + u"]\n"_qs + entries.join(u'\n') + u"\n\n"_qs).toUtf8();
}

}  // namespace qs::test
