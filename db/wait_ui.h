// SPDX-License-Identifier: Apache-2.0
// What the operator sees while the GUI thread waits for the database: a busy indication while a
// statement connects, runs or fetches, and the progress of an operation that outlasts a moment,
// with its Cancel. The data-access layer asks for them only through this interface, so that it
// needs no widgets; the widget layer shows them (ProgressWait). Where none is set, as in the
// headless exporter, nothing shows.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace qs {

class WaitUi {
  public:
    // Shows while it lives.
    class Busy {
      public:
        virtual ~Busy() = default;
    };
    // One operation's progress; shown until Hide, gone with the object.
    class Progress {
      public:
        virtual ~Progress() = default;
        virtual void SetText(const QString& text) = 0;
        virtual void Hide() = 0;
    };

    virtual ~WaitUi() = default;
    // The busy indication (the wait cursor) for as long as the result lives; null when nothing
    // shows it.
    virtual std::unique_ptr<Busy> ShowBusy() = 0;
    // Shows an operation's progress with text and a Cancel that calls cancel; it blocks the
    // window's input while shown, also while the cancel is answered. Null when nothing shows it.
    virtual std::unique_ptr<Progress> ShowProgress(const QString& text,
                                                   std::function<void()> cancel) = 0;
};

}  // namespace qs
