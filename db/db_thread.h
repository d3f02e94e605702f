// SPDX-License-Identifier: Apache-2.0
// The database thread of a window. Qt SQL connections may be used only from the thread that
// opened them, so connecting, describing, executing, fetching, writing and closing all run on one
// thread per window, in the order they were asked for. The GUI thread waits for each operation in
// a local event loop: the window keeps repainting, and once an operation takes longer than a
// moment its progress shows the records so far and offers Cancel (through the WaitUi set).
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "db/db_cancel.h"
#include "db/wait_ui.h"

namespace qs {

// Ends an operation without any message: the operator cancelled it.
class SilentAbort : public std::exception {
  public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// What one operation shares between the GUI thread that waits and the database thread that runs
// it.
class Operation : public std::enable_shared_from_this<Operation> {
  public:
    std::atomic<bool> cancel{false};
    // Records so far, for the progress shown; negative while there is nothing to count.
    std::atomic<qint64> progress{-1};

    // The operation running on the calling database thread, or null.
    static Operation* Current();

    // Database thread: makes the running statement cancellable through its client library; an
    // empty canceller clears it (always before the connection closes).
    void SetCanceller(StatementCanceller canceller);
    bool Cancelled() const { return cancel.load(std::memory_order_relaxed); }

    // Sets the flag and sends the client library's cancel. The cancel runs on a helper thread:
    // PostgreSQL's opens a second connection, which a stalled network keeps waiting, and the
    // caller (the GUI thread, a signal watcher) must never wait with it.
    void RequestCancel();
    // Cuts the connection of a statement that did not answer the cancel (its sockets shut
    // down, the library's abort), also on a helper thread.
    void Abort();

    // Database thread: tells the GUI thread, waiting in DbThread::WaitNotified, that something
    // the operation made is ready to be taken. Does nothing for an operation run with Run.
    void Notify() {
        if (notify_) notify_();
    }

  private:
    friend class DbThread;
    void OnHelper(bool abort);

    std::mutex mutex_;
    std::shared_ptr<const StatementCanceller> canceller_;
    std::function<void()> notify_;  // set before the operation is queued
};

class DbThread : public QObject {
    Q_OBJECT
    struct Task;

  public:
    // How long an operation runs before its progress shows, and how long a cancelled one
    // is waited for before the waiting stops.
    static constexpr int kShowProgressMs = 400;
    static constexpr int kGiveUpMs = 600;
    // How long the destructor waits for the work still queued (results and connections being
    // closed) before it leaves a thread stuck on a server that stopped answering.
    static constexpr int kCloseWaitMs = 3000;

    explicit DbThread(QObject* parent = nullptr);
    // Finishes the queued work and stops the thread. A thread still busy after kCloseWaitMs
    // (stuck in a client library) is left to end on its own, counted as given-up work.
    ~DbThread() override;

    // What the operator sees while an operation is waited for; nothing shows while none is set.
    // Borrowed: it must outlive every wait, or be unset before it goes.
    void SetWaitUi(WaitUi* ui) { wait_ui_ = ui; }
    // The busy indication (the wait cursor) of a wait on this thread, for as long as the result
    // lives; null when none shows.
    std::unique_ptr<WaitUi::Busy> ShowBusy() const {
        return wait_ui_ ? wait_ui_->ShowBusy() : nullptr;
    }
    // How long an operation runs before its progress shows (kShowProgressMs unless set).
    void SetShowProgressAfter(int ms) { show_after_ms_ = ms; }
    int ShowProgressAfter() const { return show_after_ms_; }

    // Runs fn on the database thread after everything queued before it and waits for it.
    // Rethrows what fn threw; throws SilentAbort when the operator cancelled (also when fn
    // ended normally after the cancel, as a cancelled fetch does). label says what runs, for the
    // progress shown. On the database thread itself fn runs at once.
    void Run(const QString& label, const std::function<void(Operation&)>& fn);
    // Queues fn on the database thread without waiting (cleanup that must run there).
    void Post(std::function<void()> fn);

    // An operation started with Start: the GUI thread goes on while it runs, and waits for it in
    // steps with WaitNotified until it ended. Until then the thread counts as busy and the
    // operation as the current one (CancelCurrent reaches it).
    class Started {
      public:
        Operation& Op() const { return *op_; }
        bool Ended() const { return ended_; }

      private:
        friend class DbThread;
        QString label_;
        std::shared_ptr<Operation> op_;
        std::shared_ptr<Task> task_;
        std::shared_ptr<Operation> outer_;
        bool outer_busy_ = false;
        bool ended_ = false;
    };
    // Queues fn as Run does and returns at once. fn calls op.Notify() whenever it has something
    // for the GUI thread. Not on the database thread.
    std::unique_ptr<Started> Start(const QString& label, std::function<void(Operation&)> fn);
    // Waits, as Run waits (the window repaints, progress with Cancel after a moment, given up
    // a while after a cancel), until the operation notified since the last call or ended.
    // Returns whether it ended; once it did, throws what Run would have thrown: what fn threw,
    // SilentAbort when it was cancelled or given up on. A stack of started operations ends in
    // the reverse order of their starts.
    bool WaitNotified(Started& started);

    bool OnThread() const;
    // Waits up to ms for the work whose waiting was given up (see Abandoning) to end on its old
    // thread; false when some still runs. A program calls it before it exits: the exit-time
    // destructors (Qt SQL's list of connections among them) must not run under that work. Its
    // connection was cut before the waiting was given up, so it ends within moments.
    // Call it on the thread that deletes the DbThreads (the GUI thread).
    static bool WaitForGivenUpWork(int ms = 1000);
    // Whether the GUI thread is waiting for an operation now.
    bool Busy() const { return busy_; }
    // Asks the running operation to stop, as Cancel in its progress does.
    void CancelCurrent();

  signals:
    // The waiting for an operation stopped while the database thread was still inside a client
    // library call. Whatever lives on the database thread must be given up now: Post() still
    // reaches the old thread, which runs it when the call comes back; later work runs on a fresh
    // thread.
    void Abandoning();

  private:
    class Worker;

    // Queues fn on the worker to run as op; task says when it ended.
    void Launch(const std::shared_ptr<Operation>& op, const std::shared_ptr<Task>& task,
                std::function<void(Operation&)> fn);
    // Waits until the task ended or, for a started operation, notified; throws SilentAbort when
    // the waiting was given up.
    void Wait(const QString& label, const std::shared_ptr<Task>& task);
    // What Run throws for an operation that ended.
    static void ThrowOutcome(const Operation& op, const Task& task);
    void Abandon();

    WaitUi* wait_ui_ = nullptr;
    Worker* worker_;
    bool busy_ = false;
    int show_after_ms_ = kShowProgressMs;
    std::shared_ptr<Operation> current_;
};

}  // namespace qs
