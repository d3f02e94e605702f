#include "db/statement_params.h"

#include <QTest>

#include "export/types.h"
#include "tests/support/test_main.h"

using qs::DriverKind;
using qs::ParamType;

// Where the placeholders are, told as each database's parser tells them; the text the driver
// gets. The databases' own answers to these statements are in tests/cli (report_test.cpp).
class StatementParamsTest : public QObject {
    Q_OBJECT
  private slots:
    void names_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        const auto row = [](const char* name, DriverKind kind, const QString& sql,
                            const QStringList& names) {
            QTest::newRow(name) << static_cast<int>(kind) << sql << names;
        };
        row("plain", DriverKind::Sqlite, u"SELECT * FROM t WHERE a = :a AND b > :b_2 OR a = :a"_qs,
            {u"a"_qs, u"b_2"_qs});
        row("in literals", DriverKind::Sqlite, u"SELECT ':x', 'it''s :y', :z"_qs, {u"z"_qs});
        row("in quoted names", DriverKind::Firebird,
            uR"(SELECT "a:b", "q"":c" FROM t WHERE x = :d)"_qs, {u"d"_qs});
        row("in comments", DriverKind::Postgres,
            u"SELECT 1 -- :a\n/* :b /* :c */ :d */ WHERE x = :e"_qs, {u"e"_qs});
        row("casts", DriverKind::Postgres, u"SELECT :a::int, x::text, '1'::date"_qs, {u"a"_qs});
        row("dollar quotes", DriverKind::Postgres, u"SELECT $$ :a $$, $t$ :b $t$, :c"_qs,
            {u"c"_qs});
        row("E strings", DriverKind::Postgres, uR"(SELECT E'\' :a', :b)"_qs, {u"b"_qs});
        row("times in text", DriverKind::Sqlite, u"SELECT '10:30', :at"_qs, {u"at"_qs});
        row("digits are no name", DriverKind::Postgres, u"SELECT a[1:2], :n"_qs, {u"n"_qs});
        row("brackets on ODBC", DriverKind::Odbc, u"SELECT [a:b] FROM t WHERE x = :c"_qs,
            {u"c"_qs});
    }
    void names() {
        QFETCH(int, kind);
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QCOMPARE(qs::PlaceholderNames(sql, static_cast<DriverKind>(kind)), names);
    }

    void driverText_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("bound");
        QTest::addColumn<int>("values");
        const QString sql = u"SELECT ':a' -- :a\nFROM t WHERE x = :a AND y = :b OR z = :a"_qs;
        QTest::newRow("SQLite") << static_cast<int>(DriverKind::Sqlite)
                                << u"SELECT ':a'  \nFROM t WHERE x = ? AND y = ? OR z = ?"_qs << 3;
        QTest::newRow("PostgreSQL")
            << static_cast<int>(DriverKind::Postgres)
            << u"SELECT ':a'  \nFROM t WHERE x = CAST($1 AS bigint) AND y = $2 OR z = CAST($1 AS bigint)"_qs
            << 2;
        QTest::newRow("Firebird")
            << static_cast<int>(DriverKind::Firebird)
            << u"SELECT ':a'  \nFROM t WHERE x = CAST(? AS BIGINT) AND y = CAST(? AS VARCHAR(3)) "
               "OR z = CAST(? AS BIGINT)"_qs
            << 3;
    }
    void driverText() {
        QFETCH(int, kind);
        QFETCH(QString, bound);
        QFETCH(int, values);
        const QString sql = u"SELECT ':a' -- :a\nFROM t WHERE x = :a AND y = :b OR z = :a"_qs;
        const qs::BoundStatement b = qs::BindStatement(
            sql, static_cast<DriverKind>(kind),
            {{u"a"_qs, u"12"_qs, ParamType::Int}, {u"b"_qs, u"abc"_qs, ParamType::Untyped}});
        QCOMPARE(b.sql, bound);
        QCOMPARE(b.values.size(), values);
    }

    void unchangedWithoutPlaceholders() {
        const QString sql = u"SELECT 1 -- :not_one\n"_qs;
        const qs::BoundStatement b = qs::BindStatement(sql, DriverKind::Sqlite, {});
        QCOMPARE(b.sql, sql);
        QVERIFY(b.values.isEmpty());
    }

    void failures_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("no value") << u"SELECT :a"_qs << u"no value was given for it"_qs;
        QTest::newRow("open literal") << u"SELECT ':a"_qs << u"ends inside a string literal"_qs;
        QTest::newRow("open comment") << u"SELECT 1 /* x"_qs << u"ends inside a comment"_qs;
        // Qt's layer knows single quotes only and would take :b for its own placeholder.
        QTest::newRow("a name Qt would bind")
            << uR"(SELECT ":b", :c)"_qs << u"inside a quoted name or string"_qs;
    }
    void failures() {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        try {
            qs::BindStatement(sql, DriverKind::Sqlite, {{u"c"_qs, u"1"_qs, ParamType::Untyped}});
            QFAIL("no error");
        } catch (const qs::Error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
    }
};

QS_REGISTER_TEST(StatementParamsTest);

#include "statement_params_test.moc"
