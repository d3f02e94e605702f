// SPDX-License-Identifier: Apache-2.0
// What keeps a file dialog from blocking on special files: it must never open a file to guess
// its type, and it does not start in a folder of the system's special files.
#pragma once

#include <QFileIconProvider>
#include <QString>

namespace qs {

// Icons and type names told by a file's name and kind alone; the file is never read.
class NameOnlyIconProvider : public QFileIconProvider {
  public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

// A folder a dialog may start in: an existing, writable directory outside /proc, /sys and /dev.
bool IsOrdinaryFolder(const QString& path);

// The folder a save dialog starts in for the name chosen last: its folder when ordinary, else
// the folder of the last file saved when ordinary, else the working folder when ordinary, else
// the home folder.
QString SaveDialogFolder(const QString& last_file_name, const QString& saved_folder = {});

}  // namespace qs
