#include "cli/password_source.h"

#include <termios.h>
#include <unistd.h>

#include <QStringList>
#include <cstdio>
#include <string>

#include "export/types.h"
#include "keyring/password_store.h"

namespace qs::cli {

namespace {

// Reads one line from standard input with echo off; the prompt goes to standard error.
QString Prompt(const QString& connection) {
    termios old_mode{};
    const bool restore = ::tcgetattr(STDIN_FILENO, &old_mode) == 0;
    if (restore) {
        termios quiet = old_mode;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        // Echo goes off before the prompt shows: the flush drops what was typed ahead of the
        // prompt, never what is typed in answer to it.
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::fprintf(stderr, "Password for %s: ", connection.toLocal8Bit().constData());
    std::fflush(stderr);
    std::string line;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
    if (restore) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_mode);
    if (c == EOF && line.empty()) throw Error("No password was entered.");
    const QString password = QString::fromLocal8Bit(line);
    line.assign(line.size(), '\0');
    return password;
}

}  // namespace

QString FindPassword(const QString& connection, const QStringList& bound_to, const QString& env_var,
                     bool stdin_is_statement) {
    QStringList looked;
    if (!env_var.isEmpty()) {
        if (qEnvironmentVariableIsSet(env_var.toLocal8Bit().constData()))
            return qEnvironmentVariable(env_var.toLocal8Bit().constData());
        looked << u"the environment variable %1 is not set"_qs.arg(env_var);
    }
    const PasswordStore::Lookup found = PasswordStore().Read(connection, bound_to);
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
    if (!stdin_is_statement && ::isatty(STDIN_FILENO)) return Prompt(connection);
    looked << (stdin_is_statement ? u"standard input carries the statement"_qs
                                  : u"standard input is not a terminal to ask on"_qs);
    throw Error(
        u"The connection \"%1\" needs a password, and none was found: %2. Name an "
        "environment variable that holds it with --password-env VAR, or keep it in the "
        "keyring from the window."_qs.arg(connection, looked.join(u"; "_qs))
            .toStdString());
}

}  // namespace qs::cli
