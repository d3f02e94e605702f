// What the window asks of the platform: the error box, the save dialog and its settings, a
// confirmation, opening a file with its program.
#pragma once

#include <QString>

class QWidget;

namespace qs {

// The save dialog's settings; the name chosen last is offered again.
struct SaveDialog {
    QString filter;       // in Qt's form: "Xlsx file (*.xlsx)"
    QString default_ext;  // appended when the typed name has no extension
    QString file_name;
    // The full name a typed name becomes: the default extension is appended when the name has
    // none.
    QString Complete(const QString& typed) const;
};

// The platform dialogs and the shell call that the window uses. Tests answer them in place of
// an operator.
class WindowServices {
  public:
    virtual ~WindowServices() = default;
    // The modal error box: stop icon, one OK button.
    virtual void ShowError(QWidget* owner, const QString& caption, const QString& text);
    // Shows the save dialog; true with dialog.file_name set when a name was confirmed.
    virtual bool ExecuteSaveDialog(QWidget* owner, SaveDialog& dialog);
    // A confirmation with Yes and No, Yes the default; true for Yes.
    virtual bool Confirm(QWidget* owner, const QString& text);
    // Opens a file with the program the system associates with its type.
    virtual void OpenDocument(const QString& path);
};

}  // namespace qs
