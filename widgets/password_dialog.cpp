// SPDX-License-Identifier: Apache-2.0
#include "widgets/password_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qs {

// Builds the dialog from top to bottom: the reason (only when one is given), an intro naming the
// connection and the login, the masked password field, the Remember check box, then OK and Cancel,
// which accept or reject the dialog.
PasswordDialog::PasswordDialog(QWidget* parent, const QString& definition, const QString& user,
                               const QString& reason, bool can_remember)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(QStringLiteral("Password"));
    auto* layout = new QVBoxLayout(this);
    if (!reason.isEmpty()) {
        auto* why = new QLabel(reason, this);
        why->setObjectName(QStringLiteral("Reason"));
        why->setWordWrap(true);
        layout->addWidget(why);
    }
    // With an empty user the intro reads "the password of its user"; otherwise the name is quoted,
    // so user sa gives "the password of "sa"".
    auto* intro = new QLabel(
        QStringLiteral("The connection \"%1\" needs the password of %2.")
            .arg(definition, user.isEmpty() ? QStringLiteral("its user") : u'"' + user + u'"'),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("Password"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), password_);
    layout->addLayout(form);
    remember_ = new QCheckBox(QStringLiteral("Remember in the keyring"), this);
    remember_->setObjectName(QStringLiteral("Remember"));
    // Without a keyring the box is greyed out and its tooltip says why, so the option is still
    // visible.
    remember_->setEnabled(can_remember);
    if (!can_remember) remember_->setToolTip(QStringLiteral("No keyring is available."));
    layout->addWidget(remember_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Focus starts in the password field, so typing goes straight into it.
    password_->setFocus();
}

QString PasswordDialog::Password() const {
    return password_->text();
}

// A disabled box always answers false, whatever its checked state.
bool PasswordDialog::Remember() const {
    return remember_->isEnabled() && remember_->isChecked();
}

}  // namespace qs
