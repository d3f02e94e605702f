// SPDX-License-Identifier: Apache-2.0
// The wait cursor shown while the data-access layer connects, executes or fetches.
#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace qs {

class WaitCursor {
  public:
    WaitCursor() : active_(qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (active_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor() {
        if (active_) QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    bool active_;
};

}  // namespace qs
