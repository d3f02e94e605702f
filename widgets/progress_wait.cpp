// SPDX-License-Identifier: Apache-2.0
#include "widgets/progress_wait.h"

#include <QApplication>
#include <QProgressDialog>

#include "widgets/wait_cursor.h"

namespace qs {

namespace {

class BusyCursor final : public WaitUi::Busy {
  private:
    WaitCursor cursor_;
};

class ProgressDialog final : public WaitUi::Progress {
  public:
    ProgressDialog(const QString& text, std::function<void()> cancel, QWidget* window)
        : dialog_(text, QStringLiteral("Cancel"), 0, 0, window) {
        dialog_.setObjectName(QStringLiteral("DatabaseProgress"));
        dialog_.setWindowTitle(QStringLiteral("Please wait"));
        dialog_.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setMinimumDuration(0);
        // The dialog stays up while the cancel is answered, so that the window's input stays
        // blocked until the operation has ended or been given up.
        // (QProgressDialog makes that connection in the string form, which only the same form
        // undoes.)
        QObject::disconnect(&dialog_, SIGNAL(canceled()), &dialog_, SLOT(cancel()));
        QObject::connect(&dialog_, &QProgressDialog::canceled, &dialog_, std::move(cancel));
        dialog_.show();
    }
    void SetText(const QString& text) override { dialog_.setLabelText(text); }
    void Hide() override { dialog_.hide(); }

  private:
    QProgressDialog dialog_;
};

}  // namespace

std::unique_ptr<WaitUi::Busy> ProgressWait::ShowBusy() {
    return std::make_unique<BusyCursor>();
}

std::unique_ptr<WaitUi::Progress> ProgressWait::ShowProgress(const QString& text,
                                                             std::function<void()> cancel) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return std::make_unique<ProgressDialog>(text, std::move(cancel), window_.data());
}

}  // namespace qs
