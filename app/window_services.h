// SPDX-License-Identifier: Apache-2.0
// What the window asks of the platform: the error box, the save dialog and its settings, a
// confirmation, opening a file with its program, the password question, the user's settings.
#pragma once

#include <QString>
#include <memory>
#include <optional>

class QSettings;
class QWidget;

namespace qs {

// The save dialog's settings; the name chosen last is offered again.
struct SaveDialog {
    QString filter;       // in Qt's form: "Xlsx file (*.xlsx)"
    QString default_ext;  // appended when the typed name has no extension
    QString file_name;
    // The folder of the last file saved: where the dialog starts when the last name chosen lies
    // in no folder it can start in (a save there failed).
    QString saved_folder;
    // The workbook's cells typed by their field (numbers, dates, booleans) instead of as shown;
    // offered in the dialog when set.
    std::optional<bool> typed_cells;
    // Only the rows that hold a selected cell go into the workbook; offered when set (there is
    // a selection of some of the rows), never remembered.
    std::optional<bool> selected_rows_only;
    qsizetype selected_rows = 0;  // how many, for the dialog to say
    // Every result of the last script goes into the workbook, one sheet each; offered when set
    // (there are several), never remembered.
    std::optional<bool> every_result;
    int results = 0;  // how many, for the dialog to say
    // The full name a typed name becomes: the default extension is appended when the name has
    // none.
    QString Complete(const QString& typed) const;
};

// The answer to the password question.
struct PasswordAnswer {
    QString password;
    bool remember = false;
};

// The platform dialogs and the shell call that the window uses. Tests answer them in place of
// an operator.
class WindowServices {
  public:
    virtual ~WindowServices() = default;
    // The modal error box: stop icon, one OK button; details, when not empty, behind its
    // "Show Details..." button.
    virtual void ShowError(QWidget* owner, const QString& caption, const QString& text,
                           const QString& details);
    // Shows the save dialog; true with dialog.file_name set when a name was confirmed. Replacing
    // an existing file is asked first.
    virtual bool ExecuteSaveDialog(QWidget* owner, SaveDialog& dialog);
    // A confirmation with Yes and No, Yes the default; true for Yes.
    virtual bool Confirm(QWidget* owner, const QString& text);
    // Opens a file with the program the system associates with its type; false when none could.
    virtual bool OpenDocument(const QString& path);
    // Asks for the password of a definition (masked); nullopt when the operator cancels.
    virtual std::optional<PasswordAnswer> AskPassword(QWidget* owner, const QString& definition,
                                                      const QString& user, const QString& reason,
                                                      bool can_remember);
    // The user's own settings (statement history, export options), in the user's settings folder.
    virtual std::unique_ptr<QSettings> Settings();
};

}  // namespace qs
