// SPDX-License-Identifier: Apache-2.0
#include "db/db_thread.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qs {

namespace {

thread_local Operation* t_current = nullptr;

// Workers whose waiting was given up while they were inside a client library call, and that
// have not ended yet. Never destroyed: such a worker may still end during the exit.
struct GivenUp {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    // Their thread objects, until deleted: a thread goes on for a moment (Qt's own teardown)
    // after its work ended.
    std::vector<QThread*> threads;
};

GivenUp& GivenUpWorkers() {
    static GivenUp* given_up = new GivenUp;
    return *given_up;
}

}  // namespace

// ---- Operation ----

Operation* Operation::Current() {
    return t_current;
}

void Operation::SetCanceller(StatementCanceller canceller) {
    auto shared = canceller.Empty()
                      ? nullptr
                      : std::make_shared<const StatementCanceller>(std::move(canceller));
    std::lock_guard lock(mutex_);
    canceller_ = std::move(shared);
}

void Operation::RequestCancel() {
    cancel.store(true);
    OnHelper(false);
}

void Operation::Abort() {
    cancel.store(true);
    OnHelper(true);
}

void Operation::OnHelper(bool abort) {
    const std::shared_ptr<Operation> self = weak_from_this().lock();
    if (!self) {
        // Not shared: run by its own thread, which nothing else cancels.
        std::lock_guard lock(mutex_);
        if (canceller_) abort ? canceller_->Abort() : canceller_->Cancel();
        return;
    }
    // The helper keeps the operation alive. A cancel that uses the connection's handle holds
    // the lock, so that the connection cannot close under it (the database thread clears the
    // canceller first); PostgreSQL's needs nothing of the connection and may wait unlocked.
    // A helper stuck on a dead network ends when the network gives up; nothing waits for it.
    std::thread([self, abort] {
        std::unique_lock lock(self->mutex_);
        const std::shared_ptr<const StatementCanceller> c = self->canceller_;
        if (!c) return;
        if (!abort && c->SelfContained()) lock.unlock();
        abort ? c->Abort() : c->Cancel();
    }).detach();
}

// ---- The worker thread ----

class DbThread::Worker : public QThread {
  public:
    ~Worker() override {
        wait();
        {
            GivenUp& given_up = GivenUpWorkers();
            std::lock_guard count(given_up.mutex);
            std::erase(given_up.threads, this);
        }
        // The queue was last touched under the lock: taking it orders that before the
        // members go, in a way that tools which cannot see Qt's own join see as well.
        std::lock_guard lock(mutex_);
    }
    void Push(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(fn));
        }
        wake_.notify_one();
    }
    // Runs what is queued, then ends; the thread object deletes itself once it ended. False
    // when the thread had already left its loop: then nothing is left to it, and the caller
    // deletes the object.
    bool Retire() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (ended_) return false;
            // Before the thread can end: it leaves its loop only under this lock.
            connect(this, &QThread::finished, this, &QObject::deleteLater);
            retired_ = true;
            GivenUp& given_up = GivenUpWorkers();
            std::lock_guard count(given_up.mutex);
            ++given_up.running;
            given_up.threads.push_back(this);
        }
        wake_.notify_one();
        return true;
    }
    // Lets the thread end once its queue is empty and waits up to ms for that; false when it
    // still runs then.
    bool StopAndJoin(int ms) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        return wait(QDeadlineTimer(ms));
    }

  protected:
    void run() override {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) {
                    ended_ = true;
                    if (retired_) {
                        lock.unlock();
                        GivenUp& given_up = GivenUpWorkers();
                        std::lock_guard count(given_up.mutex);
                        --given_up.running;
                        given_up.ended.notify_all();
                    }
                    return;
                }
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    bool retired_ = false;
    bool ended_ = false;  // the thread left its loop
};

// What the GUI thread waits for: done once fn ended, with its error; notified when a started
// operation has something ready.
struct DbThread::Task {
    std::mutex mutex;
    bool done = false;
    bool notified = false;
    std::exception_ptr error;
    QPointer<QEventLoop> waiter;

    void Finish(std::exception_ptr e) {
        std::lock_guard lock(mutex);
        error = std::move(e);
        done = true;
        if (waiter) QMetaObject::invokeMethod(waiter.data(), "quit", Qt::QueuedConnection);
    }
    void Notify() {
        std::lock_guard lock(mutex);
        notified = true;
        if (waiter) QMetaObject::invokeMethod(waiter.data(), "quit", Qt::QueuedConnection);
    }
    bool Done() {
        std::lock_guard lock(mutex);
        return done;
    }
    // Whether the waiting can stop: the operation ended or notified.
    bool Ready() {
        std::lock_guard lock(mutex);
        return done || notified;
    }
    void SetWaiter(QEventLoop* loop) {
        std::lock_guard lock(mutex);
        waiter = loop;
    }
    void ClearNotified() {
        std::lock_guard lock(mutex);
        notified = false;
    }
};

DbThread::DbThread(QObject* parent) : QObject(parent), worker_(new Worker) {
    worker_->setObjectName(QStringLiteral("database"));
    worker_->start();
}

DbThread::~DbThread() {
    if (current_) current_->RequestCancel();
    // A close that waits on a server that stopped answering must not keep the window (or the
    // program) from ending: the thread is left to end when the network gives up, like work
    // whose waiting was given up.
    if (!worker_->StopAndJoin(kCloseWaitMs) && worker_->Retire()) return;
    delete worker_;
}

bool DbThread::WaitForGivenUpWork(int ms) {
    const QDeadlineTimer deadline(ms);
    GivenUp& given_up = GivenUpWorkers();
    std::vector<QThread*> threads;
    {
        std::unique_lock lock(given_up.mutex);
        if (!given_up.ended.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                                     [&] { return given_up.running == 0; }))
            return false;
        threads = given_up.threads;
    }
    // The work ended; Qt's teardown of each thread (its finished signal, its event dispatcher,
    // its thread-local data) must end too before the exit-time destructors run. The objects are
    // deleted only on this thread, so they stay while it waits here.
    for (QThread* t : threads)
        if (!t->wait(deadline)) return false;
    return true;
}

bool DbThread::OnThread() const {
    return QThread::currentThread() == worker_;
}

void DbThread::Post(std::function<void()> fn) {
    worker_->Push(std::move(fn));
}

void DbThread::CancelCurrent() {
    if (current_) current_->RequestCancel();
}

void DbThread::Launch(const std::shared_ptr<Operation>& op, const std::shared_ptr<Task>& task,
                      std::function<void(Operation&)> fn) {
    // fn is owned by the queued work: once the waiting is abandoned the worker may still be
    // inside it.
    worker_->Push([op, task, fn = std::move(fn)] {
        t_current = op.get();
        std::exception_ptr error;
        try {
            if (!op->Cancelled()) fn(*op);
        } catch (...) {
            error = std::current_exception();
        }
        op->SetCanceller({});
        t_current = nullptr;
        task->Finish(error);
    });
}

void DbThread::ThrowOutcome(const Operation& op, const Task& task) {
    // A cancelled statement fails with the library's message about the cancel; the operator
    // asked for it, so nothing is shown.
    if (op.Cancelled()) throw SilentAbort();
    // Read after the end: the worker wrote it before it said so, under the task's lock.
    if (task.error) std::rethrow_exception(task.error);
}

void DbThread::Run(const QString& label, const std::function<void(Operation&)>& fn) {
    if (OnThread()) {
        Operation* op = Operation::Current();
        if (op) {
            fn(*op);
        } else {
            Operation own;
            fn(own);
        }
        return;
    }
    auto op = std::make_shared<Operation>();
    const auto task = std::make_shared<Task>();
    Launch(op, task, fn);
    const std::shared_ptr<Operation> outer = current_;
    const bool outer_busy = busy_;
    current_ = op;
    busy_ = true;
    try {
        Wait(label, task);
    } catch (...) {
        current_ = outer;
        busy_ = outer_busy;
        throw;
    }
    current_ = outer;
    busy_ = outer_busy;
    std::lock_guard lock(task->mutex);
    ThrowOutcome(*op, *task);
}

std::unique_ptr<DbThread::Started> DbThread::Start(const QString& label,
                                                   std::function<void(Operation&)> fn) {
    auto started = std::make_unique<Started>();
    started->label_ = label;
    started->op_ = std::make_shared<Operation>();
    started->task_ = std::make_shared<Task>();
    // Set before the work is queued: the worker calls it.
    started->op_->notify_ = [task = std::weak_ptr<Task>(started->task_)] {
        if (const std::shared_ptr<Task> t = task.lock()) t->Notify();
    };
    Launch(started->op_, started->task_, std::move(fn));
    started->outer_ = current_;
    started->outer_busy_ = busy_;
    current_ = started->op_;
    busy_ = true;
    return started;
}

bool DbThread::WaitNotified(Started& started) {
    if (started.ended_) return true;
    auto end = [&] {
        started.ended_ = true;
        current_ = started.outer_;
        busy_ = started.outer_busy_;
    };
    try {
        Wait(started.label_, started.task_);
    } catch (...) {
        end();
        throw;
    }
    if (!started.task_->Done()) {
        // What was notified so far is taken after this returns; a notice that comes later
        // stops the next wait.
        started.task_->ClearNotified();
        return false;
    }
    end();
    std::lock_guard lock(started.task_->mutex);
    ThrowOutcome(*started.op_, *started.task_);
    return true;
}

void DbThread::Wait(const QString& label, const std::shared_ptr<Task>& task) {
    if (task->Ready()) return;
    QEventLoop loop;
    task->SetWaiter(&loop);
    struct Unhook {
        const std::shared_ptr<Task>& task;
        ~Unhook() { task->SetWaiter(nullptr); }
    } unhook{task};

    // A moment without input: the window repaints, clicks wait in the queue.
    QTimer moment;
    moment.setSingleShot(true);
    connect(&moment, &QTimer::timeout, &loop, &QEventLoop::quit);
    moment.start(show_after_ms_);
    if (!task->Ready()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    moment.stop();
    if (task->Ready()) return;

    const std::shared_ptr<Operation> op = current_;
    auto text = [&] {
        const qint64 n = op->progress.load(std::memory_order_relaxed);
        if (n < 0) return label;
        return QStringLiteral("%1\n%L2 records so far").arg(label).arg(n);
    };
    std::unique_ptr<WaitUi::Progress> progress;
    if (wait_ui_) progress = wait_ui_->ShowProgress(text(), [op] { op->RequestCancel(); });
    QTimer tick;
    QElapsedTimer since_cancel;
    bool abandoned = false;
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (task->Ready()) {
            loop.quit();
            return;
        }
        if (progress) progress->SetText(text());
        if (!op->Cancelled()) return;
        if (!since_cancel.isValid()) {
            since_cancel.start();
            if (progress) progress->SetText(QStringLiteral("Cancelling..."));
            return;
        }
        if (since_cancel.elapsed() >= kGiveUpMs) {
            abandoned = true;
            loop.quit();
        }
    });
    tick.start(50);
    while (!task->Ready() && !abandoned) loop.exec(QEventLoop::AllEvents);
    tick.stop();
    if (progress) progress->Hide();
    if (abandoned && !task->Ready()) {
        Abandon();
        throw SilentAbort();
    }
}

void DbThread::Abandon() {
    if (current_) current_->Abort();
    // Cleanup posted from these handlers still reaches the old thread, after the stuck call.
    emit Abandoning();
    Worker* old = worker_;
    worker_ = new Worker;
    worker_->setObjectName(QStringLiteral("database"));
    worker_->start();
    old->Retire();
}

}  // namespace qs
