#include "keyring/password_store.h"

#include <QElapsedTimer>
#include <QTest>

#include "export/types.h"
#include "tests/support/test_main.h"

using qs::PasswordStore;
using Status = PasswordStore::Status;

// Against the Secret Service of a private GNOME keyring daemon (tests/keyring/with_keyring.sh).
class PasswordStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void roundTrip_data();
    void roundTrip();
    void entriesAreKeptPerConnection();
    void missingEntry();
    void removeEntry();
};

void PasswordStoreTest::roundTrip_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << u"s3cret"_qs;
    QTest::newRow("replaced by a second write") << u"second"_qs;
    QTest::newRow("non-ASCII and spaces") << u"pässwörd mit Leerzeichen ไทย 🔑"_qs;
    QTest::newRow("quotes and separators") << u"a'b\"c;d=e\\f"_qs;
}

void PasswordStoreTest::roundTrip() {
    QFETCH(QString, password);
    const PasswordStore store;
    store.Write(u"Payroll"_qs, password);
    const PasswordStore::Lookup got = store.Read(u"Payroll"_qs);
    QCOMPARE(got.status, Status::Found);
    QCOMPARE(got.password, password);
}

void PasswordStoreTest::entriesAreKeptPerConnection() {
    const PasswordStore store;
    store.Write(u"First"_qs, u"one"_qs);
    store.Write(u"Second"_qs, u"two"_qs);
    QCOMPARE(store.Read(u"First"_qs).password, u"one"_qs);
    QCOMPARE(store.Read(u"Second"_qs).password, u"two"_qs);
    // The key is the section's spelling: another spelling is another entry.
    QCOMPARE(store.Read(u"first"_qs).status, Status::NotFound);
}

void PasswordStoreTest::missingEntry() {
    const PasswordStore::Lookup got = PasswordStore().Read(u"Never stored"_qs);
    QCOMPARE(got.status, Status::NotFound);
    QVERIFY(got.password.isEmpty());
}

void PasswordStoreTest::removeEntry() {
    const PasswordStore store;
    store.Write(u"Gone"_qs, u"x"_qs);
    store.Remove(u"Gone"_qs);
    QCOMPARE(store.Read(u"Gone"_qs).status, Status::NotFound);
    store.Remove(u"Gone"_qs);  // removing what is not there is no error
}

QS_REGISTER_TEST(PasswordStoreTest);

// Without a session bus there is no keyring: the store says so, with a reason, and does not hang.
class NoKeyringTest : public QObject {
    Q_OBJECT
  private slots:
    void unavailableWithReason() {
        QElapsedTimer timer;
        timer.start();
        const PasswordStore::Lookup got = PasswordStore(5000).Read(u"Payroll"_qs);
        QCOMPARE(got.status, Status::Unavailable);
        QVERIFY(!got.error.isEmpty());
        QVERIFY(got.password.isEmpty());
        QVERIFY_THROWS_EXCEPTION(qs::Error, PasswordStore(5000).Write(u"Payroll"_qs, u"x"_qs));
        QVERIFY2(timer.elapsed() < 11000, "the store waited past its timeout");
    }
};

QS_REGISTER_TEST(NoKeyringTest);

#include "password_store_test.moc"
