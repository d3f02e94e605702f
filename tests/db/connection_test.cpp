// SPDX-License-Identifier: Apache-2.0
#include "db/connection.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "db/query.h"
#include "export/types.h"
#include "tests/support/databases.h"
#include "tests/support/error_of.h"
#include "tests/support/test_main.h"

using qs::Connection;

namespace {

using qs::test::ErrorOf;

}  // namespace

// Each slot drives Connection, its ODBC string builder or its driver lookup; the slots marked by
// QS_REQUIRE_SERVER use a definition from ServerDefinition.
class ConnectionTest : public QObject {
    Q_OBJECT
  private slots:
    void odbcConnectionString_data();
    void odbcConnectionString();
    void driverChoice_data();
    void driverChoice();
    void definitionErrors_data();
    void definitionErrors();
    void missingSqliteFileIsNotCreated();
    void serverErrorsComeAsTheyAre_data();
    void serverErrorsComeAsTheyAre();
    void statementConnectsAutomatically();
    void postgresWritesUseTheirOwnConnection();

  private:
    // dir_ holds the SQLite files that the tests create or expect to be absent.
    QTemporaryDir dir_;
};

void ConnectionTest::odbcConnectionString_data() {
    QTest::addColumn<QString>("driverId");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("expected");
    // The ODBC driver name comes from the Driver entry and is put in braces, Database becomes
    // DATABASE, DriverID is not written, and unknown keys such as StepAPI pass through unchanged.
    QTest::newRow("SQLite ODBC driver, extra keys passed through")
        << "MSSQL"
        << QStringList{"DriverID=MSSQL", "Driver=SQLite3", "Database=/tmp/a b.db", "StepAPI=1"}
        << "DRIVER={SQLite3};DATABASE=/tmp/a b.db;StepAPI=1;";
    // ODBCDriver also names the driver; User_Name and Password become UID and PWD, and "p;w}d"
    // holds ';' and '}', so it is braced with the '}' doubled, giving "{p;w}}d}".
    QTest::newRow("SQL Server with login")
        << "MSSQL" << QStringList{"DriverID=MSSQL", "ODBCDriver=ODBC Driver 18 for SQL Server",
                                  "Server=db1",     "Database=Payroll",
                                  "User_Name=sa",   "Password=p;w}d",
                                  "OSAuthent=No"}
        << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db1;DATABASE=Payroll;UID=sa;"
           "PWD={p;w}}d};";
    // With OSAuthent=Yes, UID and PWD are left out and Trusted_Connection=Yes is written instead.
    QTest::newRow("operating system login drops user and password")
        << "MSSQL" << QStringList{"DriverID=MSSQL", "Driver=FreeTDS", "Server=db1",
                                  "User_Name=sa",   "Password=x",     "OSAuthent=Yes"}
        << "DRIVER={FreeTDS};SERVER=db1;Trusted_Connection=Yes;";
    // For MSAcc the file goes in DBQ rather than DATABASE, and ODBCAdvanced is appended as it is,
    // after every other pair.
    QTest::newRow("Access file as DBQ, raw advanced attributes last")
        << "MSAcc"
        << QStringList{"DriverID=MSAcc", "Driver=MDBTools", "Database=/data/pay.mdb",
                       "ODBCAdvanced=ExtendedAnsiSQL=1;"}
        << "DRIVER={MDBTools};DBQ=/data/pay.mdb;ExtendedAnsiSQL=1;";
    // Values are not trimmed here: " lead" keeps its blank inside braces, and "{x}" becomes "{" +
    // "{x}}" + "}", which is "{{x}}}".
    QTest::newRow("values with blanks at the ends or braces are braced")
        << "MSSQL" << QStringList{"DriverID=MSSQL", "Driver=X", "Database= lead", "App={x}"}
        << "DRIVER={X};DATABASE={ lead};App={{x}}};";
}

void ConnectionTest::odbcConnectionString() {
    QFETCH(QString, driverId);
    QFETCH(QStringList, params);
    QFETCH(QString, expected);
    QCOMPARE(qs::BuildOdbcConnectionString(driverId, params), expected);
}

void ConnectionTest::driverChoice_data() {
    QTest::addColumn<QString>("driverId");
    QTest::addColumn<QString>("qtDriver");
    QTest::newRow("FB") << "FB"
                        << "QIBASE";
    QTest::newRow("MSSQL") << "MSSQL"
                           << "QODBC";
    QTest::newRow("MSAcc") << "MSAcc"
                           << "QODBC";
    QTest::newRow("SQLite") << "SQLite"
                            << "QSQLITE";
    QTest::newRow("PG") << "PG"
                        << "QPSQL";
    QTest::newRow("case does not matter") << "sqlite"
                                          << "QSQLITE";
    // The lookup ignores case, and an ID it does not know maps to an empty Qt driver name.
    QTest::newRow("unknown") << "Oracle"
                             << "";
}

void ConnectionTest::driverChoice() {
    QFETCH(QString, driverId);
    QFETCH(QString, qtDriver);
    QCOMPARE(QString::fromLatin1(qs::QtDriverName(qs::DriverKindOf(driverId))), qtDriver);
}

void ConnectionTest::definitionErrors_data() {
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("message");
    // An empty list and a list without DriverID give the same message.
    QTest::newRow("no entries at all")
        << QStringList{}
        << "The driver ID is not defined: the connection definition has no DriverID entry.";
    QTest::newRow("no DriverID")
        << QStringList{"Database=/tmp/x.db"}
        << "The driver ID is not defined: the connection definition has no DriverID entry.";
    QTest::newRow("unknown DriverID") << QStringList{"DriverID=Ora"}
                                      << "The driver ID \"Ora\" is not registered. Known driver "
                                         "IDs: FB, MSSQL, MSAcc, SQLite, PG.";
    QTest::newRow("SQLite without a file")
        << QStringList{"DriverID=SQLite"}
        << "The SQLite connection definition has no Database entry.";
}

void ConnectionTest::definitionErrors() {
    QFETCH(QStringList, params);
    QFETCH(QString, message);
    Connection connection;
    connection.SetParams(params);
    // ErrorOf's text for the failed connect is compared word for word, and the connection must
    // stay disconnected afterwards.
    QCOMPARE(ErrorOf([&] { connection.SetConnected(true); }), message);
    QVERIFY(!connection.Connected());
}

void ConnectionTest::missingSqliteFileIsNotCreated() {
    // No file is created at this path first; the failed connect must leave the path empty, not
    // create a database there.
    const QString path = dir_.filePath(u"missing.db"_qs);
    Connection connection;
    connection.SetParams(qs::test::SqliteDefinition(path));
    QCOMPARE(ErrorOf([&] { connection.SetConnected(true); }),
             u"Cannot open database \"%1\": the file does not exist."_qs.arg(path));
    QVERIFY(!QFileInfo::exists(path));
}

void ConnectionTest::serverErrorsComeAsTheyAre_data() {
    QTest::addColumn<QString>("driverId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Firebird") << "FB"
                              << "Your user name and password are not defined";
    QTest::newRow("PostgreSQL") << "PG"
                                << "password authentication failed";
}

void ConnectionTest::serverErrorsComeAsTheyAre() {
    QFETCH(QString, driverId);
    QFETCH(QString, expected);
    QStringList def = qs::test::ServerDefinition(driverId);
    QS_REQUIRE_SERVER(def);
    const QString wrong = u"not-the-password-0815"_qs;
    // Every Password entry is replaced, so the server refuses the login with its own message.
    for (QString& e : def)
        if (e.startsWith(u"Password="_qs)) e = u"Password="_qs + wrong;
    Connection connection;
    connection.SetParams(def);
    const QString message = ErrorOf([&] { connection.SetConnected(true); });
    QVERIFY2(message.contains(expected), qPrintable(message));
    // The wrong password must not appear in the message the server's refusal turns into.
    QVERIFY2(!message.contains(wrong), "a password reached an error message");
    QVERIFY(!connection.Connected());
}

void ConnectionTest::statementConnectsAutomatically() {
    const QString path = dir_.filePath(u"auto.db"_qs);
    {
        qs::test::Direct setup(qs::test::SqliteDefinition(path));
        QVERIFY(setup.ok());
        QCOMPARE(setup.Exec({u"CREATE TABLE t (a INTEGER)"_qs, u"INSERT INTO t VALUES (7)"_qs}),
                 QString());
    }
    Connection connection;
    connection.SetParams(qs::test::SqliteDefinition(path));
    qs::Query query(&connection);
    query.SetSqlText(u"SELECT a FROM t"_qs);
    // Open is called without SetConnected(true), so the query itself must open the connection.
    query.Open();
    QVERIFY(connection.Connected());
    QCOMPARE(query.RecordCount(), 1);
    // Closing the connection closes the result on it.
    connection.SetConnected(false);
    // After the disconnect the query is inactive and reports no rows and no columns.
    QVERIFY(!query.Active());
    QCOMPARE(query.rowCount(), 0);
    QCOMPARE(query.columnCount(), 0);
}

void ConnectionTest::postgresWritesUseTheirOwnConnection() {
    const QStringList def = qs::test::ServerDefinition(u"PG"_qs);
    QS_REQUIRE_SERVER(def);
    Connection connection;
    connection.SetParams(def);
    connection.SetConnected(true);
    QString read_name, write_name;
    {
        const QSqlDatabase write = connection.WriteDatabase();
        QVERIFY(write.isOpen());
        write_name = write.connectionName();
        read_name = connection.Database().connectionName();
    }
    // Different connection names show that writes use a second connection and not the read
    // connection.
    QVERIFY(read_name != write_name);
    connection.SetConnected(false);
    // Disconnecting must remove both names from QSqlDatabase's registry.
    QVERIFY(!QSqlDatabase::contains(write_name));
    QVERIFY(!QSqlDatabase::contains(read_name));
}

QS_REGISTER_TEST(ConnectionTest);
#include "connection_test.moc"
