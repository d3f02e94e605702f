// SPDX-License-Identifier: Apache-2.0
#include "cli/password_source.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "cli/export_job.h"
#include "cli/signal_watch.h"
#include "export/types.h"
#include "keyring/password_store.h"

namespace qs::cli {

namespace {

std::atomic<bool> keyring_left_running{false};

// Waits until fd is readable or a signal came (Cancelled), up to timeout_ms (-1: no limit).
// Returns whether fd became readable.
bool WaitReadable(int fd, const SignalWatch& watch, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int wait = -1;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {watch.WakeFd(), POLLIN, 0}};
        const int n = ::poll(fds, watch.WakeFd() >= 0 ? 2 : 1, wait);
        if (const int s = watch.Caught()) throw Cancelled(s);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error(std::string("Cannot wait for input: ") + std::strerror(errno));
        if (n == 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

// The terminal's mode as it was, put back however the prompt ends.
class EchoOff {
  public:
    EchoOff() {
        restore_ = ::tcgetattr(STDIN_FILENO, &old_) == 0;
        if (!restore_) return;
        termios quiet = old_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        // Echo goes off before the prompt shows: the flush drops what was typed ahead of the
        // prompt, never what is typed in answer to it.
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (restore_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios old_{};
    bool restore_ = false;
};

// Reads one line from standard input with echo off; the prompt goes to standard error. The
// read waits with the signal watcher, since the signals never interrupt it.
QString Prompt(const QString& connection, const SignalWatch& watch) {
    std::string line;
    struct Wipe {
        std::string& s;
        ~Wipe() { s.assign(s.size(), '\0'); }
    } wipe{line};
    char c = 0;
    bool ended = false;
    try {
        EchoOff echo_off;
        std::fprintf(stderr, "Password for %s: ", connection.toLocal8Bit().constData());
        std::fflush(stderr);
        for (;;) {
            WaitReadable(STDIN_FILENO, watch, -1);
            const ssize_t got = ::read(STDIN_FILENO, &c, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                ended = true;
                break;
            }
            if (c == '\n') break;
            line += c;
        }
    } catch (const Cancelled&) {
        // Echo is off, so the operator's Enter never moved the cursor on.
        std::fputc('\n', stderr);
        throw;
    }
    if (ended && line.empty()) throw Error("No password was entered.");
    return QString::fromLocal8Bit(line);
}

// The keyring's answer, handed over from the thread that asks it.
struct KeyringAnswer {
    std::mutex mutex;
    PasswordStore::Lookup lookup;
    int done[2] = {-1, -1};  // a pipe, readable once lookup is set
    ~KeyringAnswer() {
        for (int fd : done)
            if (fd >= 0) ::close(fd);
    }
};

// Asks the keyring on a thread of its own: D-Bus may hang before the keyring's own timeout can
// run (a session bus that accepts and never answers), and a signal must end the wait anyway.
PasswordStore::Lookup ReadKeyring(const QString& connection, const QStringList& bound_to,
                                  const SignalWatch& watch) {
    auto answer = std::make_shared<KeyringAnswer>();
    if (::pipe2(answer->done, O_CLOEXEC) != 0)
        return PasswordStore(kKeyringWaitMs).Read(connection, bound_to);
    QThread* thread = QThread::create([answer, connection, bound_to] {
        PasswordStore::Lookup lookup = PasswordStore(kKeyringWaitMs).Read(connection, bound_to);
        std::lock_guard lock(answer->mutex);
        answer->lookup = std::move(lookup);
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(answer->done[1], &byte, 1);
    });
    thread->start();
    bool answered = false;
    try {
        // A little beyond the keyring's own timeout, which answers first when D-Bus does.
        answered = WaitReadable(answer->done[0], watch, kKeyringWaitMs + 1000);
    } catch (const Cancelled& c) {
        keyring_left_running = true;
        // The thread still runs on what the process holds: it must end without unwinding.
        throw Cancelled(c.SignalNumber(), true);
    }
    if (!answered) {
        // Left to end on its own; deleting a running thread is fatal.
        keyring_left_running = true;
        PasswordStore::Lookup lookup;
        lookup.error =
            u"The desktop keyring did not answer within %1 seconds."_qs.arg(kKeyringWaitMs / 1000);
        return lookup;
    }
    thread->wait();
    delete thread;
    std::lock_guard lock(answer->mutex);
    return std::move(answer->lookup);
}

// The variable's value, then wiped where it stands, so that it is in no copy of the environment
// (a core file, /proc/PID/environ) from here on.
QString TakeEnvironment(const QString& name) {
    const QByteArray key = name.toLocal8Bit();
    char* value = std::getenv(key.constData());
    if (!value) return {};
    const QString password = QString::fromLocal8Bit(value);
    std::memset(value, 0, std::strlen(value));
    ::unsetenv(key.constData());
    return password;
}

}  // namespace

bool KeyringLeftRunning() {
    return keyring_left_running.load();
}

QString FindPassword(const QString& connection, const QStringList& bound_to, const QString& env_var,
                     bool stdin_is_statement, const SignalWatch& watch) {
    QStringList looked;
    if (!env_var.isEmpty()) {
        if (qEnvironmentVariableIsSet(env_var.toLocal8Bit().constData()))
            return TakeEnvironment(env_var);
        looked << u"the environment variable %1 is not set"_qs.arg(env_var);
    }
    const PasswordStore::Lookup found = ReadKeyring(connection, bound_to, watch);
    switch (found.status) {
        case PasswordStore::Status::Found:
            return found.password;
        case PasswordStore::Status::NotFound:
            looked << u"the desktop keyring has no entry for it"_qs;
            break;
        case PasswordStore::Status::OtherServer:
            looked << u"the desktop keyring's entry for it was kept for another server, port, "
                      "database or user"_qs;
            break;
        case PasswordStore::Status::Unavailable:
            looked << u"no desktop keyring could be asked (%1)"_qs.arg(found.error);
            break;
    }
    if (!stdin_is_statement && ::isatty(STDIN_FILENO)) return Prompt(connection, watch);
    looked << (stdin_is_statement ? u"standard input carries the statement"_qs
                                  : u"standard input is not a terminal to ask on"_qs);
    throw Error(
        u"The connection \"%1\" needs a password, and none was found: %2. Name an "
        "environment variable that holds it with --password-env VAR, or keep it in the "
        "keyring from the window."_qs.arg(connection, looked.join(u"; "_qs))
            .toStdString());
}

}  // namespace qs::cli
