// SPDX-License-Identifier: Apache-2.0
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
    // The driver kind is stored as an int and cast back in names().
    void names_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        const auto row = [](const char* name, DriverKind kind, const QString& sql,
                            const QStringList& names) {
            QTest::newRow(name) << static_cast<int>(kind) << sql << names;
        };
        // A repeated name is listed once, in order of first appearance.
        row("plain", DriverKind::Sqlite, u"SELECT * FROM t WHERE a = :a AND b > :b_2 OR a = :a"_qs,
            {u"a"_qs, u"b_2"_qs});
        // Names inside string literals, including one with a doubled quote, are not placeholders.
        row("in literals", DriverKind::Sqlite, u"SELECT ':x', 'it''s :y', :z"_qs, {u"z"_qs});
        row("in quoted names", DriverKind::Firebird,
            uR"(SELECT "a:b", "q"":c" FROM t WHERE x = :d)"_qs, {u"d"_qs});
        row("in comments", DriverKind::Postgres,
            u"SELECT 1 -- :a\n/* :b /* :c */ :d */ WHERE x = :e"_qs, {u"e"_qs});
        // The :: of a cast is no placeholder, but :a before it still is.
        row("casts", DriverKind::Postgres, u"SELECT :a::int, x::text, '1'::date"_qs, {u"a"_qs});
        row("dollar quotes", DriverKind::Postgres, u"SELECT $$ :a $$, $t$ :b $t$, :c"_qs,
            {u"c"_qs});
        row("E strings", DriverKind::Postgres, uR"(SELECT E'\' :a', :b)"_qs, {u"b"_qs});
        row("times in text", DriverKind::Sqlite, u"SELECT '10:30', :at"_qs, {u"at"_qs});
        // A colon followed by a digit starts no name, so only :n counts.
        row("digits are no name", DriverKind::Postgres, u"SELECT a[1:2], :n"_qs, {u"n"_qs});
        row("brackets on ODBC", DriverKind::Odbc, u"SELECT [a:b] FROM t WHERE x = :c"_qs,
            {u"c"_qs});
        // On SQLite, both brackets and backquotes quote names, hiding the colons inside them.
        row("brackets on SQLite", DriverKind::Sqlite, u"SELECT [a:b], `c:d` FROM t WHERE x = :e"_qs,
            {u"e"_qs});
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
        // :a appears three times outside quotes and comments, and :b appears once.
        const QString sql = u"SELECT ':a' -- :a\nFROM t WHERE x = :a AND y = :b OR z = :a"_qs;
        // SQLite gets one ? and one value per use, so three. The line comment gives way to a
        // single space, leaving two spaces before the newline.
        QTest::newRow("SQLite") << static_cast<int>(DriverKind::Sqlite)
                                << u"SELECT ':a'  \nFROM t WHERE x = ? AND y = ? OR z = ?"_qs << 3;
        // PostgreSQL numbers by name, so all three uses of :a share $1 and two values are sent.
        // The Int parameter is wrapped in a bigint cast, and the untyped one is left bare.
        QTest::newRow("PostgreSQL")
            << static_cast<int>(DriverKind::Postgres)
            << u"SELECT ':a'  \nFROM t WHERE x = CAST($1 AS bigint) AND y = $2 OR z = CAST($1 AS bigint)"_qs
            << 2;
        // Firebird gets one ? per use, three values, each with a cast. Here the untyped abc is
        // cast as VARCHAR(3).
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
        // a is bound as Int with the text 12, and b as Untyped with the text abc.
        const qs::BoundStatement b = qs::BindStatement(
            sql, static_cast<DriverKind>(kind),
            {{u"a"_qs, u"12"_qs, ParamType::Int}, {u"b"_qs, u"abc"_qs, ParamType::Untyped}});
        QCOMPARE(b.sql, bound);
        QCOMPARE(b.values.size(), values);
    }

    // The client libraries' own binding: each placeholder becomes $n (PostgreSQL, one number per
    // name in order of first use) or "?" (SQLite, one per placeholder), and not one other
    // character of the text changes.
    void numbered_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QStringList>("order");
        const auto row = [](const char* name, DriverKind kind, const QString& sql,
                            const QString& sent, const QStringList& order) {
            QTest::newRow(name) << static_cast<int>(kind) << sql << sent << order;
        };
        // A question mark inside a dollar quote is left alone.
        row("question mark in dollar quotes", DriverKind::Postgres,
            u"SELECT $$what?$$ AS a, :v AS b"_qs, u"SELECT $$what?$$ AS a, $1 AS b"_qs, {u"v"_qs});
        // The jsonb ? and ?| operators pass through untouched, and :key used twice shares $1.
        row("jsonb operators", DriverKind::Postgres,
            uR"(SELECT '{"k":1}'::jsonb ? :key, '{}'::jsonb ?| ARRAY[:key, :k2])"_qs,
            uR"(SELECT '{"k":1}'::jsonb ? $1, '{}'::jsonb ?| ARRAY[$1, $2])"_qs,
            {u"key"_qs, u"k2"_qs});
        row("comments, E strings and quoted names kept", DriverKind::Postgres,
            uR"(SELECT :a -- :a ?
/* :b ? */ , E'\' :a ?', "x:y?", $t$ $1 ? $t$, :b, :a)"_qs,
            uR"(SELECT $1 -- :a ?
/* :b ? */ , E'\' :a ?', "x:y?", $t$ $1 ? $t$, $2, $1)"_qs,
            {u"a"_qs, u"b"_qs});
        row("no placeholders", DriverKind::Postgres, u"SELECT '?' -- :x"_qs, u"SELECT '?' -- :x"_qs,
            {});
        // On SQLite, each placeholder use becomes its own ?, so k2 is listed twice. Brackets,
        // strings, quoted names, a$b and comments keep their question marks, colons and at-signs.
        row("SQLite", DriverKind::Sqlite,
            u"SELECT [a?:b], 'c?', \"d?\", a$b, :k2 -- ? :v\n/* @x */, :v, :k2"_qs,
            u"SELECT [a?:b], 'c?', \"d?\", a$b, ? -- ? :v\n/* @x */, ?, ?"_qs,
            {u"k2"_qs, u"v"_qs, u"k2"_qs});
    }
    void numbered() {
        QFETCH(int, kind);
        QFETCH(QString, sql);
        QFETCH(QString, sent);
        QFETCH(QStringList, order);
        std::vector<qs::StatementParam> params;
        // The list covers every name used in the rows, in an order no row uses, so the resulting
        // order can only come from the text.
        for (const char* name : {"k2", "b", "key", "v", "a"})
            params.push_back({QString::fromLatin1(name), u"1"_qs, ParamType::Untyped});
        const qs::NativeStatement s =
            qs::NumberedStatement(sql, static_cast<DriverKind>(kind), params);
        QCOMPARE(s.sql, sent);
        QStringList names;
        // s.params holds pointers to the parameters. They are read here while the params vector
        // they were given from is still alive.
        for (const qs::StatementParam* p : s.params) names << p->name;
        QCOMPARE(names, order);
    }

    // SQLite's own markers would share numbers with the placeholders: refused, with the marker.
    void sqliteMarkers_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("marker");
        QTest::newRow("question mark first") << u"SELECT ?, :a"_qs << u"\"?\""_qs;
        QTest::newRow("numbered") << u"SELECT :a, ?2"_qs << u"\"?2\""_qs;
        QTest::newRow("at") << u"SELECT :a WHERE x = @x"_qs << u"\"@x\""_qs;
        QTest::newRow("dollar") << u"SELECT :a, $x"_qs << u"\"$x\""_qs;
    }
    void sqliteMarkers() {
        QFETCH(QString, sql);
        QFETCH(QString, marker);
        try {
            // The call must throw qs::Error, and its message names the marker inside double
            // quotes.
            qs::NumberedStatement(sql, DriverKind::Sqlite,
                                  {{u"a"_qs, u"1"_qs, ParamType::Untyped}});
            QFAIL("no error");
        } catch (const qs::Error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(u"parameter marker "_qs + marker),
                     e.what());
        }
    }

    // The protocol's limit is said with the numbers, before anything is sent.
    void parameterLimit() {
        // PostgreSQL's limit is exactly 65535. SQLite's is only checked to be at least 30000.
        QCOMPARE(qs::MaxParams(DriverKind::Postgres), 65535);
        QVERIFY(qs::MaxParams(DriverKind::Sqlite) >= 30000);
        // A name used twice is one PostgreSQL parameter.
        QString sql = u"SELECT :p0"_qs;
        // The loop adds :p0 through :p65534, and :p0 is already present, so there are 65535
        // distinct names. That is the limit, and the check passes.
        for (int i = 0; i < 65535; ++i) sql += u", :p%1"_qs.arg(i);
        qs::CheckParamCount(sql, DriverKind::Postgres, u"Statement 1"_qs);
        // This is the 65536th distinct name, one over the limit.
        sql += u", :one_more"_qs;
        try {
            qs::CheckParamCount(sql, DriverKind::Postgres, u"Statement 1"_qs);
            QFAIL("no error");
        } catch (const qs::Error& e) {
            // The message gives the statement's label, the count and the limit.
            QCOMPARE(QString::fromUtf8(e.what()),
                     u"Statement 1 uses 65536 parameters; the database takes at most 65535 in "
                     "one statement."_qs);
        }
    }

    void unchangedWithoutPlaceholders() {
        const QString sql = u"SELECT 1 -- :not_one\n"_qs;
        // With no placeholders the text comes back as given, its comment included, and no value is
        // bound.
        const qs::BoundStatement b = qs::BindStatement(sql, DriverKind::Sqlite, {});
        QCOMPARE(b.sql, sql);
        QVERIFY(b.values.isEmpty());
    }

    void failures_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // The parameter list holds only c, so :a has no value.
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
            // c is the only parameter with a value. Each row fails for the reason its message
            // names.
            qs::BindStatement(sql, DriverKind::Sqlite, {{u"c"_qs, u"1"_qs, ParamType::Untyped}});
            QFAIL("no error");
        } catch (const qs::Error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
    }
};

QS_REGISTER_TEST(StatementParamsTest);

#include "statement_params_test.moc"
