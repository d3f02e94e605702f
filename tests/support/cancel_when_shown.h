// SPDX-License-Identifier: Apache-2.0
// Presses Cancel in a progress dialog once it shows, as an operator would.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace qs::test {

// Presses Cancel in the progress dialog named dialog_name once it shows, delay_ms later and once
// ready (when given) says so of the dialog's text; clicked() then holds the time of the press.
class CancelWhenShown {
  public:
    explicit CancelWhenShown(const QString& dialog_name, int delay_ms = 0,
                             std::function<bool(const QString&)> ready = {})
        : name_(dialog_name), delay_ms_(delay_ms), ready_(std::move(ready)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(25);
    }
    bool Clicked() const { return clicked_.isValid(); }
    // Milliseconds from the press to now.
    qint64 SinceClick() const { return clicked_.isValid() ? clicked_.elapsed() : -1; }
    bool SawDialog() const { return seen_.isValid(); }
    // The dialog's text when Cancel was pressed.
    const QString& LabelAtClick() const { return label_; }
    // Whether the dialog was still up, and modal, 300 ms after the press (while a cancel is
    // answered, the window's input stays blocked).
    bool ModalAfterClick() const { return modal_after_click_; }

  private:
    void Poll() {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(w);
            if (!dialog || dialog->objectName() != name_ || !dialog->isVisible()) continue;
            if (!seen_.isValid()) seen_.start();
            if (seen_.elapsed() < delay_ms_ || (ready_ && !ready_(dialog->labelText()))) return;
            QPushButton* cancel = dialog->findChild<QPushButton*>();
            if (!cancel) return;
            timer_.stop();
            label_ = dialog->labelText();
            clicked_.start();
            QPointer<QProgressDialog> watched(dialog);
            // The poll timer as context: the check goes with this helper when it goes first.
            QTimer::singleShot(300, &timer_, [this, watched] {
                modal_after_click_ = watched && watched->isVisible() &&
                                     QApplication::activeModalWidget() == watched.data();
            });
            cancel->click();
            return;
        }
    }

    QString name_;
    int delay_ms_;
    std::function<bool(const QString&)> ready_;
    QTimer timer_;
    QElapsedTimer seen_;
    QElapsedTimer clicked_;
    QString label_;
    bool modal_after_click_ = false;
};

}  // namespace qs::test
