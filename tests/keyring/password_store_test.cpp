// SPDX-License-Identifier: Apache-2.0
#include "keyring/password_store.h"

#ifdef QS_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>

#include "export/types.h"
#include "tests/support/test_main.h"

using qs::PasswordStore;
using Status = PasswordStore::Status;

namespace {

// Tests PasswordStore against a keyring, where a password is written under a connection name
// together with a list of server settings, and Read returns it only when asked with the same name
// and an identical list, reporting Found, NotFound, OtherServer or Unavailable. PasswordStoreTest
// needs a running Secret Service, while NoKeyringTest runs without a session bus and expects
// Unavailable with an error text and no long wait. Entries stay in the keyring between test
// functions, so each function uses its own connection name, apart from Payroll, which later writes
// replace. This list holds the five settings whose indices 0 to 4 the changed column refers to.
const QStringList kPayrollServer{u"DriverID=PG"_qs, u"Server=db1"_qs, u"Port=5432"_qs,
                                 u"Database=pay"_qs, u"User_Name=ann"_qs};

#ifdef QS_HAVE_KEYCHAIN
// An entry as an older version kept it: the bare password, recording no server.
void WriteBareEntry(const QString& connection, const QString& password) {
    // Writes through QKeychain directly, under the service and key that PasswordStore uses, so the
    // entry skips PasswordStore's own format.
    QKeychain::WritePasswordJob job(QString::fromUtf16(PasswordStore::kService));
    job.setAutoDelete(false);
    // With the insecure fallback off, the write must reach the keyring itself.
    job.setInsecureFallback(false);
    job.setKey(PasswordStore::KeyFor(connection));
    job.setTextData(password);
    QEventLoop loop;
    // The job finishes asynchronously; finished is connected before start so the local loop cannot
    // miss it.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    QVERIFY(job.error() == QKeychain::NoError);
}
#endif

}  // namespace

// Against the Secret Service of a private GNOME keyring daemon (tests/keyring/with_keyring.sh).
class PasswordStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void roundTrip_data();
    void roundTrip();
    void entriesAreKeptPerConnection();
    void missingEntry();
    void removeEntry();
    void givenOnlyForWhatItWasKeptFor_data();
    void givenOnlyForWhatItWasKeptFor();
    void olderEntryWithoutServerIsNotGiven();
};

void PasswordStoreTest::roundTrip_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << u"s3cret"_qs;
    // Rows run in order against the same entry, so this row's write lands on the value left by
    // "plain".
    QTest::newRow("replaced by a second write") << u"second"_qs;
    QTest::newRow("non-ASCII and spaces") << u"pässwörd mit Leerzeichen ไทย 🔑"_qs;
    QTest::newRow("quotes and separators") << u"a'b\"c;d=e\\f"_qs;
}

void PasswordStoreTest::roundTrip() {
    QFETCH(QString, password);
    const PasswordStore store;
    store.Write(u"Payroll"_qs, kPayrollServer, password);
    const PasswordStore::Lookup got = store.Read(u"Payroll"_qs, kPayrollServer);
    QCOMPARE(got.status, Status::Found);
    QCOMPARE(got.password, password);
}

void PasswordStoreTest::entriesAreKeptPerConnection() {
    const PasswordStore store;
    store.Write(u"First"_qs, kPayrollServer, u"one"_qs);
    store.Write(u"Second"_qs, kPayrollServer, u"two"_qs);
    QCOMPARE(store.Read(u"First"_qs, kPayrollServer).password, u"one"_qs);
    QCOMPARE(store.Read(u"Second"_qs, kPayrollServer).password, u"two"_qs);
    // The key is the section's spelling: another spelling is another entry.
    QCOMPARE(store.Read(u"first"_qs, kPayrollServer).status, Status::NotFound);
}

void PasswordStoreTest::missingEntry() {
    const PasswordStore::Lookup got = PasswordStore().Read(u"Never stored"_qs, kPayrollServer);
    QCOMPARE(got.status, Status::NotFound);
    QVERIFY(got.password.isEmpty());
}

void PasswordStoreTest::removeEntry() {
    const PasswordStore store;
    store.Write(u"Gone"_qs, kPayrollServer, u"x"_qs);
    store.Remove(u"Gone"_qs);
    QCOMPARE(store.Read(u"Gone"_qs, kPayrollServer).status, Status::NotFound);
    // A second Remove of a missing entry must not throw.
    store.Remove(u"Gone"_qs);  // removing what is not there is no error
}

// A definitions file may name the same connection with another server: the password goes only
// where it was kept for, and a second write for another server takes the entry over.
void PasswordStoreTest::givenOnlyForWhatItWasKeptFor_data() {
    QTest::addColumn<int>("changed");  // the entry of kPayrollServer read otherwise, -1: none
    QTest::addColumn<QString>("value");
    // -1 asks with the list as written, which must give Found and the password back.
    QTest::newRow("the same server") << -1 << QString();
    QTest::newRow("another driver") << 0 << u"DriverID=FB"_qs;
    QTest::newRow("another server") << 1 << u"Server=db2"_qs;
    // Setting values are compared exactly, including their case.
    QTest::newRow("the server's name spelt otherwise") << 1 << u"Server=DB1"_qs;
    QTest::newRow("another port") << 2 << u"Port=5433"_qs;
    // An empty port counts as a different setting from 5432.
    QTest::newRow("no port") << 2 << u"Port="_qs;
    QTest::newRow("another database") << 3 << u"Database=hr"_qs;
    QTest::newRow("another user") << 4 << u"User_Name=bob"_qs;
}

void PasswordStoreTest::givenOnlyForWhatItWasKeptFor() {
    QFETCH(int, changed);
    QFETCH(QString, value);
    const PasswordStore store;
    store.Write(u"Payroll"_qs, kPayrollServer, u"s3cret"_qs);
    QStringList asked = kPayrollServer;
    if (changed >= 0) asked[changed] = value;
    const PasswordStore::Lookup got = store.Read(u"Payroll"_qs, asked);
    QCOMPARE(got.status, changed < 0 ? Status::Found : Status::OtherServer);
    QCOMPARE(got.password, changed < 0 ? u"s3cret"_qs : QString());
    if (changed < 0) return;
    // Writing under the changed list takes the entry over, so the original list now gets
    // OtherServer.
    store.Write(u"Payroll"_qs, asked, u"other"_qs);
    QCOMPARE(store.Read(u"Payroll"_qs, asked).password, u"other"_qs);
    QCOMPARE(store.Read(u"Payroll"_qs, kPayrollServer).status, Status::OtherServer);
}

void PasswordStoreTest::olderEntryWithoutServerIsNotGiven() {
#ifndef QS_HAVE_KEYCHAIN
    QSKIP("built without keyring support");
#else
    // The plain password and a JSON object holding only a password are both read as entries
    // without server settings.
    const QStringList bare_texts = {u"s3cret"_qs, u"{\"password\":\"s3cret\"}"_qs};
    for (const QString& text : bare_texts) {
        WriteBareEntry(u"Old"_qs, text);
        const PasswordStore::Lookup got = PasswordStore().Read(u"Old"_qs, kPayrollServer);
        QCOMPARE(got.status, Status::OtherServer);
        QVERIFY(got.password.isEmpty());
    }
    PasswordStore().Remove(u"Old"_qs);
#endif
}

QS_REGISTER_TEST(PasswordStoreTest);

// Without a session bus there is no keyring: the store says so, with a reason, and does not hang.
class NoKeyringTest : public QObject {
    Q_OBJECT
  private slots:
    void unavailableWithReason() {
        QElapsedTimer timer;
        timer.start();
        // Two stores each built with 5000 make one call apiece, so 11000 ms leaves room for both
        // to wait out their full timeout.
        const PasswordStore::Lookup got = PasswordStore(5000).Read(u"Payroll"_qs, kPayrollServer);
        QCOMPARE(got.status, Status::Unavailable);
        QVERIFY(!got.error.isEmpty());
        QVERIFY(got.password.isEmpty());
        // Write reports a missing keyring by throwing qs::Error rather than by returning a status.
        QVERIFY_THROWS_EXCEPTION(qs::Error,
                                 PasswordStore(5000).Write(u"Payroll"_qs, kPayrollServer, u"x"_qs));
        QVERIFY2(timer.elapsed() < 11000, "the store waited past its timeout");
    }
};

QS_REGISTER_TEST(NoKeyringTest);

#include "password_store_test.moc"
