// SPDX-License-Identifier: Apache-2.0
#include "app/window_services.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

#include "widgets/file_dialog_safety.h"
#include "widgets/password_dialog.h"

namespace qs {

QString SaveDialog::Complete(const QString& typed) const {
    // An empty name, or no default extension, comes back as typed; a name with any suffix keeps
    // it, so with default xlsx "report.csv" stays and "report" becomes "report.xlsx".
    if (typed.isEmpty() || default_ext.isEmpty()) return typed;
    if (!QFileInfo(typed).suffix().isEmpty()) return typed;
    return typed + u'.' + default_ext;
}

void WindowServices::ShowError(QWidget* owner, const QString& caption, const QString& text,
                               const QString& details) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    // Shown as written: a message quoting markup (a column named "<b>") is not rich text.
    box.setTextFormat(Qt::PlainText);
    // Without details the box has no Show Details button at all.
    if (!details.isEmpty()) box.setDetailedText(details);
    // Blocks in the box's own event loop until OK is pressed or the box is closed.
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
    // The dialog adds the suffix itself as well; Complete below then finds a suffix on the chosen
    // path and leaves it as it is.
    file_dialog.setDefaultSuffix(dialog.default_ext);
    // Replacing an existing file is asked first, with the dialog's own question.
    QCheckBox* typed = nullptr;
    // Each optional box is made only when its setting holds a value, starts from that value and
    // goes in a new full-width row below the dialog's grid layout; when the layout is not a grid
    // it is only a child of the dialog, in no layout.
    if (dialog.typed_cells) {
        typed = new QCheckBox(
            QStringLiteral("Typed cells: numbers, dates and booleans as values a spreadsheet "
                           "computes with"),
            &file_dialog);
        typed->setObjectName(QStringLiteral("TypedCells"));
        typed->setChecked(*dialog.typed_cells);
        if (auto* grid = qobject_cast<QGridLayout*>(file_dialog.layout()))
            grid->addWidget(typed, grid->rowCount(), 0, 1, grid->columnCount());
    }
    QCheckBox* selected = nullptr;
    if (dialog.selected_rows_only) {
        selected = new QCheckBox(
            dialog.selected_rows == 1
                ? QStringLiteral("Only the selected row")
                : QStringLiteral("Only the %L1 selected rows").arg(dialog.selected_rows),
            &file_dialog);
        selected->setObjectName(QStringLiteral("SelectedRowsOnly"));
        selected->setChecked(*dialog.selected_rows_only);
        if (auto* grid = qobject_cast<QGridLayout*>(file_dialog.layout()))
            grid->addWidget(selected, grid->rowCount(), 0, 1, grid->columnCount());
    }
    QCheckBox* every = nullptr;
    if (dialog.every_result) {
        every =
            new QCheckBox(QStringLiteral("Every result of the script, one sheet each (%L1 results)")
                              .arg(dialog.results),
                          &file_dialog);
        every->setObjectName(QStringLiteral("EveryResult"));
        every->setChecked(*dialog.every_result);
        if (auto* grid = qobject_cast<QGridLayout*>(file_dialog.layout()))
            grid->addWidget(every, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The last name is offered again, in its folder only when that is an ordinary one.
    const QString folder = SaveDialogFolder(dialog.file_name, dialog.saved_folder);
    file_dialog.setDirectory(folder);
    // Only the file part of the last name is kept, joined to the start folder.
    if (!dialog.file_name.isEmpty())
        file_dialog.selectFile(QDir(folder).filePath(QFileInfo(dialog.file_name).fileName()));
    // Cancelling, or accepting with no file selected, leaves dialog unchanged, including its
    // checkbox settings.
    if (file_dialog.exec() != QDialog::Accepted) return false;
    const QString chosen = file_dialog.selectedFiles().value(0);
    if (chosen.isEmpty()) return false;
    dialog.file_name = dialog.Complete(chosen);
    // Box states are copied back only after an accept, and only for the options that were offered.
    if (typed) dialog.typed_cells = typed->isChecked();
    if (selected) dialog.selected_rows_only = selected->isChecked();
    if (every) dialog.every_result = every->isChecked();
    return true;
}

bool WindowServices::Confirm(QWidget* owner, const QString& text) {
    // Yes is the default button, so Enter confirms; any other way of closing the box gives false.
    return QMessageBox::question(owner, QStringLiteral("Confirm"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

bool WindowServices::OpenDocument(const QString& path) {
    // The path becomes a file URL; the result is whatever openUrl reports.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

std::optional<PasswordAnswer> WindowServices::AskPassword(QWidget* owner, const QString& definition,
                                                          const QString& user,
                                                          const QString& reason,
                                                          bool can_remember) {
    PasswordDialog ask(owner, definition, user, reason, can_remember);
    // A rejected dialog gives nullopt; the password and the remember choice are read while the
    // dialog still exists.
    if (ask.exec() != QDialog::Accepted) return std::nullopt;
    return PasswordAnswer{ask.Password(), ask.Remember()};
}

std::unique_ptr<QSettings> WindowServices::Settings() {
    // Each call makes a new QSettings over the same INI file in the user scope, owned by the
    // caller.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("QuerySheet"), QStringLiteral("QuerySheet"));
}

}  // namespace qs
