// SPDX-License-Identifier: Apache-2.0
// The question for a connection's password at Connect: the password typed masked, and whether to
// keep it in the desktop's keyring. It says why it asks again when a password was refused.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace qs {

class PasswordDialog : public QDialog {
    Q_OBJECT
  public:
    // definition names the connection; user the login it is for; reason, when not empty, says
    // why the password is asked again. Remember is offered only when a keyring can keep it.
    PasswordDialog(QWidget* parent, const QString& definition, const QString& user,
                   const QString& reason, bool can_remember);

    QString Password() const;
    bool Remember() const;

  private:
    QLineEdit* password_;
    QCheckBox* remember_;
};

}  // namespace qs
