// SPDX-License-Identifier: Apache-2.0
#include "widgets/file_dialog_safety.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace qs {

// Chooses the icon from the entry's kind alone (drive, folder or file), never from the file's own
// contents.
QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
    if (info.isRoot()) return QFileIconProvider::icon(Drive);
    return QFileIconProvider::icon(info.isDir() ? Folder : File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
    if (info.isDir()) return QStringLiteral("Folder");
    if (!info.isFile()) return QStringLiteral("Special file");
    // MatchExtension decides by the name's suffix only, so the file is not opened; an unknown
    // suffix gives the default type, shown as "File".
    const QMimeType mime =
        QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.isDefault() ? QStringLiteral("File") : mime.comment();
}

bool IsOrdinaryFolder(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (!info.isDir() || !info.isWritable()) return false;
#ifndef Q_OS_WIN
    const QString real = info.canonicalFilePath();
    // The canonical path resolves links, and the added slash keeps "/devices" from matching "/dev"
    // while "/dev/shm" still matches.
    for (const char* special : {"/proc", "/sys", "/dev"}) {
        const QString root = QString::fromLatin1(special);
        if (real == root || real.startsWith(root + u'/')) return false;
    }
#endif
    return true;
}

// Tries the last file's folder, then the saved folder, then the working folder; the home folder is
// returned unchecked.
QString SaveDialogFolder(const QString& last_file_name, const QString& saved_folder) {
    if (!last_file_name.isEmpty()) {
        const QString folder = QFileInfo(last_file_name).absolutePath();
        if (IsOrdinaryFolder(folder)) return folder;
    }
    if (IsOrdinaryFolder(saved_folder)) return saved_folder;
    const QString working = QDir::currentPath();
    if (IsOrdinaryFolder(working)) return working;
    return QDir::homePath();
}

}  // namespace qs
