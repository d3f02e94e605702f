// SPDX-License-Identifier: Apache-2.0
// querysheet-export writing reports: several statements on named sheets of one workbook, bound
// parameters, passwords from outside the definition, the workbook into a pipe, frozen title rows
// and filters. Run as scripts run it, against real SQLite files and the Firebird and PostgreSQL
// test servers; workbooks read back with openpyxl and LibreOffice.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "db/credentials.h"
#include "keyring/password_store.h"
#include "tests/cli/exporter_run.h"
#include "tests/support/backends.h"
#include "tests/support/definition_files.h"
#include "tests/support/workbooks.h"

using qs::test::Backend;
using qs::test::Direct;
using qs::test::ExporterResult;
using qs::test::RunExporter;

namespace {

QString Reader(const char* script) {
    return QStringLiteral(QS_SOURCE_DIR "/tests/readers/") + QLatin1StringView(script);
}

// Runs a reader script on workbook; its output lines.
QStringList ReadBack(const char* script, const QStringList& args) {
    QProcess p;
    p.start(u"/usr/bin/python3"_qs, QStringList{Reader(script)} + args);
    // Arguments follow the script path, so a reader sees the workbook path as its first argument,
    // then any flags.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {u"ERROR: "_qs + QString::fromUtf8(p.readAllStandardError())};
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    // Output ends with a newline, so splitting leaves one empty last entry: "a\nb\n" gives "a",
    // "b", "" and then "a", "b". Only one trailing empty entry is dropped.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

// Returns the value of the first KEY=VALUE entry whose key matches without regard to case. The
// value is everything after the first '=', so "Password=a=b" gives "a=b". With no match it returns
// an empty string.
QString Entry(const QStringList& definition, const QString& key) {
    for (const QString& e : definition)
        if (e.section(u'=', 0, 0).compare(key, Qt::CaseInsensitive) == 0) return e.section(u'=', 1);
    return {};
}

QStringList WithoutPassword(QStringList definition) {
    // Only entries that start with exactly "Password=" are dropped; this prefix test is
    // case-sensitive, unlike Entry. The list arrives by value, so the caller's list keeps its
    // password.
    definition.removeIf([](const QString& e) { return e.startsWith(u"Password="_qs); });
    return definition;
}

}  // namespace

// Each private slot is a QtTest test, and a slot ending in _data supplies the rows its namesake
// fetches. The tests share one temporary directory for definitions files and workbooks.
class ReportTest : public QObject {
    Q_OBJECT

  private:
    // Created once with the test object and removed when it is destroyed. Names such as defs.ini
    // are rewritten by each test that uses them, so every test writes its own definitions before
    // running the exporter.
    QTemporaryDir dir_;

    QString Path(const QString& name) const { return dir_.filePath(name); }
    // Writes a single section named "db", the connection name that Base passes, into defs.ini,
    // replacing the last test's file. The result is what callers pass as the definitions path.
    QString Definitions(const QStringList& definition) {
        return qs::test::WriteFile(Path(u"defs.ini"_qs), qs::test::Section(u"db"_qs, definition));
    }
    // These are the arguments every run needs. The out value "-" is how ToStandardOutput asks for
    // the workbook on standard output.
    QStringList Base(const QString& defs, const QString& out) const {
        return {u"--definitions"_qs, defs, u"--connection"_qs, u"db"_qs, u"--out"_qs, out};
    }
    // Three results: many rows, a few, one. Each test names its own table: ctest runs the
    // tests of this file side by side on the same server database.
    static QStringList Report(const QString& table) {
        // The third statement has no --sheet, so it takes the default name by place, "Sheet3".
        // With n running 1..1000, the three statements give 1000, 10 and 1 rows, 1011 in all, as
        // the summaries expect.
        return {
            u"--sheet"_qs, u"Numbers"_qs,
            u"--sql"_qs,   u"SELECT n FROM %1 ORDER BY n"_qs.arg(table),
            u"--sheet"_qs, u"Small"_qs,
            u"--sql"_qs,   u"SELECT n, n AS again FROM %1 WHERE n <= 10 ORDER BY n"_qs.arg(table),
            u"--sql"_qs,   u"SELECT n AS one FROM %1 WHERE n = 1"_qs.arg(table)};
    }
    // The table is recreated with one INTEGER column n and filled with count numbers, all through
    // the direct connection. The result is Exec's error text; callers compare it with an empty
    // QString, so empty means success.
    static QString MakeNumbers(const Backend& b, const QString& table, int count) {
        QStringList statements = b.Recreate(table, u"n INTEGER"_qs);
        statements << qs::test::FillNumbers(b, table, u"n"_qs, count);
        return b.direct->Exec(statements);
    }

  private slots:
    // Runs once before any test; if the temporary directory could not be made, no later Path would
    // be usable.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // No row gives --definitions. Each row expects exit status 2 and a piece of the message from
    // checking the arguments alone.
    void Usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QStringList base = {u"--connection"_qs, u"db"_qs, u"--out"_qs, u"x.xlsx"_qs};
        // Prepends the shared connection and output arguments to each row's own arguments.
        const auto row = [&](const char* name, const QStringList& args, const QString& message) {
            QTest::newRow(name) << (base + args) << message;
        };
        row("sheet without statement", {u"--sql"_qs, u"SELECT 1"_qs, u"--sheet"_qs, u"A"_qs},
            u"--sheet \"A\" names no statement"_qs);
        row("two sheets in a row",
            {u"--sheet"_qs, u"A"_qs, u"--sheet"_qs, u"B"_qs, u"--sql"_qs, u"SELECT 1"_qs},
            u"is followed by another --sheet"_qs);
        // 32 characters, one more than the 31 the message allows.
        row("too long", {u"--sheet"_qs, QString(32, u'x'), u"--sql"_qs, u"SELECT 1"_qs},
            u"at most 31 characters"_qs);
        row("bad character", {u"--sheet"_qs, u"a/b"_qs, u"--sql"_qs, u"SELECT 1"_qs},
            u"cannot hold any of"_qs);
        row("apostrophe", {u"--sheet"_qs, u"'a"_qs, u"--sql"_qs, u"SELECT 1"_qs}, u"apostrophe"_qs);
        // The three names differ only by case and by ß against ss, and the exporter is expected to
        // treat them as one sheet name.
        row("same without case",
            {u"--sheet"_qs, u"Straße"_qs, u"--sql"_qs, u"SELECT 1"_qs, u"--sheet"_qs, u"STRASSE"_qs,
             u"--sql"_qs, u"SELECT 2"_qs, u"--sheet"_qs, u"straße"_qs, u"--sql"_qs, u"SELECT 3"_qs},
            u"name the same sheet"_qs);
        // "sales (2)" has the form a continuation sheet of "Sales" takes, with case ignored, so
        // the later "Sales" collides with the earlier name.
        row("a continuation's name",
            {u"--sheet"_qs, u"sales (2)"_qs, u"--sql"_qs, u"SELECT 1"_qs, u"--sheet"_qs,
             u"Sales"_qs, u"--sql"_qs, u"SELECT 2"_qs},
            u"the sheets after \"Sales\" take"_qs);
        // workbook.xml holds the name as written: U+FFFE and U+FFFF would make it malformed.
        row("U+FFFE", {u"--sheet"_qs, u"a\uFFFEb"_qs, u"--sql"_qs, u"SELECT 1"_qs},
            u"characters XML allows"_qs);
        // U+FFFF is refused for the same reason as U+FFFE.
        row("U+FFFF", {u"--sheet"_qs, u"a\uFFFFb"_qs, u"--sql"_qs, u"SELECT 1"_qs},
            u"characters XML allows"_qs);
        // Lower case "history" is still refused, with the message naming the reserved "History".
        row("reserved", {u"--sheet"_qs, u"history"_qs, u"--sql"_qs, u"SELECT 1"_qs},
            u"\"History\" is a name spreadsheet programs reserve"_qs);
        // An unnamed statement fills SheetN by place: the later one's sheet, or any of a long
        // earlier one's.
        row("an unnamed statement's sheet after it",
            {u"--sheet"_qs, u"Sheet2"_qs, u"--sql"_qs, u"SELECT 1"_qs, u"--sql"_qs, u"SELECT 2"_qs},
            u"--sheet \"Sheet2\" is a name the sheets of statement 2 may take"_qs);
        // Statement 1 has no name, so it fills Sheet1 and may run on into Sheet2. "SHEET2" for
        // statement 2 collides with that, with case ignored.
        row("a long unnamed statement's continuation",
            {u"--sql"_qs, u"SELECT 1"_qs, u"--sheet"_qs, u"SHEET2"_qs, u"--sql"_qs, u"SELECT 2"_qs},
            u"is a name the sheets of statement 1 may take"_qs);
        // Each name is 27 x's plus four letters, 31 characters, so each is valid alone. A
        // continuation suffix " (2)" needs four characters, so both names cut to 27 x's plus "
        // (2)", which is 31 characters. The two cut names are then identical, and the pair is
        // refused.
        row("long names cut alike",
            {u"--sheet"_qs, QString(27, u'x') + u"abcd"_qs, u"--sql"_qs, u"SELECT 1"_qs,
             u"--sheet"_qs, QString(27, u'x') + u"abce"_qs, u"--sql"_qs, u"SELECT 2"_qs},
            u"are cut to the same name, \""_qs + QString(27, u'x') + u" (2)\""_qs);
        row("param without value", {u"--sql"_qs, u"SELECT 1"_qs, u"--param"_qs, u"a"_qs},
            u"takes NAME=VALUE"_qs);
        row("param bad name", {u"--sql"_qs, u"SELECT 1"_qs, u"--param"_qs, u"a-b=1"_qs},
            u"is not a parameter name"_qs);
        row("param twice",
            {u"--sql"_qs, u"SELECT 1"_qs, u"--param"_qs, u"a=1"_qs, u"--param"_qs, u"a=2"_qs},
            u"--param a is given twice"_qs);
        row("unknown type",
            {u"--sql"_qs, u"SELECT 1"_qs, u"--param"_qs, u"a=1"_qs, u"--param-type"_qs,
             u"a=float"_qs},
            u"is not one of int, decimal"_qs);
        row("type without param", {u"--sql"_qs, u"SELECT 1"_qs, u"--param-type"_qs, u"a=int"_qs},
            u"--param-type a has no --param"_qs);
        // Each value fails to parse as its declared type: a trailing letter, twenty digits (past
        // the 19-digit range of a signed 64-bit integer), a comma as the decimal mark, a day past
        // the month's end, and an hour past 23.
        const struct {
            const char* name;
            const char* type;
            const char* value;
        } bad_values[] = {{"bad int", "int", "12x"},
                          {"int too big", "int", "99999999999999999999"},
                          {"bad decimal", "decimal", "1,5"},
                          {"bad date", "date", "2024-02-30"},
                          {"bad timestamp", "timestamp", "2024-02-29 25:00:00"}};
        for (const auto& v : bad_values)
            row(v.name,
                {u"--sql"_qs, u"SELECT 1"_qs, u"--param"_qs,
                 u"a="_qs + QString::fromLatin1(v.value), u"--param-type"_qs,
                 u"a="_qs + QString::fromLatin1(v.type)},
                u"--param a: \""_qs + QString::fromLatin1(v.value) + u"\" is not"_qs);
        // Even this refusal must not repeat the word given as the password, as the last check in
        // Usage verifies.
        row("password on the command line",
            {u"--sql"_qs, u"SELECT 1"_qs, u"--password"_qs, u"secret"_qs},
            u"a password is never taken on the command line"_qs);
    }
    // Status 2 is the usage failure, unlike the status 1 that later tests expect for failures at
    // run time. Nothing may reach standard output.
    void Usage() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const ExporterResult r = RunExporter(args);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // The check only has force for rows whose expected message mentions a password. For the
        // other rows it passes whatever the error text holds.
        QVERIFY(!r.err.contains(u"secret"_qs) || !message.contains(u"password"_qs));
    }

    void Version() {
        const ExporterResult r = RunExporter({u"--version"_qs});
        QCOMPARE(r.status, 0);
        // Only the program name and a space are checked; the version text after them is not.
        QVERIFY2(QString::fromUtf8(r.out).startsWith(u"querysheet-export "_qs), r.out.constData());
    }

    // Three statements into one workbook: named and default sheets, a line per sheet in the
    // summary, frozen title rows and filters on every sheet.
    void SeveralSheets_data() {
        QTest::addColumn<QString>("backend");
        QTest::newRow("SQLite") << u"SQLite"_qs;
        QTest::newRow("PG") << u"PG"_qs;
    }
    // The SQLite file name is passed along with the backend chosen by the data row.
    void SeveralSheets() {
        QS_BACKEND(b, u"sheets.sqlite"_qs);
        QCOMPARE(MakeNumbers(b, u"nums"_qs, 1000), QString());
        const QString out = Path(u"report-%1.xlsx"_qs.arg(b.name));
        const ExporterResult r =
            RunExporter(Base(Definitions(b.definition), out) + Report(u"nums"_qs) +
                        QStringList{u"--freeze-header"_qs, u"--autofilter"_qs});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QStringList summary = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
        // One line of totals, then one line for each of the three sheets.
        QCOMPARE(summary.size(), 4);
        // rows=1011 is 1000 + 10 + 1. The byte count after "bytes=" is not checked here.
        QVERIFY2(summary[0].startsWith(u"rows=1011 sheets=3 bytes="_qs), qPrintable(summary[0]));
        QCOMPARE(summary.mid(1),
                 QStringList({u"sheet=\"Numbers\" rows=1000"_qs, u"sheet=\"Small\" rows=10"_qs,
                              u"sheet=\"Sheet3\" rows=1"_qs}));
        // Column titles are compared through Id for each name instead of as literals.
        const QString n = b.Id(u"n"_qs), one = b.Id(u"one"_qs);
        // Each sheet has one title row more than its data rows: 1000 + 1 = 1001, 10 + 1 = 11, 1 +
        // 1 = 2. Titles read back as strings ("s") and data as numbers ("n").
        QCOMPARE(
            ReadBack("xlsx_sheets.py", {out, u"--read-only"_qs, u"--summary"_qs}),
            QStringList({
                uR"({"sheets": ["Numbers", "Small", "Sheet3"]})"_qs,
                uR"({"sheet": "Numbers", "rows": 1001, "first": [["%1", "s"]], "last": [[1000, "n"]]})"_qs
                    .arg(n),
                uR"({"sheet": "Small", "rows": 11, "first": [["%1", "s"], ["%2", "s"]], "last": [[10, "n"], [10, "n"]]})"_qs
                    .arg(n, b.Id(u"again"_qs)),
                uR"({"sheet": "Sheet3", "rows": 2, "first": [["%1", "s"]], "last": [[1, "n"]]})"_qs
                    .arg(one),
            }));
        // A freeze at A2 keeps row 1, the titles, in view. Each filter spans the titles and all
        // data: one column to row 1001 on Numbers, two columns (A:B) to row 11 on Small.
        QCOMPARE(
            ReadBack("xlsx_layout.py", {out}),
            QStringList({
                uR"({"sheet": "Numbers", "freeze": "A2", "filter": "A1:A1001", "rows": 1001})"_qs,
                uR"({"sheet": "Small", "freeze": "A2", "filter": "A1:B11", "rows": 11})"_qs,
                uR"({"sheet": "Sheet3", "freeze": "A2", "filter": "A1:A2", "rows": 2})"_qs,
            }));
        // LibreOffice finds every sheet and its filter.
        const QStringList lo = ReadBack("libreoffice_layout.py", {out});
        // Checks the same filter ranges through a second reader, independent of openpyxl.
        QCOMPARE(lo, QStringList({u"Numbers filter=A1:A1001"_qs, u"Small filter=A1:B11"_qs,
                                  u"Sheet3 filter=A1:A2"_qs}));
    }

    // :name placeholders bound by the driver: in literals, comments and casts they stay text;
    // a value that looks like SQL stays a value; typed values compare as their types.
    void Parameters_data() {
        // Unlike SeveralSheets, this test also runs on the Firebird server.
        QTest::addColumn<QString>("backend");
        for (const char* name : {"SQLite", "FB", "PG"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void Parameters() {
        QS_BACKEND(b, u"params.sqlite"_qs);
        // Rows i = 1..9 get day i, the same day at 10:00, amount i.25 and who "pi", so each filter
        // below cuts at a known id.
        QStringList setup = b.Recreate(
            u"ledger"_qs,
            u"id INTEGER, booked DATE, at_time TIMESTAMP, amount NUMERIC(10,2), who VARCHAR(20)"_qs);
        for (int i = 1; i <= 9; ++i)
            setup << u"INSERT INTO ledger VALUES (%1, '2024-01-0%1', '2024-01-0%1 10:00:00', "
                     "%1.25, 'p%1')"_qs.arg(i);
        QCOMPARE(b.direct->Exec(setup), QString());
        const QString defs = Definitions(b.definition);
        // PostgreSQL's "::" cast must stay a cast rather than be read as a placeholder ":text".
        // Other databases get the standard CAST form, which has no colon.
        const QString cast = b.Postgres() ? u"id::text"_qs : u"CAST(id AS VARCHAR(5))"_qs;
        // The placeholder name inside the quoted literal must come back unchanged as the value of
        // lit. The ones in the line comment and the block comment must not be counted as
        // parameters.
        const QString sql =
            u"SELECT id, ':lo' AS lit, %1 AS txt -- :unused in a comment\n"
            "FROM ledger /* :neither */ WHERE id BETWEEN :lo AND :hi AND booked >= :day "
            "AND at_time < :until AND amount > :least AND who <> :who ORDER BY id"_qs.arg(cast);
        // The who value holds quotes and an OR clause. Bound as a value, it is compared as a
        // string, which no row equals.
        const QStringList params = {u"--param"_qs,      u"lo=2"_qs,
                                    u"--param"_qs,      u"hi=8"_qs,
                                    u"--param-type"_qs, u"lo=int"_qs,
                                    u"--param-type"_qs, u"hi=int"_qs,
                                    u"--param"_qs,      u"day=2024-01-03"_qs,
                                    u"--param-type"_qs, u"day=date"_qs,
                                    u"--param"_qs,      u"until=2024-01-07 10:00:00"_qs,
                                    u"--param-type"_qs, u"until=timestamp"_qs,
                                    u"--param"_qs,      u"least=4.25"_qs,
                                    u"--param-type"_qs, u"least=decimal"_qs,
                                    u"--param"_qs,      u"who=p5' OR 'x'='x"_qs};
        const QString out = Path(u"params-%1.xlsx"_qs.arg(b.name));
        ExporterResult r =
            RunExporter(Base(defs, out) + QStringList{u"--sql"_qs, sql, u"--typed"_qs} + params);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // 3..6 by the dates, above 4.25 leaves 5 and 6; the name that reads like SQL is only a
        // name, unlike every row's, so it keeps them.
        const QStringList rows = qs::test::ReadSheet(out);
        // LIT and TXT are placeholders, replaced after the list is built so that all three titles
        // go through Id.
        QCOMPARE(rows,
                 QStringList({b.Id(u"id"_qs) + u"\tLIT\tTXT"_qs, u"5\t:lo\t5"_qs, u"6\t:lo\t6"_qs})
                     .replaceInStrings(u"LIT"_qs, b.Id(u"lit"_qs))
                     .replaceInStrings(u"TXT"_qs, b.Id(u"txt"_qs)));

        // The same value, untyped, is text the database converts.
        r = RunExporter(Base(defs, out) +
                        QStringList{u"--sql"_qs,
                                    u"SELECT id FROM ledger WHERE id = :x AND who = :w"_qs,
                                    u"--param"_qs, u"x=3"_qs, u"--param"_qs, u"w=p3"_qs});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // value(1) is the first data row after the title. If the sheet has no such row it gives an
        // empty string, so the comparison fails rather than crashing.
        QCOMPARE(qs::test::ReadSheet(out).value(1), u"3"_qs);

        // Missing and unused parameters fail before anything is written.
        qs::test::WriteFile(out, "old");
        // The output already holds "old", so a failing run that wrote anything would change it, as
        // checked at the end of this test.
        r = RunExporter(Base(defs, out) +
                        QStringList{u"--sql"_qs, u"SELECT id FROM ledger WHERE id = :x"_qs});
        // A statement using a parameter that is never given fails with status 1. The next run
        // checks the opposite case, a parameter no statement uses.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"uses the parameter :x, but no --param x=VALUE"_qs),
                 qPrintable(r.err));
        r = RunExporter(Base(defs, out) + QStringList{u"--sql"_qs, u"SELECT id FROM ledger"_qs,
                                                      u"--param"_qs, u"x=1"_qs});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"--param x is given, but no statement uses :x"_qs),
                 qPrintable(r.err));
        // Neither failed run replaced or truncated the existing file.
        QFile kept(out);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
    }

    // Parameters bound by the client library's own protocol: the text reaches the database as
    // written ("?" in dollar quotes, jsonb's "?" operator, ":c" in a quoted name, comments and
    // bracketed names), and tens of thousands of parameters bind.
    void BoundByTheClientLibrary_data() {
        QTest::addColumn<QString>("backend");
        // Firebird is left out: only these two backends are exercised for binding through the
        // client library.
        for (const char* name : {"SQLite", "PG"}) QTest::newRow(name) << QString::fromLatin1(name);
    }
    void BoundByTheClientLibrary() {
        QS_BACKEND(b, u"bound.sqlite"_qs);
        const QString defs = Definitions(b.definition);
        const QString out = Path(u"bound-%1.xlsx"_qs.arg(b.name));
        // On PostgreSQL the "?" sits in dollar quotes and is also jsonb's key-exists operator. On
        // SQLite it sits in a literal and in a bracketed name, and a line comment holds ":v ?".
        // Either way the expected titles are a, b:c and has?, and the row is what?, x?, true.
        const QString sql =
            b.Postgres()
                ? uR"(SELECT $$what?$$ AS a, :v AS "b:c", ('{"k":1}'::jsonb ? :key)::text AS "has?")"_qs
                : uR"(SELECT 'what?' AS a, :v AS "b:c", [has?] FROM (SELECT :key AS [has?]) -- :v ?)"_qs;
        ExporterResult r =
            RunExporter(Base(defs, out) + QStringList{u"--sql"_qs, sql, u"--param"_qs, u"v=x?"_qs,
                                                      u"--param"_qs,
                                                      b.Postgres() ? u"key=k"_qs : u"key=true"_qs});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(qs::test::ReadSheet(out),
                 QStringList({u"a\tb:c\thas?"_qs, u"what?\tx?\ttrue"_qs}));

        // SQLite's own markers would take positions of their own: refused before connecting
        // (the file named is not there).
        if (!b.Postgres()) {
            const QString missing = qs::test::WriteFile(
                Path(u"missing.ini"_qs),
                qs::test::Section(u"db"_qs, {u"DriverID=SQLite"_qs,
                                             u"Database="_qs + Path(u"missing.sqlite"_qs)}));
            // The statement mixes "?" and "@x" with a named placeholder, and the refusal must name
            // the "?" marker.
            r = RunExporter(Base(missing, out) + QStringList{u"--sql"_qs, u"SELECT ?, @x, :v"_qs,
                                                             u"--param"_qs, u"v=1"_qs});
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(u"parameter marker \"?\""_qs), qPrintable(r.err));
        }

        // Many parameters: 30,000 on SQLite, 10,000 on PostgreSQL, in one statement.
        const int count = b.Postgres() ? 10000 : 30000;
        // One VALUES row per parameter, with parameter pI given the value I. total is 0 + 1 + … +
        // (count − 1) = count(count − 1)/2: 449985000 for 30,000 and 49995000 for 10,000.
        QStringList rows, params;
        qint64 total = 0;
        for (int i = 0; i < count; ++i) {
            rows << u"(:p%1)"_qs.arg(i);
            params << u"--param"_qs << u"p%1=%1"_qs.arg(i);
            total += i;
        }
        // SQLite names the column of a VALUES list "column1".
        const QString x = b.Postgres() ? u"x"_qs : u"column1"_qs;
        // The statement, one "(:pN)" row per parameter, is written to a file and read with
        // --sql-file.
        const QString file = qs::test::WriteFile(
            Path(u"many.sql"_qs),
            (u"SELECT count(*) AS n, sum(CAST(%1 AS INTEGER)) AS total FROM (VALUES "_qs.arg(x) +
             rows.join(u',') + (b.Postgres() ? u") v(x)"_qs : u")"_qs))
                .toUtf8());
        r = RunExporter(Base(defs, out) + QStringList{u"--sql-file"_qs, file, u"--typed"_qs} +
                        params);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Expects one result row holding the count and the sum, tab-separated.
        QCOMPARE(qs::test::ReadSheet(out).value(1), u"%1\t%2"_qs.arg(count).arg(total));
    }

    // The workbook into a pipe: standard output carries the workbook alone, the summary goes to
    // standard error, and no file is made anywhere near.
    void ToStandardOutput_data() { SeveralSheets_data(); }
    // QProcess is used directly so that standard output is read as raw bytes. A fresh, empty
    // working directory lets the test see any file the exporter leaves behind.
    void ToStandardOutput() {
        QS_BACKEND(b, u"pipe.sqlite"_qs);
        QCOMPARE(MakeNumbers(b, u"piped_nums"_qs, 1000), QString());
        QTemporaryDir work;
        QProcess p;
        p.setWorkingDirectory(work.path());
        p.setProgram(QStringLiteral(QS_EXPORTER));
        p.setArguments(Base(Definitions(b.definition), u"-"_qs) + Report(u"piped_nums"_qs) +
                       QStringList{u"--autofilter"_qs});
        p.start();
        // Allows up to ten minutes for the 1011-row workbook.
        QVERIFY(p.waitForFinished(600000));
        const QByteArray workbook = p.readAllStandardOutput();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0, qPrintable(err));
        // An xlsx workbook is a ZIP archive, so the stream must begin with the ZIP local file
        // header signature.
        QVERIFY(workbook.startsWith("PK\x03\x04"));
        // The byte count in the summary must equal the number of bytes that actually came through
        // the pipe.
        QVERIFY2(err.startsWith(u"rows=1011 sheets=3 bytes=%1 "_qs.arg(workbook.size())),
                 qPrintable(err));
        // The working directory must still be empty, hidden entries included, after the run.
        QCOMPARE(
            QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        const QString out = Path(u"piped-%1.xlsx"_qs.arg(b.name));
        // The piped bytes are saved to a file, because the readers take a path.
        qs::test::WriteFile(out, workbook);
        QCOMPARE(ReadBack("xlsx_sheets.py", {out, u"--read-only"_qs, u"--summary"_qs}).value(0),
                 uR"({"sheets": ["Numbers", "Small", "Sheet3"]})"_qs);
        // The second line is Small's, the sheet with two columns.
        QCOMPARE(ReadBack("libreoffice_layout.py", {out}).value(1), u"Small filter=A1:B11"_qs);
    }

    // A definition without its password takes it from the variable named by --password-env;
    // with none anywhere it fails saying where it looked, and never shows a password.
    void PasswordFromEnvironment() {
        const QStringList server = qs::test::ServerDefinition(u"PG"_qs);
        QS_REQUIRE_SERVER(server);
        // The password is kept to feed the environment variable and to check that no error text
        // ever contains it.
        const QString password = Entry(server, u"Password"_qs);
        const QString defs = Definitions(WithoutPassword(server));
        const QString out = Path(u"env.xlsx"_qs);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QS_REPORT_PW"_qs, password);
        // No keyring to fall back on: no session bus.
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_qs);
        // With the runtime directory pointed at a path that does not exist, the keyring cannot be
        // reached there either.
        env.insert(u"XDG_RUNTIME_DIR"_qs, u"/nonexistent"_qs);
        const QStringList args =
            Base(defs, out) + QStringList{u"--sql"_qs, u"SELECT 7 AS seven"_qs};
        ExporterResult r =
            RunExporter(args + QStringList{u"--password-env"_qs, u"QS_REPORT_PW"_qs}, {}, env);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(qs::test::ReadSheet(out).value(1), u"7"_qs);

        // With the variable gone and no terminal, the failure must name both places it looked.
        env.remove(u"QS_REPORT_PW"_qs);
        r = RunExporter(args + QStringList{u"--password-env"_qs, u"QS_REPORT_PW"_qs}, {}, env);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"needs a password, and none was found"_qs) &&
                     r.err.contains(u"QS_REPORT_PW is not set"_qs) &&
                     r.err.contains(u"not a terminal"_qs),
                 qPrintable(r.err));
        // The password must not appear even though it was set earlier in this same test.
        QVERIFY(!r.err.contains(password));

        // A wrong one is the server's refusal, with the password masked.
        env.insert(u"QS_REPORT_PW"_qs, u"wrong-password-xyz"_qs);
        r = RunExporter(args + QStringList{u"--password-env"_qs, u"QS_REPORT_PW"_qs}, {}, env);
        QCOMPARE(r.status, 1);
        // Only the status and the masking are checked, not the server's wording.
        QVERIFY(!r.err.contains(u"wrong-password-xyz"_qs));
    }

    // On a terminal it asks, without echo; `script` gives the exporter a terminal to ask on.
    void PasswordFromPrompt() {
        const QStringList server = qs::test::ServerDefinition(u"PG"_qs);
        QS_REQUIRE_SERVER(server);
        const QString password = Entry(server, u"Password"_qs);
        const QString out = Path(u"prompt.xlsx"_qs);
        const QString defs = Definitions(WithoutPassword(server));
        QStringList words = {QStringLiteral(QS_EXPORTER),
                             u"--definitions"_qs,
                             defs,
                             u"--connection"_qs,
                             u"db"_qs,
                             u"--sql"_qs,
                             u"SELECT 9 AS nine"_qs,
                             u"--out"_qs,
                             out};
        // Single-quotes each word for the shell that script runs: a quote inside becomes '\''
        // (close, escaped quote, reopen), so it's becomes 'it'\''s'.
        for (QString& w : words) w = u"'"_qs + w.replace(u"'"_qs, u"'\\''"_qs) + u"'"_qs;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_qs);
        env.insert(u"XDG_RUNTIME_DIR"_qs, u"/nonexistent"_qs);
        p.setProcessEnvironment(env);
        // script runs the command on a pseudo-terminal: -q quiet, -e with the command's exit
        // status, -c the command. Its typescript goes to /dev/null, and the terminal's output
        // arrives on script's standard output.
        p.start(u"script"_qs, {u"-qec"_qs, words.join(u' '), u"/dev/null"_qs});
        QVERIFY(p.waitForStarted());
        QByteArray seen;
        QElapsedTimer t;
        t.start();
        // Polls in 200 ms steps until the prompt appears, 60 seconds pass, or script exits.
        while (!seen.contains("Password for db:") && t.elapsed() < 60000 &&
               p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            seen += p.readAllStandardOutput();
        }
        QVERIFY2(seen.contains("Password for db:"), seen.constData());
        // The line written to script's input reaches the exporter through the terminal.
        p.write(password.toUtf8() + "\n");
        QVERIFY(p.waitForFinished(60000));
        seen += p.readAllStandardOutput();
        QVERIFY2(p.exitCode() == 0, seen.constData());
        // With echo off, nothing typed should come back in the terminal's output.
        QVERIFY2(!seen.contains(password.toUtf8()), "the password was echoed");
        QCOMPARE(qs::test::ReadSheet(out).value(1), u"9"_qs);
    }

    // The entry the window keeps in the keyring serves the exporter too (run in a private
    // keyring session: see tests/keyring/with_keyring.sh).
    void PasswordFromKeyring() {
        // Writing to the keyring needs the private session, so the test is skipped elsewhere.
        if (qEnvironmentVariableIsEmpty("QS_PRIVATE_KEYRING"))
            QSKIP("runs only inside a private keyring session");
        const QStringList server = qs::test::ServerDefinition(u"PG"_qs);
        QS_REQUIRE_SERVER(server);
        const QString out = Path(u"keyring.xlsx"_qs);
        // The section name has a space and capitals, while the connection is requested below as
        // "reports pg"; the export succeeding shows the name is matched without regard to case.
        const QString defs = qs::test::WriteFile(
            Path(u"keyring.ini"_qs), qs::test::Section(u"Reports PG"_qs, WithoutPassword(server)));
        // Stores the password under the connection name, together with a target built from the
        // definition without its password.
        qs::PasswordStore().Write(u"Reports PG"_qs, qs::PasswordTarget(WithoutPassword(server)),
                                  Entry(server, u"Password"_qs));
        const ExporterResult r =
            RunExporter({u"--definitions"_qs, defs, u"--connection"_qs, u"reports pg"_qs,
                         u"--out"_qs, out, u"--sql"_qs, u"SELECT 8 AS eight"_qs});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(qs::test::ReadSheet(out).value(1), u"8"_qs);

        // Another definitions file names the connection with another server (here the same
        // one spelt otherwise, so that a password sent would connect): the kept password is
        // not used, and with no terminal to ask on the export fails before connecting.
        QStringList moved = WithoutPassword(server);
        // Swaps the Server entry between the two spellings of the local host, so the connection
        // details differ while the same server still answers.
        for (QString& entry : moved)
            if (entry.startsWith(u"Server="_qs, Qt::CaseInsensitive))
                entry = entry.endsWith(u"localhost"_qs) ? u"Server=127.0.0.1"_qs
                                                        : u"Server=localhost"_qs;
        const QString other =
            qs::test::WriteFile(Path(u"moved.ini"_qs), qs::test::Section(u"Reports PG"_qs, moved));
        const ExporterResult refused =
            RunExporter({u"--definitions"_qs, other, u"--connection"_qs, u"Reports PG"_qs,
                         u"--out"_qs, Path(u"moved.xlsx"_qs), u"--sql"_qs, u"SELECT 8"_qs});
        // The entry is removed before any check, so a failing comparison, which ends the test
        // early, does not leave it in the keyring.
        qs::PasswordStore().Remove(u"Reports PG"_qs);
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.err.contains(u"the desktop keyring's entry for it was kept for another "
                                      "server, port, database or user"_qs),
                 qPrintable(refused.err));
        // No workbook may exist when the export is refused before connecting.
        QVERIFY(!QFile::exists(Path(u"moved.xlsx"_qs)));
    }
};

// Builds a main that runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(ReportTest)
#include "report_test.moc"
