// SPDX-License-Identifier: Apache-2.0
// What each database type becomes in a workbook: one row of values per database, exported by the
// app's road (the result model, the grid adapter, the writer) and by querysheet-export, with and
// without typed cells, and read back with openpyxl (LibreOffice for a few). Each value is compared
// with the database's own text of it: values that no cell holds as a number or a date keep that
// text.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

#include "db/connection.h"
#include "db/query.h"
#include "tests/support/backends.h"
#include "tests/support/definition_files.h"
#include "tests/support/workbooks.h"
#include "tests/widgets/app_export.h"

using qs::test::Backend;

namespace {

// One value: the databases it is tried on ("SQLite ODBC FB PG", a space before and after each
// name), its column type and literal, and the cell openpyxl reads back (TYPE:VALUE, as
// tests/cli/typed_cells.py prints it) in plain and typed mode. A null expectation means the
// database's own text, given as text: the value has no cell of its own kind. An empty type
// makes the literal an expression that the statement computes rather than a stored value.
// The PostgreSQL session runs in Asia/Kolkata, the machine in Europe/London (CMakeLists.txt).
struct Case {
    const char* backends;
    const char* type;
    const char* literal;
    const char* text;  // the database's own text of the value
    const char* plain;
    const char* typed;
};

const Case kCases[] = {
    // PostgreSQL dates and timestamps outside what a cell holds.
    {" PG ", "DATE", "'infinity'", "infinity", nullptr, nullptr},
    {" PG ", "DATE", "'-infinity'", "-infinity", nullptr, nullptr},
    {" PG ", "DATE", "'2000-01-01 BC'", "2000-01-01 BC", nullptr, nullptr},
    {" PG ", "DATE", "'4713-01-01 BC'", "4713-01-01 BC", nullptr, nullptr},
    {" PG ", "DATE", "'12345-06-07'", "12345-06-07", nullptr, nullptr},
    {" PG ", "DATE", "'2024-02-29'", "2024-02-29", "str:2024-02-29",
     "datetime:2024-02-29 00:00:00"},
    {" PG ", "TIMESTAMP", "'infinity'", "infinity", nullptr, nullptr},
    {" PG ", "TIMESTAMP", "'-infinity'", "-infinity", nullptr, nullptr},
    {" PG ", "TIMESTAMP", "'0044-03-15 12:00:00 BC'", "0044-03-15 12:00:00 BC", nullptr, nullptr},
    {" PG ", "TIMESTAMP", "'12345-01-01 10:00:00'", "12345-01-01 10:00:00", nullptr, nullptr},
    // Finer than a millisecond: cut, never rounded into the year 10000.
    {" PG ", "TIMESTAMP", "'9999-12-31 23:59:59.999999'", "9999-12-31 23:59:59.999999",
     "str:9999-12-31 23:59:59", "datetime:9999-12-31 23:59:59.999000"},
    {" PG ", "TIMESTAMP", "'2024-02-29 13:05:09.25'", "2024-02-29 13:05:09.25",
     "str:2024-02-29 13:05:09", "datetime:2024-02-29 13:05:09.250000"},
    {" PG ", "TIMESTAMPTZ", "'infinity'", "infinity", nullptr, nullptr},
    {" PG ", "TIMESTAMPTZ", "'-infinity'", "-infinity", nullptr, nullptr},
    // A timestamp with a zone: plain, the session's text with its offset; typed, the session's
    // wall clock. London's clock shows 01:30 twice on 2024-10-27; the session's never repeats.
    {" PG ", "TIMESTAMPTZ", "'2024-05-01 10:00:00.5+02'", "2024-05-01 13:30:00.5+05:30", nullptr,
     "datetime:2024-05-01 13:30:00.500000"},
    {" PG ", "TIMESTAMPTZ", "'2024-07-01 12:00:00+00'", "2024-07-01 17:30:00+05:30", nullptr,
     "datetime:2024-07-01 17:30:00"},
    {" PG ", "TIMESTAMPTZ", "'2024-10-27 00:30:00+00'", "2024-10-27 06:00:00+05:30", nullptr,
     "datetime:2024-10-27 06:00:00"},
    {" PG ", "TIMESTAMPTZ", "'2024-10-27 01:30:00+00'", "2024-10-27 07:00:00+05:30", nullptr,
     "datetime:2024-10-27 07:00:00"},
    {" PG ", "TIME", "'24:00:00'", "24:00:00", nullptr, nullptr},
    {" PG ", "TIMETZ", "'10:20:30-03:30'", "10:20:30-03:30", nullptr, nullptr},
    // Floats that are no number: spelled as the database spells them.
    {" PG ", "DOUBLE PRECISION", "'NaN'", "NaN", nullptr, nullptr},
    {" PG ", "DOUBLE PRECISION", "'Infinity'", "Infinity", nullptr, nullptr},
    {" PG ", "REAL", "'-Infinity'", "-Infinity", nullptr, nullptr},
    {" PG ", "NUMERIC", "'NaN'", "NaN", nullptr, nullptr},
    {" SQLite ", "DOUBLE", "9e999", "Inf", nullptr, nullptr},
    {" SQLite ", "DOUBLE", "-9e999", "-Inf", nullptr, nullptr},
    // Firebird scaled integers: exact decimals; typed, text where 15 digits cannot hold them.
    {" FB ", "NUMERIC(18,4)", "12345678901234.5678", "12345678901234.5678",
     "float:12345678901234.568", nullptr},
    {" FB ", "NUMERIC(18,4)", "-99999999999999.9999", "-99999999999999.9999",
     "float:-100000000000000.0", nullptr},
    {" FB ", "NUMERIC(18,9)", "1234567890.123456789", "1234567890.123456789",
     "float:1234567890.1234567", nullptr},
    {" FB ", "NUMERIC(18,4)", "-0.0001", "-0.0001", "float:-0.0001", "float:-0.0001"},
    {" FB ", "DECIMAL(9,2)", "-1234567.89", "-1234567.89", "float:-1234567.89",
     "float:-1234567.89"},
    {" FB ", "NUMERIC(4,1)", "-12.5", "-12.5", "float:-12.5", "float:-12.5"},
    {" FB ", "NUMERIC(18,2)", "-92233720368547758.08", "-92233720368547758.08",
     "float:-9.223372036854776e+16", nullptr},
    {" FB ", "SMALLINT", "-32768", "-32768", "int:-32768", "int:-32768"},
    {" FB ", "INTEGER", "2147483647", "2147483647", "int:2147483647", "int:2147483647"},
    {" FB ", "BIGINT", "-9223372036854775808", "-9223372036854775808", nullptr, nullptr},
    {" FB ", "DOUBLE PRECISION", "0.1", "0.1", "float:0.1", "float:0.1"},
    {" FB ", "FLOAT", "0.1", "0.1", "float:0.100000001490116", "float:0.1"},
    {" FB ", "DATE", "'2024-02-29'", "2024-02-29", "str:2024-02-29",
     "datetime:2024-02-29 00:00:00"},
    {" FB ", "TIME", "'12:34:56.789'", "12:34:56.7890", "str:1899-12-30 12:34:56",
     "time:12:34:56.789000"},
    {" FB ", "TIMESTAMP", "'2024-02-29 13:05:09.25'", "2024-02-29 13:05:09.2500",
     "str:2024-02-29 13:05:09", "datetime:2024-02-29 13:05:09.250000"},
    {" FB ", "CHAR(6)", "'ab'", "ab", nullptr, nullptr},
    {" FB ", "VARCHAR(20)", "' lead & <tag>'", " lead & <tag>", nullptr, nullptr},
    {" FB ", "BOOLEAN", "true", "TRUE", "str:True", "bool:True"},
    {" FB ", "BLOB SUB_TYPE TEXT", "'h\u00e9llo <b>'", "h\u00e9llo <b>", nullptr, nullptr},
    {" FB ", "BLOB", "x'00FF'", "", "None", "None"},
    // BLOBs the statement builds, which live in its own transaction only.
    {" FB ", "",
     "(SELECT LIST(TRIM(RDB$CHARACTER_SET_NAME), ',') FROM RDB$CHARACTER_SETS "
     "WHERE RDB$CHARACTER_SET_NAME IN ('UTF8', 'OCTETS'))",
     "OCTETS,UTF8", nullptr, nullptr},
    {" FB ", "", "CAST('h\u00e9llo' AS BLOB SUB_TYPE TEXT)", "h\u00e9llo", nullptr, nullptr},
    {" FB ", "", "RPAD(CAST('ab' AS BLOB SUB_TYPE TEXT), 5, '*')", "ab***", nullptr, nullptr},
    {" FB ", "", "CAST('x' AS BLOB SUB_TYPE TEXT) || '<y>'", "x<y>", nullptr, nullptr},
    {" FB ", "", "CAST(x'00FF' AS BLOB)", "", "None", "None"},
    {" FB ", "INTEGER", "NULL", "", "None", "None"},
    // SQLite keeps a decimal column's value as a double: the shortest text that reads back as
    // it, not its binary expansion.
    {" SQLite ", "NUMERIC(18,4)", "123456789012345.67", "123456789012345.67",
     "float:123456789012345.67", nullptr},
    {" SQLite ", "NUMERIC(12,2)", "1234.5", "1234.5", "float:1234.5", "float:1234.5"},
    // Dates before 1900-03-01, where readers disagree on serial numbers, stay text.
    {" SQLite PG ", "DATE", "'1900-01-01'", "1900-01-01", nullptr, nullptr},
    {" SQLite PG ", "DATE", "'1900-02-28'", "1900-02-28", nullptr, nullptr},
    {" SQLite PG ", "DATE", "'1899-12-30'", "1899-12-30", nullptr, nullptr},
    {" SQLite PG ", "DATE", "'1900-03-01'", "1900-03-01", "str:1900-03-01",
     "datetime:1900-03-01 00:00:00"},
    {" PG ", "TIMESTAMP", "'1900-02-28 12:00:00'", "1900-02-28 12:00:00", nullptr, nullptr},
    // Typed, their text is the database's own: time and fraction kept.
    {" PG ", "TIMESTAMP", "'1900-02-28 12:00:00.5'", "1900-02-28 12:00:00.5",
     "str:1900-02-28 12:00:00", nullptr},
    {" PG ", "TIMESTAMP", "'1900-01-01 00:00:00'", "1900-01-01 00:00:00", "str:1900-01-01",
     nullptr},
    {" FB ", "TIMESTAMP", "'0001-01-01 00:00:00'", "0001-01-01 00:00:00.0000", "str:0001-01-01",
     nullptr},
    {" FB ", "TIMESTAMP", "'1900-02-28 12:00:00.5'", "1900-02-28 12:00:00.5000",
     "str:1900-02-28 12:00:00", nullptr},
    // The last millisecond a cell holds stays in its day.
    {" FB ", "TIMESTAMP", "'9999-12-31 23:59:59.999'", "9999-12-31 23:59:59.9990",
     "str:9999-12-31 23:59:59", "datetime:9999-12-31 23:59:59.999000"},
    // Integers past 2^53, which no number cell holds, in each column type that holds them.
    {" SQLite ", "INTEGER", "9007199254740993", "9007199254740993", nullptr, nullptr},
    {" SQLite ", "INTEGER", "-9007199254740992", "-9007199254740992", "int:-9007199254740992",
     nullptr},
    {" PG ", "NUMERIC(20,0)", "9007199254740993", "9007199254740993", nullptr, nullptr},
    {" PG ", "NUMERIC(20,2)", "-9007199254740993.00", "-9007199254740993.00", nullptr, nullptr},
    {" FB ", "NUMERIC(18,0)", "9007199254740993", "9007199254740993", nullptr, nullptr},
    // Invalid UTF-8 and control characters, which no cell holds: U+FFFD and a blank.
    {" SQLite ", "TEXT", "CAST(x'61E28262' AS TEXT)", "a\uFFFDb", nullptr, nullptr},
    {" SQLite ", "TEXT", "CAST(x'80' AS TEXT)", "\uFFFD", nullptr, nullptr},
    {" SQLite ", "TEXT", "'a' || char(1) || 'b'", "a\x01b", "str:a b", "str:a b"},
    // Every ISO 8601 spelling SQLite's date functions read; a zone turns into UTC as there.
    {" SQLite ", "TIMESTAMP", "'2024-01-01T10:00:00Z'", "2024-01-01T10:00:00Z", nullptr,
     "datetime:2024-01-01 10:00:00"},
    {" SQLite ", "TIMESTAMP", "'2024-01-01T10:00:00.5'", "2024-01-01T10:00:00.5", nullptr,
     "datetime:2024-01-01 10:00:00.500000"},
    {" SQLite ", "TIMESTAMP", "'2024-01-01 10:00'", "2024-01-01 10:00", nullptr,
     "datetime:2024-01-01 10:00:00"},
    {" SQLite ", "TIMESTAMP", "'2024-01-01T00:30:00+02:00'", "2024-01-01T00:30:00+02:00", nullptr,
     "datetime:2023-12-31 22:30:00"},
    {" SQLite ", "TIMESTAMP", "'2024-01-01 10:00:00'", "2024-01-01 10:00:00",
     "str:2024-01-01 10:00:00", "datetime:2024-01-01 10:00:00"},
    {" SQLite ", "TIME", "'10:00'", "10:00", nullptr, "time:10:00:00"},
    {" SQLite ", "TIME", "'12:34:56.789'", "12:34:56.789", "str:1899-12-30 12:34:56",
     "time:12:34:56.789000"},
    {" SQLite ", "DATE", "'2024-02-30'", "2024-02-30", nullptr, nullptr},
    {" SQLite ", "DATE", "'soon'", "soon", nullptr, nullptr},
    // Ordinary values of each kind.
    {" PG ", "DOUBLE PRECISION", "0.1", "0.1", "float:0.1", "float:0.1"},
    {" PG ", "REAL", "0.1", "0.1", "float:0.1", "float:0.1"},
    {" PG ", "INTEGER", "-2147483648", "-2147483648", "int:-2147483648", "int:-2147483648"},
    {" PG ", "SMALLINT", "-32768", "-32768", "int:-32768", "int:-32768"},
    {" PG ", "BIGINT", "9223372036854775807", "9223372036854775807", nullptr, nullptr},
    {" PG ", "NUMERIC(18,4)", "12345678901234.5678", "12345678901234.5678",
     "float:12345678901234.568", nullptr},
    {" PG ", "NUMERIC(10,2)", "-0.01", "-0.01", "float:-0.01", "float:-0.01"},
    {" PG ", "BOOLEAN", "true", "true", "str:True", "bool:True"},
    {" PG ", "VARCHAR(20)", "' lead & <tag>'", " lead & <tag>", nullptr, nullptr},
    {" PG ", "CHAR(6)", "'ab'", "ab", nullptr, nullptr},
    {" PG ", "TIME", "'12:34:56'", "12:34:56", "str:1899-12-30 12:34:56", "time:12:34:56"},
    {" PG ", "INTEGER", "NULL", "", "None", "None"},
    // Types Qt's driver reads with atoi: a function's name, unsigned 32-bit counters, void.
    {" PG ", "REGPROC", "'boolin'", "boolin", nullptr, nullptr},
    {" PG ", "XID", "'4000000000'", "4000000000", nullptr, "int:4000000000"},
    {" PG ", "CID", "'4294967295'", "4294967295", nullptr, "int:4294967295"},
    {" PG ", "", "pg_sleep(0)", "", "None", "None"},
    {" SQLite ODBC ", "INTEGER", "-2147483648", "-2147483648", "int:-2147483648",
     "int:-2147483648"},
    {" SQLite ODBC ", "DOUBLE", "0.1", "0.1", "float:0.1", "float:0.1"},
    {" SQLite ODBC ", "NUMERIC(10,2)", "-0.01", "-0.01", "float:-0.01", "float:-0.01"},
    {" SQLite ODBC ", "VARCHAR(20)", "' lead & <tag>'", " lead & <tag>", nullptr, nullptr},
    {" ODBC ", "DATE", "'2024-02-29'", "2024-02-29", "str:2024-02-29",
     "datetime:2024-02-29 00:00:00"},
    {" ODBC ", "TIMESTAMP", "'2024-02-29 13:05:09'", "2024-02-29 13:05:09",
     "str:2024-02-29 13:05:09", "datetime:2024-02-29 13:05:09"},
    {" SQLite ODBC ", "INTEGER", "NULL", "", "None", "None"},
};

bool Runs(const Case& c, const QString& backend) {
    return QString::fromLatin1(c.backends).contains(u' ' + backend + u' ');
}

QString Expected(const Case& c, bool typed) {
    const char* e = typed ? c.typed : c.plain;
    return e ? QString::fromUtf8(e) : u"str:"_qs + QString::fromUtf8(c.text);
}

}  // namespace

class ExactnessTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;

    static QString CellsOf(const QString& workbook) {
        QProcess p;
        p.start(u"/usr/bin/python3"_qs,
                {QStringLiteral(QS_SOURCE_DIR "/tests/cli/typed_cells.py"), workbook});
        p.waitForFinished(120000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed() +
               QString::fromUtf8(p.readAllStandardError()).trimmed();
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void EveryValueExact_data() { qs::test::AddBackendRows(); }
    void EveryValueExact() {
        QS_BACKEND(b, u"exact.db"_qs);
        std::vector<const Case*> cases;
        QStringList columns, values, selected;
        // Characters that no cell holds, which the exporter reports as replaced: each U+FFFD
        // of the cells and each control character of the database's texts.
        qsizetype replaced = 0;
        for (const Case& c : kCases) {
            if (!Runs(c, b.name)) continue;
            const QString literal = QString::fromUtf8(c.literal);
            if (*c.type) {
                columns << u"c%1 %2"_qs.arg(cases.size()).arg(QString::fromLatin1(c.type));
                values << literal;
                selected << u"c%1"_qs.arg(cases.size());
            } else {
                selected << literal;
            }
            cases.push_back(&c);
            replaced += Expected(c, false).count(QChar(0xFFFD));
            for (const QChar ch : QString::fromUtf8(c.text))
                if (ch < u' ' && ch != u'\t' && ch != u'\n' && ch != u'\r') ++replaced;
        }
        if (cases.empty()) QSKIP("no values for this database");
        QStringList statements = b.Recreate(u"exact"_qs, columns.join(u", "_qs));
        statements << u"INSERT INTO exact VALUES ("_qs + values.join(u", "_qs) + u')';
        const QString error = b.direct->Exec(statements);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const QString sql = u"SELECT "_qs + selected.join(u", "_qs) + u" FROM exact"_qs;
        const QString defs = qs::test::WriteFile(dir_.filePath(u"defs.ini"_qs),
                                                 qs::test::Section(u"db"_qs, b.definition));
        for (const bool typed : {false, true}) {
            for (const bool app : {false, true}) {
                const QString road =
                    (app ? u"app"_qs : u"exporter"_qs) + (typed ? u" typed"_qs : u" plain"_qs);
                const QString out = dir_.filePath(
                    u"exact_%1_%2_%3.xlsx"_qs.arg(b.name).arg(int(app)).arg(int(typed)));
                if (app) {
                    qs::test::AppExport(b.definition, sql, out, typed);
                } else {
                    QProcess p;
                    QStringList args = {u"--definitions"_qs, defs, u"--connection"_qs, u"db"_qs,
                                        u"--sql"_qs,         sql,  u"--out"_qs,        out};
                    if (typed) args << u"--typed"_qs;
                    p.start(QStringLiteral(QS_EXPORTER), args);
                    QVERIFY(p.waitForFinished(120000));
                    const QString err = QString::fromUtf8(p.readAllStandardError());
                    QVERIFY2(p.exitCode() == 0, qPrintable(err));
                    const QRegularExpression count(u"(\\d+) characters that a cell cannot hold"_qs);
                    const QRegularExpressionMatch m = count.match(err);
                    QCOMPARE(m.hasMatch() ? m.captured(1).toLongLong() : 0, replaced);
                }
                QStringList cells = CellsOf(out).split(u" | "_qs);
                // A row read without a sheet's dimension ends at its last cell.
                while (cells.size() < qsizetype(cases.size())) cells << u"None"_qs;
                QCOMPARE(cells.size(), qsizetype(cases.size()));
                QStringList wrong;
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    const QString want = Expected(*cases[i], typed);
                    if (cells[qsizetype(i)] != want)
                        wrong << u"%1 %2: %3, want %4"_qs.arg(QString::fromLatin1(cases[i]->type),
                                                              QString::fromUtf8(cases[i]->literal),
                                                              cells[qsizetype(i)], want);
                }
                QVERIFY2(wrong.isEmpty(), qPrintable(road + u":\n"_qs + wrong.join(u'\n')));
            }
        }
    }

    // LibreOffice, slow to start, reads a few of the values where readers disagree: dates
    // around 1900-03-01, fractions of seconds, ISO 8601 texts, a decimal past 15 digits.
    void LibreOfficeReadsTheSame() {
        const QString db = dir_.filePath(u"libreoffice.db"_qs);
        QFile::remove(db);
        qs::test::Direct direct(qs::test::SqliteDefinition(db));
        const QString error = direct.Exec(
            {u"CREATE TABLE t (a DATE, b DATE, c TIME, d TIMESTAMP, e TIMESTAMP, f NUMERIC(18,4))"_qs,
             u"INSERT INTO t VALUES ('1900-01-01', '1900-03-01', '12:34:56.789', "
             "'2024-01-01T10:00:00Z', '2024-01-01 23:59:59.999', 123456789012345.67)"_qs});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString defs =
            qs::test::WriteFile(dir_.filePath(u"lo.ini"_qs),
                                qs::test::Section(u"db"_qs, qs::test::SqliteDefinition(db)));
        const QString out = dir_.filePath(u"libreoffice.xlsx"_qs);
        QProcess p;
        p.start(QStringLiteral(QS_EXPORTER),
                {u"--definitions"_qs, defs, u"--connection"_qs, u"db"_qs, u"--sql"_qs,
                 u"SELECT * FROM t"_qs, u"--out"_qs, out, u"--typed"_qs});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QProcess lo;
        lo.start(u"/usr/bin/python3"_qs,
                 {QStringLiteral(QS_SOURCE_DIR "/tests/cli/libreoffice_types.py"), out});
        QVERIFY(lo.waitForFinished(600000));
        QVERIFY2(lo.exitCode() == 0, lo.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(lo.readAllStandardOutput()).trimmed(),
                 u"string:1900-01-01=\"1900-01-01\" | date:1900-03-01=\"1900-03-01\" | "
                 "time:PT12H34M56.789S=\"12:34:56.789\" | "
                 "date:2024-01-01T10:00:00=\"2024-01-01 10:00:00\" | "
                 "date:2024-01-01T23:59:59.99=\"2024-01-01 23:59:59.999\" | "
                 "string:123456789012345.67=\"123456789012345.67\""_qs);
    }
};

QTEST_MAIN(ExactnessTest)
#include "exactness_test.moc"
