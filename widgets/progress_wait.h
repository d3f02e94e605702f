// SPDX-License-Identifier: Apache-2.0
// The widgets' side of waiting for the database: the wait cursor while a statement connects, runs
// or fetches, and the modal progress dialog, with Cancel, of an operation that outlasts a moment.
#pragma once

#include <QPointer>
#include <QWidget>

#include "db/wait_ui.h"

namespace qs {

class ProgressWait final : public WaitUi {
  public:
    // The dialog is a child of window and blocks its input only; without a window it blocks the
    // whole application.
    explicit ProgressWait(QWidget* window = nullptr) : window_(window) {}

    std::unique_ptr<Busy> ShowBusy() override;
    // Null without a QApplication (a core application has no dialogs).
    std::unique_ptr<Progress> ShowProgress(const QString& text,
                                           std::function<void()> cancel) override;

  private:
    QPointer<QWidget> window_;
};

}  // namespace qs
