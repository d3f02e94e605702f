#include "app/window_services.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include "widgets/file_dialog_safety.h"

namespace qs {

QString SaveDialog::Complete(const QString& typed) const {
    if (typed.isEmpty() || default_ext.isEmpty()) return typed;
    if (!QFileInfo(typed).suffix().isEmpty()) return typed;
    return typed + u'.' + default_ext;
}

void WindowServices::ShowError(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

bool WindowServices::ExecuteSaveDialog(QWidget* owner, SaveDialog& dialog) {
    // Qt's own dialog with icons and types told by name only: a dialog that opens files to
    // guess their type blocks for ever on a special file (a FIFO, /proc/kmsg). The provider
    // outlives the dialog.
    NameOnlyIconProvider icons;
    QFileDialog file_dialog(owner);
    file_dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    file_dialog.setIconProvider(&icons);
    file_dialog.setAcceptMode(QFileDialog::AcceptSave);
    file_dialog.setNameFilter(dialog.filter);
    file_dialog.setDefaultSuffix(dialog.default_ext);
    // The platform's save dialog does not ask before replacing a file.
    file_dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The last name is offered again, in its folder only when that is an ordinary one.
    const QString folder = SaveDialogFolder(dialog.file_name);
    file_dialog.setDirectory(folder);
    if (!dialog.file_name.isEmpty())
        file_dialog.selectFile(QDir(folder).filePath(QFileInfo(dialog.file_name).fileName()));
    if (file_dialog.exec() != QDialog::Accepted) return false;
    const QString chosen = file_dialog.selectedFiles().value(0);
    if (chosen.isEmpty()) return false;
    dialog.file_name = dialog.Complete(chosen);
    return true;
}

bool WindowServices::Confirm(QWidget* owner, const QString& text) {
    return QMessageBox::question(owner, QStringLiteral("Confirm"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

void WindowServices::OpenDocument(const QString& path) {
    // The result is not examined: whatever the system shows on failure is its own.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace qs
