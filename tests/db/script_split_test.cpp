// SPDX-License-Identifier: Apache-2.0
#include "db/script_split.h"

#include <QTest>

#include "tests/support/test_main.h"

using qs::DriverKind;

// Scripts cut as each database's own client cuts them; the servers' answers to whole scripts are
// in tests/app (script_window_test.cpp).
class ScriptSplitTest : public QObject {
    Q_OBJECT
  private:
    // Both columns are declared by every _data slot before it adds rows.
    static void Columns() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
    }
    // client_commands is false by default. Only setTerm expects the split to report client-side
    // commands.
    static void Check(DriverKind kind, bool client_commands = false) {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        const qs::SplitScript split = qs::SplitStatements(script, kind);
        // The statements are copied into a QStringList, so QCOMPARE can show the whole list on
        // mismatch.
        QCOMPARE(QStringList(split.statements.begin(), split.statements.end()), statements);
        // Comparing the flag too means a dialect that wrongly detects client commands fails even
        // when its cuts are right.
        QCOMPARE(split.client_commands, client_commands);
    }
    // What every dialect cuts alike.
    static void Common() {
        QTest::newRow("one") << u"SELECT 1"_qs << QStringList{u"SELECT 1"_qs};
        QTest::newRow("two, trailing ;") << u"SELECT 1 AS a; SELECT 2 AS b;\n"_qs
                                         << QStringList{u"SELECT 1 AS a"_qs, u"SELECT 2 AS b"_qs};
        // Runs of semicolons and blank pieces yield no statement, and each kept statement is
        // trimmed.
        QTest::newRow("empty statements")
            << u";; SELECT 1 ;\n ; \n"_qs << QStringList{u"SELECT 1"_qs};
        QTest::newRow("nothing") << u"  \n "_qs << QStringList{};
        // A doubled quote stays inside the literal, so neither semicolon in it ends the statement.
        QTest::newRow("string") << u"SELECT 'a;b''c;'; SELECT 2"_qs
                                << QStringList{u"SELECT 'a;b''c;'"_qs, u"SELECT 2"_qs};
        QTest::newRow("quoted name") << u"SELECT 1 AS \"x;\"\"y\"; SELECT 2"_qs
                                     << QStringList{u"SELECT 1 AS \"x;\"\"y\""_qs, u"SELECT 2"_qs};
        // A comment inside a statement stays in its text, while the semicolon on the next line
        // still ends it.
        QTest::newRow("line comment") << u"SELECT 1 -- not; here\n; SELECT 2"_qs
                                      << QStringList{u"SELECT 1 -- not; here"_qs, u"SELECT 2"_qs};
        QTest::newRow("block comment") << u"SELECT /* ; */ 1; /* only a comment; */ ;SELECT 2"_qs
                                       << QStringList{u"SELECT /* ; */ 1"_qs, u"SELECT 2"_qs};
        // Comments before the first statement and after the last one are dropped along with the
        // surrounding whitespace.
        QTest::newRow("leading comments dropped")
            << u"-- first\n/* x */ SELECT 1; -- done"_qs << QStringList{u"SELECT 1"_qs};
        // An unclosed string swallows the rest of the script into one last statement.
        QTest::newRow("open string runs to the end")
            << u"SELECT 1; SELECT 'a;b"_qs << QStringList{u"SELECT 1"_qs, u"SELECT 'a;b"_qs};
        // An unclosed comment after the last statement yields nothing.
        QTest::newRow("open comment") << u"SELECT 1; /* a; b"_qs << QStringList{u"SELECT 1"_qs};
    }

  private slots:
    void postgres_data() {
        Columns();
        Common();
        QTest::newRow("dollar body")
            << u"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql;\nSELECT f()"_qs
            << QStringList{
                   u"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql"_qs,
                   u"SELECT f()"_qs};
        // Only the same tag closes a dollar quote, so the $$ inside $fn$ is plain text.
        QTest::newRow("tagged dollar body")
            << u"SELECT $fn$ a; $$ b; $fn$; SELECT 2"_qs
            << QStringList{u"SELECT $fn$ a; $$ b; $fn$"_qs, u"SELECT 2"_qs};
        // A dollar followed by a digit is a parameter, not the start of a quote.
        QTest::newRow("$1 is no quote")
            << u"SELECT $1; SELECT $2"_qs << QStringList{u"SELECT $1"_qs, u"SELECT $2"_qs};
        // A dollar right after a name character belongs to the name and opens no quote.
        QTest::newRow("$ inside a name")
            << u"SELECT a$b$; SELECT 2"_qs << QStringList{u"SELECT a$b$"_qs, u"SELECT 2"_qs};
        QTest::newRow("nested comments")
            << u"SELECT 1 /* a /* b; */ c; */; SELECT 2"_qs
            << QStringList{u"SELECT 1 /* a /* b; */ c; */"_qs, u"SELECT 2"_qs};
        // In an E string a backslash escapes the quote, so the literal runs on past the first
        // semicolon.
        QTest::newRow("E string") << uR"(SELECT E'\';'; SELECT 2)"_qs
                                  << QStringList{uR"(SELECT E'\';')"_qs, u"SELECT 2"_qs};
        // In a plain string the backslash is literal, so the quote after it closes the string.
        QTest::newRow("backslash in a plain string")
            << uR"(SELECT 'a\'; SELECT 2)"_qs << QStringList{uR"(SELECT 'a\')"_qs, u"SELECT 2"_qs};
        // Semicolons inside parentheses do not cut the statement.
        QTest::newRow("parentheses")
            << u"CREATE RULE r AS ON INSERT TO t DO (INSERT INTO u VALUES (1); INSERT INTO u VALUES (2)); SELECT 1"_qs
            << QStringList{
                   u"CREATE RULE r AS ON INSERT TO t DO (INSERT INTO u VALUES (1); INSERT INTO u VALUES (2))"_qs,
                   u"SELECT 1"_qs};
        // Backquotes quote nothing on PostgreSQL, so the semicolon between them splits.
        QTest::newRow("backquotes are nothing")
            << u"SELECT `a;b`"_qs << QStringList{u"SELECT `a"_qs, u"b`"_qs};
    }
    void postgres() { Check(DriverKind::Postgres); }

    void sqlite_data() {
        Columns();
        Common();
        QTest::newRow("backquotes and brackets")
            << u"SELECT `a;b`, [c;d]; SELECT 2"_qs
            << QStringList{u"SELECT `a;b`, [c;d]"_qs, u"SELECT 2"_qs};
        // The BEGIN … END of a trigger body keeps its inner semicolons inside one statement.
        QTest::newRow("trigger body")
            << u"CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO u VALUES (1); DELETE FROM v; END; SELECT 1"_qs
            << QStringList{
                   u"CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO u VALUES (1); DELETE FROM v; END"_qs,
                   u"SELECT 1"_qs};
        // SQLite has no dollar quoting, so the semicolon between the dollars splits.
        QTest::newRow("dollars are nothing")
            << u"SELECT $$;$$"_qs << QStringList{u"SELECT $$"_qs, u"$$"_qs};
        QTest::newRow("comments do not nest")
            << u"SELECT 1 /* /* */; SELECT 2"_qs
            << QStringList{u"SELECT 1 /* /* */"_qs, u"SELECT 2"_qs};
    }
    void sqlite() { Check(DriverKind::Sqlite); }

    void firebird_data() {
        Columns();
        Common();
        // A q string ends only at its closing brace followed by a quote, so the lone quote and the
        // semicolon inside stay in it.
        QTest::newRow("q string") << u"SELECT q'{a;'b}' FROM rdb$database; SELECT 2"_qs
                                  << QStringList{u"SELECT q'{a;'b}' FROM rdb$database"_qs,
                                                 u"SELECT 2"_qs};
    }
    void firebird() { Check(DriverKind::Firebird); }

    // These rows skip Common because every one of them must report client commands. The SET TERM
    // lines themselves never appear among the statements.
    void setTerm_data() {
        Columns();
        QTest::newRow("procedure")
            << u"CREATE TABLE t (a INT);\nSET TERM ^ ;\nCREATE PROCEDURE p AS BEGIN INSERT INTO t VALUES (1); END^\nSET TERM ; ^\nEXECUTE PROCEDURE p;\nSELECT a FROM t;"_qs
            << QStringList{u"CREATE TABLE t (a INT)"_qs,
                           u"CREATE PROCEDURE p AS BEGIN INSERT INTO t VALUES (1); END"_qs,
                           u"EXECUTE PROCEDURE p"_qs, u"SELECT a FROM t"_qs};
        // The command is matched in any case, and the terminator may be longer than one character.
        // The next statement may follow the old terminator with no space.
        QTest::newRow("long terminator, lower case, no space")
            << u"set term !! ;EXECUTE BLOCK AS BEGIN END!!\nSELECT 1 FROM rdb$database!!"_qs
            << QStringList{u"EXECUTE BLOCK AS BEGIN END"_qs, u"SELECT 1 FROM rdb$database"_qs};
        // The new terminator inside a string does not cut the statement.
        QTest::newRow("terminator in a string")
            << u"SET TERM ^;\nSELECT '^' FROM x^"_qs << QStringList{u"SELECT '^' FROM x"_qs};
        QTest::newRow("comment before SET TERM")
            << u"/* c */ SET TERM # ;\nSELECT 1#"_qs << QStringList{u"SELECT 1"_qs};
    }
    // true: each setTerm row contains a SET TERM command, which the client handles itself.
    void setTerm() { Check(DriverKind::Firebird, true); }

    void odbc_data() {
        Columns();
        Common();
        // A doubled ]] stays inside a bracketed name, so the semicolon there does not split.
        QTest::newRow("brackets") << u"SELECT [a;]]b]; SELECT 2"_qs
                                  << QStringList{u"SELECT [a;]]b]"_qs, u"SELECT 2"_qs};
        // On ODBC, SET TERM is not recognised as a client command. It is cut at the semicolon like
        // any other text.
        QTest::newRow("SET TERM is a statement")
            << u"SET TERM ^ ;SELECT 1"_qs << QStringList{u"SET TERM ^"_qs, u"SELECT 1"_qs};
    }
    void odbc() { Check(DriverKind::Odbc); }
};

QS_REGISTER_TEST(ScriptSplitTest);

#include "script_split_test.moc"
