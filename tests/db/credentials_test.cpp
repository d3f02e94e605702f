// SPDX-License-Identifier: Apache-2.0
#include "db/credentials.h"

#include <QTest>

#include "tests/support/test_main.h"

// Each test feeds connection parameters as "Key=Value" strings to the credential helpers and
// checks their results.
class CredentialsTest : public QObject {
    Q_OBJECT
  private slots:
    // Going by these rows, a prompt is expected only when a server driver (FB, PG or MSSQL) has a
    // user name and the list has neither a Password entry nor OSAuthent=Yes.
    void needsPassword_data() {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<bool>("needs");
        QTest::newRow("Firebird user without password")
            << QStringList{"DriverID=FB", "Database=/d.fdb", "User_Name=SYSDBA"} << true;
        // Keys and the driver value are compared without regard to case, so "driverid=pg" counts
        // the same as DriverID=PG.
        QTest::newRow("PostgreSQL, keys in any case")
            << QStringList{"driverid=pg", "Server=h", "user_name=ann"} << true;
        QTest::newRow("SQL Server") << QStringList{"DriverID=MSSQL", "User_Name=sa"} << true;
        QTest::newRow("password in the file")
            << QStringList{"DriverID=FB", "User_Name=SYSDBA", "Password=x"} << false;
        // A Password entry with an empty value still counts as given, so no prompt is expected.
        QTest::newRow("an empty password is the file's answer")
            << QStringList{"DriverID=PG", "User_Name=ann", "Password="} << false;
        QTest::newRow("operating-system authentication")
            << QStringList{"DriverID=MSSQL", "User_Name=sa", "OSAuthent=Yes"} << false;
        QTest::newRow("no user name") << QStringList{"DriverID=PG", "Server=h"} << false;
        // A file driver needs no password even when a user name is present.
        QTest::newRow("SQLite file")
            << QStringList{"DriverID=SQLite", "Database=/a.db", "User_Name=x"} << false;
        QTest::newRow("Access file") << QStringList{"DriverID=MSAcc", "User_Name=Admin"} << false;
        QTest::newRow("no driver") << QStringList{"User_Name=x"} << false;
    }
    void needsPassword() {
        QFETCH(QStringList, params);
        QFETCH(bool, needs);
        QCOMPARE(qs::NeedsPassword(params), needs);
    }

    // What a kept password is bound to: every entry that decides where the connection goes
    // counts, nothing else does.
    void passwordTarget_data() {
        QTest::addColumn<QStringList>("a");
        QTest::addColumn<QStringList>("b");
        QTest::addColumn<bool>("same");
        const QStringList pg{"DriverID=PG", "Server=db1", "Port=5432", "Database=pay",
                             "User_Name=ann"};
        // The lambda takes the list by value and appends one entry to its copy, so fb and ms stay
        // unchanged for the later rows.
        auto with = [](QStringList params, const QString& entry) {
            params << entry;
            return params;
        };
        // This row gathers what the target must ignore: the password, RoleName, LoginTimeout, the
        // case of keys and the order of entries.
        QTest::newRow("password, role, timeout, keys' case and order")
            << pg << QStringList{"user_name=ann", "Password=x",  "DATABASE=pay", "Server=db1",
                                 "Port=5432",     "driverid=pg", "RoleName=r",   "LoginTimeout=5"}
            << true;
        QTest::newRow("another server") << pg
                                        << QStringList{"DriverID=PG", "Server=evil", "Port=5432",
                                                       "Database=pay", "User_Name=ann"}
                                        << false;
        // Leaving Port out differs from Port=5432, so dropping an entry changes the target.
        QTest::newRow("another port")
            << pg << QStringList{"DriverID=PG", "Server=db1", "Database=pay", "User_Name=ann"}
            << false;
        QTest::newRow("another database")
            << pg
            << QStringList{"DriverID=PG", "Server=db1", "Port=5432", "Database=x", "User_Name=ann"}
            << false;
        QTest::newRow("another user") << pg
                                      << QStringList{"DriverID=PG", "Server=db1", "Port=5432",
                                                     "Database=pay", "User_Name=bob"}
                                      << false;
        QTest::newRow("another driver") << pg
                                        << QStringList{"DriverID=FB", "Server=db1", "Port=5432",
                                                       "Database=pay", "User_Name=ann"}
                                        << false;
        const QStringList fb{"DriverID=FB", "Server=db1", "Database=/d.fdb", "User_Name=SYSDBA"};
        // Protocol=Local must count, because it changes where a Firebird connection goes even with
        // the same Server entry.
        QTest::newRow("Firebird, local instead of the server")
            << fb << with(fb, u"Protocol=Local"_qs) << false;
        const QStringList ms{"DriverID=MSSQL", "Server=db1", "User_Name=sa"};
        // The value of ODBCAdvanced holds its own "Server=evil", so the raw attribute string must
        // be part of the target.
        QTest::newRow("ODBC, a raw attribute naming another server")
            << ms << with(ms, u"ODBCAdvanced=Server=evil"_qs) << false;
        QTest::newRow("ODBC, another driver") << ms << with(ms, u"ODBCDriver=Other"_qs) << false;
        QTest::newRow("ODBC, the password") << ms << with(ms, u"Password=x"_qs) << true;
    }
    void passwordTarget() {
        QFETCH(QStringList, a);
        QFETCH(QStringList, b);
        QFETCH(bool, same);
        // Beyond equality, no entry of the target may start with "password" in any case; a failing
        // entry is printed by QVERIFY2.
        QCOMPARE(qs::PasswordTarget(a) == qs::PasswordTarget(b), same);
        for (const QString& entry : qs::PasswordTarget(b))
            QVERIFY2(!entry.startsWith(u"password"_qs, Qt::CaseInsensitive), qPrintable(entry));
    }

    // WithPassword removes every existing password entry whatever its key case, even the empty
    // "PASSWORD=", and appends one "Password=" entry last. The password is written as given:
    // "p=w;d" becomes "Password=p=w;d", with its '=' and ';' unescaped.
    void passwordGoesLastAndOnce() {
        const QStringList params{"DriverID=PG", "PASSWORD=", "User_Name=ann", "Database=d"};
        QCOMPARE(qs::WithPassword(params, u"p=w;d"_qs),
                 (QStringList{"DriverID=PG", "User_Name=ann", "Database=d", "Password=p=w;d"}));
    }
};

QS_REGISTER_TEST(CredentialsTest);

#include "credentials_test.moc"
