// SPDX-License-Identifier: Apache-2.0
// Passwords kept out of the shared definitions file: a PostgreSQL definition without "Password"
// is asked for at Connect, "Remember" keeps the answer in the keyring (a private GNOME keyring,
// tests/keyring/with_keyring.sh), a stored password connects without a question, and one the
// server refuses is asked for again. The question itself is the real dialog, masked.
#include <QCheckBox>
#include <QLineEdit>

#include "db/credentials.h"
#include "keyring/password_store.h"
#include "tests/app/window_fixture.h"
#include "tests/support/test_main.h"
#include "widgets/password_dialog.h"

using qs::test::Window;

class PasswordWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void dialogMasksAndOffersTheKeyring();
    void askedRememberedThenUsedWithoutAsking();
    void refusedStoredPasswordIsAskedAgain();
    void passwordKeptForAnotherServerIsAskedFor();
    void cancelledQuestionConnectsNothing();

  private:
    QTemporaryDir dir_;
    QString defs_;
    QString password_;
    QStringList bound_to_;  // what the definition's password is for
    const QString name_ = u"PostgreSQL kept"_qs;
};

void PasswordWindowTest::initTestCase() {
    QStringList pg = qs::test::ServerDefinition(u"PG"_qs);
    if (pg.isEmpty()) QSKIP("no PostgreSQL test server configured");
    if (!qs::PasswordStore::Supported()) QSKIP("built without keyring support");
    password_ = qs::ParamValue(pg, u"Password"_qs);
    pg.removeIf([](const QString& e) { return e.startsWith(u"Password="_qs); });
    bound_to_ = qs::PasswordTarget(pg);
    defs_ = qs::test::WriteFile(dir_.filePath(u"FDConnectionDefs.ini"_qs),
                                qs::test::Section(name_, pg));
}

void PasswordWindowTest::dialogMasksAndOffersTheKeyring() {
    qs::PasswordDialog dialog(nullptr, name_, u"querysheet"_qs, u"The server refused it."_qs, true);
    auto* field = dialog.findChild<QLineEdit*>(u"Password"_qs);
    auto* remember = dialog.findChild<QCheckBox*>(u"Remember"_qs);
    QVERIFY(field && remember);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QTest::keyClicks(field, u"typed"_qs);
    remember->setChecked(true);
    QCOMPARE(dialog.Password(), u"typed"_qs);
    QVERIFY(dialog.Remember());
    // Without a keyring the choice cannot be made.
    qs::PasswordDialog no_keyring(nullptr, name_, QString(), QString(), false);
    auto* off = no_keyring.findChild<QCheckBox*>(u"Remember"_qs);
    off->setChecked(true);
    QVERIFY(!no_keyring.Remember());
}

void PasswordWindowTest::askedRememberedThenUsedWithoutAsking() {
    const qs::PasswordStore store;
    store.Remove(name_);
    {
        Window w(defs_);
        w.dialogs->passwords = {qs::PasswordAnswer{password_, true}};
        w.ConnectTo(name_);
        QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
        QCOMPARE(w.dialogs->password_reasons, QStringList{QString()});
        QVERIFY(w.window->DbConnection().Connected());
    }
    const qs::PasswordStore::Lookup kept = store.Read(name_, bound_to_);
    QCOMPARE(kept.status, qs::PasswordStore::Status::Found);
    QCOMPARE(kept.password, password_);
    Window w(defs_);
    w.ConnectTo(name_);
    QVERIFY(w.dialogs->password_reasons.isEmpty());
    QVERIFY(w.window->DbConnection().Connected());
    w.Execute(u"SELECT 7 AS seven"_qs);
    QCOMPARE(w.Result().Value(0, 0).toInt(), 7);
}

void PasswordWindowTest::refusedStoredPasswordIsAskedAgain() {
    const qs::PasswordStore store;
    store.Write(name_, bound_to_, u"not-the-password"_qs);
    Window w(defs_);
    // Typed right the second time, not remembered: the wrong one stays in the keyring.
    w.dialogs->passwords = {qs::PasswordAnswer{u"still-wrong"_qs, false},
                            qs::PasswordAnswer{password_, false}};
    w.ConnectTo(name_);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    QCOMPARE(w.dialogs->password_reasons.size(), 2);
    QVERIFY2(w.dialogs->password_reasons[0].startsWith(
                 u"The server refused the password kept in the keyring: "_qs),
             qPrintable(w.dialogs->password_reasons[0]));
    QVERIFY2(w.dialogs->password_reasons[1].startsWith(u"The server refused the password: "_qs),
             qPrintable(w.dialogs->password_reasons[1]));
    QVERIFY(w.window->DbConnection().Connected());
    QCOMPARE(store.Read(name_, bound_to_).password, u"not-the-password"_qs);
    store.Remove(name_);
}

// The right password, kept for the same connection name on another server: another definitions
// file could point the name anywhere, so it is not sent; the operator is asked, and what they
// remember is kept for this server.
void PasswordWindowTest::passwordKeptForAnotherServerIsAskedFor() {
    const qs::PasswordStore store;
    QStringList elsewhere = bound_to_;
    for (QString& entry : elsewhere)
        if (entry.startsWith(u"Server="_qs)) entry = u"Server=elsewhere.invalid"_qs;
    QVERIFY(elsewhere != bound_to_);
    store.Write(name_, elsewhere, password_);
    Window w(defs_);
    w.dialogs->passwords = {qs::PasswordAnswer{password_, true}};
    w.ConnectTo(name_);
    QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join(u'\n')));
    QCOMPARE(w.dialogs->password_reasons,
             QStringList{u"The password in the keyring was kept for another server, port, "
                         "database or user."_qs});
    QVERIFY(w.window->DbConnection().Connected());
    QCOMPARE(store.Read(name_, bound_to_).password, password_);
    QCOMPARE(store.Read(name_, elsewhere).status, qs::PasswordStore::Status::OtherServer);
    store.Remove(name_);
}

void PasswordWindowTest::cancelledQuestionConnectsNothing() {
    qs::PasswordStore().Remove(name_);
    Window w(defs_);
    w.ConnectTo(name_);  // no answer: the operator cancels
    QCOMPARE(w.dialogs->password_reasons.size(), 1);
    QVERIFY(w.dialogs->errors.isEmpty());
    QVERIFY(!w.window->DbConnection().Connected());
    QCOMPARE(w.ConnectButton()->text(), u"DisConnect"_qs);
    // Nothing of a password is left in the connection's settings.
    for (const QString& p : w.window->DbConnection().Params())
        QVERIFY2(!p.startsWith(u"Password"_qs, Qt::CaseInsensitive), qPrintable(p));
}

QS_REGISTER_TEST(PasswordWindowTest);
#include "password_window_test.moc"
