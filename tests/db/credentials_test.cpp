#include "db/credentials.h"

#include <QTest>

#include "tests/support/test_main.h"

class CredentialsTest : public QObject {
    Q_OBJECT
  private slots:
    void needsPassword_data() {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<bool>("needs");
        QTest::newRow("Firebird user without password")
            << QStringList{"DriverID=FB", "Database=/d.fdb", "User_Name=SYSDBA"} << true;
        QTest::newRow("PostgreSQL, keys in any case")
            << QStringList{"driverid=pg", "Server=h", "user_name=ann"} << true;
        QTest::newRow("SQL Server") << QStringList{"DriverID=MSSQL", "User_Name=sa"} << true;
        QTest::newRow("password in the file")
            << QStringList{"DriverID=FB", "User_Name=SYSDBA", "Password=x"} << false;
        QTest::newRow("an empty password is the file's answer")
            << QStringList{"DriverID=PG", "User_Name=ann", "Password="} << false;
        QTest::newRow("operating-system authentication")
            << QStringList{"DriverID=MSSQL", "User_Name=sa", "OSAuthent=Yes"} << false;
        QTest::newRow("no user name") << QStringList{"DriverID=PG", "Server=h"} << false;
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

    void passwordGoesLastAndOnce() {
        const QStringList params{"DriverID=PG", "PASSWORD=", "User_Name=ann", "Database=d"};
        QCOMPARE(qs::WithPassword(params, u"p=w;d"_qs),
                 (QStringList{"DriverID=PG", "User_Name=ann", "Database=d", "Password=p=w;d"}));
    }
};

QS_REGISTER_TEST(CredentialsTest);

#include "credentials_test.moc"
