// SPDX-License-Identifier: Apache-2.0
#include "keyring/password_store.h"

#include <optional>

#include "export/types.h"

#ifdef QS_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#endif

namespace qs {

// Read, Write and Remove all build their key here, so each connection name maps to one keyring
// entry.
QString PasswordStore::KeyFor(const QString& connection) {
    return u"connection/"_qs + connection;
}

#ifdef QS_HAVE_KEYCHAIN

namespace {

// Runs a started keychain job to its end or to the timeout. A job that has not answered in time
// is left to delete itself when it does: deleting it while the keyring still works on it is not
// safe.
bool Finish(QKeychain::Job* job, int timeout_ms) {
    QEventLoop loop;
    bool done = false;
    // Connected before start, so a job that finishes inside start() sets done and the loop is
    // never entered.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    // The timer quits the loop after timeout_ms, leaving done false.
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    job->start();
    // User input events are held back while waiting, so the window cannot be driven during the
    // request.
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        // Disconnecting keeps a late finished signal from reaching the lambda, whose captured loop
        // and done are gone once this returns; auto-delete then leaves the job to delete itself.
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
    }
    return done;
}

// What an entry holds: a JSON object with the password and what it is for. A text that is no
// such object is an older entry's bare password.
constexpr char16_t kFormatKey[] = u"QuerySheet password";
constexpr int kFormat = 1;

// Compact JSON holding the format marker 1, the bound_to list under "for" and the password.
QString EntryText(const QStringList& bound_to, const QString& password) {
    QJsonObject entry;
    entry.insert(QString::fromUtf16(kFormatKey), kFormat);
    entry.insert(u"for"_qs, QJsonArray::fromStringList(bound_to));
    entry.insert(u"password"_qs, password);
    return QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
}

// The password when the entry was kept for bound_to; nothing otherwise.
std::optional<QString> PasswordFor(const QString& text, const QStringList& bound_to) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject entry = doc.object();
    // Text that is not JSON, lacks the marker 1, or has a password or "for" of the wrong type
    // yields nothing, which Read reports as OtherServer.
    if (!doc.isObject() || entry.value(QString::fromUtf16(kFormatKey)).toInt() != kFormat ||
        !entry.value(u"password"_qs).isString() || !entry.value(u"for"_qs).isArray())
        return std::nullopt;
    QStringList kept_for;
    for (const QJsonValue& v : entry.value(u"for"_qs).toArray()) kept_for << v.toString();
    // Compared entry by entry in order: the same entries in another order do not match.
    if (kept_for != bound_to) return std::nullopt;
    return entry.value(u"password"_qs).toString();
}

QString NoAnswer(int timeout_ms) {
    // Whole seconds by integer division: 30000 ms reads as 30 seconds.
    return u"The desktop keyring did not answer within %1 seconds."_qs.arg(timeout_ms / 1000);
}

}  // namespace

bool PasswordStore::Supported() {
    return true;
}

PasswordStore::Lookup PasswordStore::Read(const QString& connection,
                                          const QStringList& bound_to) const {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromUtf16(kService));
    // The job is owned here and deleted after its error is read; Finish turns auto-delete on only
    // when it gives up.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(KeyFor(connection));
    Lookup lookup;
    // On timeout the status stays Unavailable and the job is left to delete itself.
    if (!Finish(job, timeout_ms_)) {
        lookup.error = NoAnswer(timeout_ms_);
        return lookup;
    }
    switch (job->error()) {
        case QKeychain::NoError:
            if (const std::optional<QString> password = PasswordFor(job->textData(), bound_to)) {
                lookup.status = Status::Found;
                lookup.password = *password;
            } else {
                lookup.status = Status::OtherServer;
            }
            break;
        case QKeychain::EntryNotFound:
            lookup.status = Status::NotFound;
            break;
        // Any other keyring error also leaves the status Unavailable, with the keyring's message.
        default:
            lookup.error = job->errorString();
            break;
    }
    delete job;
    return lookup;
}

void PasswordStore::Write(const QString& connection, const QStringList& bound_to,
                          const QString& password) const {
    auto* job = new QKeychain::WritePasswordJob(QString::fromUtf16(kService));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(KeyFor(connection));
    job->setTextData(EntryText(bound_to, password));
    if (!Finish(job, timeout_ms_)) throw Error(NoAnswer(timeout_ms_).toStdString());
    // The message is taken before the job is deleted.
    const QString failure = job->error() == QKeychain::NoError ? QString() : job->errorString();
    delete job;
    if (!failure.isEmpty())
        throw Error(u"The password could not be stored in the desktop keyring: %1"_qs.arg(failure)
                        .toStdString());
}

void PasswordStore::Remove(const QString& connection) const {
    auto* job = new QKeychain::DeletePasswordJob(QString::fromUtf16(kService));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(KeyFor(connection));
    if (!Finish(job, timeout_ms_)) throw Error(NoAnswer(timeout_ms_).toStdString());
    // An entry that is already absent counts as removed.
    const bool gone =
        job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    const QString failure = gone ? QString() : job->errorString();
    delete job;
    if (!failure.isEmpty())
        throw Error(
            u"The password could not be removed from the desktop keyring: %1"_qs.arg(failure)
                .toStdString());
}

#else  // no keyring support in this build

namespace {
const QString kNoKeyring = u"This build of QuerySheet keeps no passwords in a desktop keyring."_qs;
}

bool PasswordStore::Supported() {
    return false;
}

PasswordStore::Lookup PasswordStore::Read(const QString&, const QStringList&) const {
    // Without a keyring, Read reports Unavailable, Write throws and Remove does nothing.
    return {Status::Unavailable, {}, kNoKeyring};
}

void PasswordStore::Write(const QString&, const QStringList&, const QString&) const {
    throw Error(kNoKeyring.toStdString());
}

void PasswordStore::Remove(const QString&) const {}

#endif

}  // namespace qs
