// SPDX-License-Identifier: Apache-2.0
// querysheet-export run as a program, the way scripts run it, against real SQLite files, the
// SQLite ODBC driver and the Firebird and PostgreSQL test servers; what it writes is read back
// with openpyxl and LibreOffice.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <limits>

#include "cli/safe_message.h"
#include "db/connection.h"
#include "db/query.h"
#include "tests/cli/exporter_run.h"
#include "tests/support/backends.h"
#include "tests/support/definition_files.h"
#include "tests/support/stall_tools.h"
#include "tests/support/workbooks.h"
#include "tests/widgets/app_export.h"

using qs::test::AppExport;
using qs::test::Backend;
using qs::test::Direct;
using qs::test::ExporterResult;
using qs::test::RunExporter;

namespace {

QString ScriptPath(const char* name) {
    return QStringLiteral(QS_SOURCE_DIR "/tests/cli/") + QLatin1StringView(name);
}

QString ReadFileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : u"<unreadable>"_qs;
}

QStringList TempFiles(const QString& dir) {
    return QDir(dir).entryList({u"*.tmp"_qs}, QDir::Files | QDir::Hidden);
}

// One result table for every backend: the same statements create and fill it.
const char* const kTypedColumns =
    "i INTEGER, big BIGINT, d NUMERIC(10,2), f DOUBLE PRECISION, s VARCHAR(20), dt DATE, "
    "tm TIME, ts TIMESTAMP, b BOOLEAN";
const char* const kTypedRows[] = {
    "INSERT INTO typed VALUES (1, 9007199254740993, 12345.67, 0.5, 'text', '2024-02-29', "
    "'13:05:09', '2024-02-29 13:05:09', true)",
    "INSERT INTO typed VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
    "INSERT INTO typed VALUES (-2, -5, -0.01, 1e20, ' lead', '1999-12-31', '00:00:00', "
    "'2000-01-01 00:00:00', false)",
};

}  // namespace

class ExporterTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // A definitions file with one connection named "db".
    QString Definitions(const QStringList& definition, const QString& file = u"defs.ini"_qs) {
        return qs::test::WriteFile(Path(file), qs::test::Section(u"db"_qs, definition));
    }

    static QStringList Args(const QString& defs, const QString& sql, const QString& out) {
        return {u"--definitions"_qs, defs, u"--connection"_qs, u"db"_qs,
                u"--sql"_qs,         sql,  u"--out"_qs,        out};
    }

    // A SQLite file with the typed table.
    QStringList TypedSqlite(const QString& file) {
        const QString path = Path(file);
        QFile::remove(path);
        Direct direct(qs::test::SqliteDefinition(path));
        QStringList statements = {u"CREATE TABLE typed ("_qs + QLatin1StringView(kTypedColumns) +
                                  u')'};
        for (const char* row : kTypedRows) statements << QString::fromLatin1(row);
        const QString error = direct.Exec(statements);
        return error.isEmpty() ? qs::test::SqliteDefinition(path) : QStringList{error};
    }

    // The typed table on backend b; the error text when it cannot be made.
    static QString MakeTypedTable(const Backend& b) {
        QString columns = QString::fromLatin1(kTypedColumns);
        QStringList statements = b.Recreate(u"typed"_qs, columns);
        for (const char* row : kTypedRows) statements << QString::fromLatin1(row);
        return b.direct->Exec(statements);
    }

    // Whether the process has a file open in folder other than the target: the workbook being
    // written, named or not (an unnamed temporary file shows as "folder/#N (deleted)").
    static bool WritingInto(const QProcess& p, const QString& folder, const QString& target) {
        if (!TempFiles(folder).isEmpty()) return true;
        const QString fds = u"/proc/%1/fd"_qs.arg(p.processId());
        for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
            const QString link = fd.symLinkTarget();
            if (link.startsWith(folder + u'/') && link != target) return true;
        }
        return false;
    }

    // Starts the exporter on a result too large to finish soon and returns once it is writing.
    static bool StartLongExport(QProcess& p, const QStringList& args, const QString& folder,
                                const QString& target) {
        p.setProgram(QStringLiteral(QS_EXPORTER));
        p.setArguments(args);
        p.start();
        if (!p.waitForStarted()) return false;
        QElapsedTimer t;
        t.start();
        while (!WritingInto(p, folder, target)) {
            if (t.elapsed() > 60000 || p.state() == QProcess::NotRunning) return false;
            QThread::msleep(20);
        }
        QThread::msleep(300);  // well into the records
        return p.state() == QProcess::Running;
    }

    // The first sheet's cells as openpyxl reads them, a JSON list per row.
    static QString Cells(const QString& workbook) {
        const QString script = QStringLiteral(QS_SOURCE_DIR "/tests/readers/xlsx_cells.py");
        return qs::test::RunPython(
            u"import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0])"_qs,
            {script, workbook});
    }
    // An exporter that a signal ended, writing to folder/out.xlsx: the status and the message
    // name the signal, the target keeps its old content, and nothing else is left beside it.
    static void CheckEndedBySignal(QProcess& p, int signal_number, const QString& folder) {
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal_number);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(signal_number == SIGINT ? u"cancelled by SIGINT"_qs
                                                      : u"cancelled by SIGTERM"_qs),
                 qPrintable(err));
        QCOMPARE(ReadFileText(folder + u"/out.xlsx"_qs), u"old content"_qs);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({u"out.xlsx"_qs}));
    }

    static QString SqliteManyRows() {
        return u"WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r "
               "WHERE i < 100000000) SELECT i, 'row ' || i AS name FROM r"_qs;
    }
    static QString PostgresManyRows() {
        return u"SELECT generate_series(1, 100000000) AS i, repeat('x', 100) AS name"_qs;
    }
    // Firebird's recursion stops at 1,024 levels: a cube of a system table instead.
    static QString FirebirdManyRows() {
        return u"SELECT a.RDB$FIELD_NAME AS name, b.RDB$FIELD_LENGTH AS len "
               "FROM RDB$FIELDS a CROSS JOIN RDB$FIELDS b CROSS JOIN RDB$FIELDS c"_qs;
    }
    static QString ManyRows(const qs::test::Backend& b) {
        if (b.Postgres()) return PostgresManyRows();
        return b.Firebird() ? FirebirdManyRows() : SqliteManyRows();
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Wrong usage is status 2 with the usage text; --help is status 0 with it on stdout.
    void Usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QStringList ok = {u"--connection"_qs, u"db"_qs,    u"--sql"_qs,
                                u"select 1"_qs,     u"--out"_qs, u"x.xlsx"_qs};
        QTest::newRow("help") << QStringList{u"--help"_qs} << 0 << QString();
        QTest::newRow("help among errors")
            << QStringList{u"--bogus"_qs, u"-h"_qs} << 0 << QString();
        QTest::newRow("nothing") << QStringList{} << 2 << u"--connection is required"_qs;
        QTest::newRow("unknown option")
            << (ok + QStringList{u"--fast"_qs}) << 2 << u"unknown option --fast"_qs;
        QTest::newRow("positional")
            << (ok + QStringList{u"extra"_qs}) << 2 << u"unexpected argument \"extra\""_qs;
        // Several statements are several sheets; standard input holds only one.
        QTest::newRow("standard input twice")
            << (ok + QStringList{u"--sql-file"_qs, u"-"_qs, u"--sql-file=-"_qs}) << 2
            << u"--sql-file - is given twice"_qs;
        QTest::newRow("no statement")
            << QStringList{u"--connection"_qs, u"db"_qs, u"--out"_qs, u"x.xlsx"_qs} << 2
            << u"--sql or --sql-file is required"_qs;
        QTest::newRow("no target") << ok.mid(0, 4) << 2 << u"--out is required"_qs;
        QTest::newRow("value missing")
            << (ok.mid(0, 4) + QStringList{u"--out"_qs}) << 2 << u"--out needs a value"_qs;
        QTest::newRow("empty value")
            << (ok + QStringList{u"--definitions="_qs}) << 2 << u"--definitions needs a value"_qs;
        QTest::newRow("twice") << (ok + QStringList{u"--out=y.xlsx"_qs}) << 2
                               << u"--out is given twice"_qs;
        QTest::newRow("flag with value")
            << (ok + QStringList{u"--typed=yes"_qs}) << 2 << u"--typed takes no value"_qs;
    }
    void Usage() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        const ExporterResult r = RunExporter(args);
        QCOMPARE(r.status, status);
        if (status == 0) {
            QVERIFY2(r.Out().startsWith(u"Usage: querysheet-export --connection NAME"_qs),
                     qPrintable(r.Out()));
            QVERIFY(r.err.isEmpty());
        } else {
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
            QVERIFY2(r.err.contains(u"Usage: querysheet-export"_qs), qPrintable(r.err));
            QVERIFY(r.Out().isEmpty());
        }
    }

    // Every failure is status 1 with the reason on stderr, and no file is left behind.
    void Failures_data() {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("no definitions file") << u"no definitions file"_qs;
        QTest::newRow("no such connection") << u"no such connection"_qs;
        QTest::newRow("bad sql") << u"bad sql"_qs;
        QTest::newRow("no result set") << u"no result set"_qs;
        QTest::newRow("empty statement file") << u"empty statement file"_qs;
        QTest::newRow("missing statement file") << u"missing statement file"_qs;
        QTest::newRow("missing database file") << u"missing database file"_qs;
        QTest::newRow("target folder missing") << u"target folder missing"_qs;
        QTest::newRow("unknown driver") << u"unknown driver"_qs;
        QTest::newRow("NUL in the statement") << u"NUL in the statement"_qs;
        QTest::newRow("statement not UTF-8") << u"statement not UTF-8"_qs;
        QTest::newRow("endless statement file") << u"endless statement file"_qs;
        QTest::newRow("endless definitions file") << u"endless definitions file"_qs;
    }
    void Failures() {
        QFETCH(QString, case_name);
        const QStringList db = TypedSqlite(u"failures.db"_qs);
        QCOMPARE(db.size(), 2);
        const QString defs = Definitions(db);
        const QString out = Path(u"failures/out.xlsx"_qs);
        QVERIFY(QDir().mkpath(Path(u"failures"_qs)));
        QStringList args = Args(defs, u"SELECT * FROM typed"_qs, out);
        QString expected;
        if (case_name == u"no definitions file") {
            args[1] = Path(u"none.ini"_qs);
            expected = u"The connection definitions file %1 does not exist."_qs.arg(args[1]);
        } else if (case_name == u"no such connection") {
            args[3] = u"other"_qs;
            expected =
                u"There is no connection named \"other\" in %1. It defines: db."_qs.arg(defs);
        } else if (case_name == u"bad sql") {
            args[5] = u"SELEC * FROM typed"_qs;
            expected = u"near \"SELEC\": syntax error"_qs;
        } else if (case_name == u"no result set") {
            args[5] = u"CREATE TABLE made (x INTEGER)"_qs;
            expected = u"returns no result set"_qs;
        } else if (case_name == u"empty statement file") {
            qs::test::WriteFile(Path(u"empty.sql"_qs), "  \n");
            args[4] = u"--sql-file"_qs;
            args[5] = Path(u"empty.sql"_qs);
            expected = u"command text is empty"_qs;
        } else if (case_name == u"missing statement file") {
            args[4] = u"--sql-file"_qs;
            args[5] = Path(u"none.sql"_qs);
            expected = u"Cannot read the statement from %1"_qs.arg(args[5]);
        } else if (case_name == u"missing database file") {
            Definitions(qs::test::SqliteDefinition(Path(u"none.db"_qs)));
            expected = u"the file does not exist"_qs;
        } else if (case_name == u"target folder missing") {
            args[7] = Path(u"nowhere/out.xlsx"_qs);
            expected = u"Cannot create file"_qs;
        } else if (case_name == u"unknown driver") {
            Definitions({u"DriverID=Oracle"_qs});
            expected = u"The driver ID \"Oracle\" is not registered"_qs;
        } else if (case_name == u"NUL in the statement" || case_name == u"statement not UTF-8") {
            // The client library would run the part before the NUL, or other characters.
            const QByteArray sql =
                case_name.startsWith(u"NUL"_qs)
                    ? QByteArray("SELECT 1 AS a\0; CREATE TABLE made (x INTEGER)", 45)
                    : QByteArray("SELECT 'caf\xE9' AS a");
            args[4] = u"--sql-file"_qs;
            args[5] = qs::test::WriteFile(Path(u"odd.sql"_qs), sql);
            expected = case_name.startsWith(u"NUL"_qs) ? u"holds a NUL byte (at byte 13)"_qs
                                                       : u"is not UTF-8 text (byte 11 is 0xe9)"_qs;
        } else if (case_name == u"endless statement file") {
            args[4] = u"--sql-file"_qs;
            args[5] = u"/dev/zero"_qs;
            expected = u"Cannot read the statement from /dev/zero: it holds more than 64 MiB"_qs;
        } else if (case_name == u"endless definitions file") {
            args[1] = u"/dev/zero"_qs;
            expected = u"cannot be read: it holds more than 16 MiB"_qs;
        }
        const ExporterResult r = RunExporter(args);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.startsWith(u"querysheet-export: "_qs), qPrintable(r.err));
        QVERIFY2(r.err.contains(expected), qPrintable(r.err));
        QVERIFY(r.Out().isEmpty());
        QVERIFY(!QFile::exists(args[7]));
        QCOMPARE(QDir(Path(u"failures"_qs))
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList());
        if (case_name == u"no result set" || case_name == u"NUL in the statement") {
            // Refused before it ran.
            Direct direct(db);
            QCOMPARE(
                direct.Scalar(u"SELECT count(*) FROM sqlite_master WHERE name = 'made'"_qs).toInt(),
                0);
        }
    }

    // What the exporter prints is safe for a terminal and keeps the password out, without
    // garbling the rest of the message.
    void SafeMessages_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("printed");
        const QString esc = QString(QChar(0x1B));
        QTest::newRow("escape sequence") << esc + u"[2J"_qs << QString() << u"\\x1B[2J"_qs;
        QTest::newRow("NUL ends nothing")
            << u"a"_qs + QChar(0) + u"b"_qs << QString() << u"a\\x00b"_qs;
        QTest::newRow("carriage return, DEL, C1")
            << u"x\r\x7f\u0085y"_qs << QString() << u"x\\x0D\\x7F\\x85y"_qs;
        QTest::newRow("bidi override") << u"a\u202Eb"_qs << QString() << u"a\\u{202E}b"_qs;
        QTest::newRow("lines, tabs, text stay")
            << u"one\ttwo\nd\u00E9j\u00E0 \U0001F600 C:\\dir"_qs << QString()
            << u"one\ttwo\nd\u00E9j\u00E0 \U0001F600 C:\\dir"_qs;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QString() << u"\\u{D800}"_qs;
        QTest::newRow("short password inside words stays")
            << u"could not connect: port 5432 is closed"_qs << u"p"_qs
            << u"could not connect: port 5432 is closed"_qs;
        QTest::newRow("password as a setting")
            << u"bad string: host=x password=hunter2;user=u"_qs << u"other"_qs
            << u"bad string: host=x password=********;user=u"_qs;
        QTest::newRow("PWD setting, braced")
            << u"DSN=x;PWD={a;b};UID=u"_qs << u"a;b"_qs << u"DSN=x;PWD=********;UID=u"_qs;
        QTest::newRow("quoted") << u"role \"p\" and 'p' unknown"_qs << u"p"_qs
                                << u"role \"********\" and '********' unknown"_qs;
        QTest::newRow("whole word") << u"file /tmp/p.db: p missing; pp map"_qs << u"p"_qs
                                    << u"file /tmp/********.db: ******** missing; pp map"_qs;
        QTest::newRow("secret with symbols")
            << u"x=a+b! then a+b!c"_qs << u"a+b!"_qs << u"x=******** then ********c"_qs;
    }
    void SafeMessages() {
        QFETCH(QString, message);
        QFETCH(QString, password);
        QFETCH(QString, printed);
        const QStringList definition = {u"DriverID=PG"_qs, u"Password="_qs + password};
        QCOMPARE(qs::Printable(qs::cli::WithoutSecrets(message, definition)), printed);
        // Escaping what was escaped changes nothing.
        QCOMPARE(qs::Printable(printed), printed);
    }

    // Names from the definitions file reach the terminal escaped, and a file with very many
    // sections gets a short list with a count.
    void SafeMessagesPrinted() {
        QByteArray defs("[nul\0name]\nDriverID=SQLite\n", 27);
        for (int i = 0; i < 100000; ++i)
            defs += "[conn" + QByteArray::number(i) + "\x1B[31m]\nDriverID=SQLite\n";
        const QString path = qs::test::WriteFile(Path(u"many.ini"_qs), defs);
        QStringList args = Args(path, u"SELECT 1"_qs, Path(u"many.xlsx"_qs));
        args[3] = u"no\x1B]0;title\x07such"_qs;
        const ExporterResult r = RunExporter(args);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.size() < 2000, qPrintable(QString::number(r.err.size())));
        QVERIFY(!r.err.contains(QChar(0x1B)) && !r.err.contains(QChar(7)));
        QVERIFY2(r.err.contains(u"no connection named \"no\\x1B]0;title\\x07such\" in"_qs),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(u"It defines: nul\\x00name, conn0\\x1B[31m, conn1\\x1B[31m"_qs),
                 qPrintable(r.err));
        QVERIFY2(r.err.endsWith(u", conn18\\x1B[31m and 99981 more.\n"_qs), qPrintable(r.err));
    }

    // The exporter and the app's own export write the same cells from the same statement on
    // every driver; the summary line tells the truth about the file.
    void SameCellsAsTheApp_data() { qs::test::AddBackendRows(); }
    void SameCellsAsTheApp() {
        QS_BACKEND(b, u"same.db"_qs);
        const QString error = MakeTypedTable(b);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString sql = u"SELECT typed.*, i * 2 AS twice, 'x' || s AS expr FROM typed"_qs;
        const QString cli_out = Path(u"cli_%1.xlsx"_qs.arg(b.name));
        const QString app_out = Path(u"app_%1.xlsx"_qs.arg(b.name));

        const ExporterResult r = RunExporter(Args(Definitions(b.definition), sql, cli_out));
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));  // no terminal: no progress
        QRegularExpression line(u"^rows=3 sheets=1 bytes=(\\d+) seconds=\\d+\\.\\d\\d\\n$"_qs);
        const QRegularExpressionMatch m = line.match(r.Out());
        QVERIFY2(m.hasMatch(), qPrintable(r.Out()));
        QCOMPARE(m.captured(1).toLongLong(), QFileInfo(cli_out).size());

        AppExport(b.definition, sql, app_out);
        const QString cli_cells = Cells(cli_out);
        QVERIFY2(!cli_cells.startsWith(u"ERROR"_qs), qPrintable(cli_cells));
        QCOMPARE(cli_cells, Cells(app_out));
        QVERIFY2(cli_cells.contains(u"[\"text\", \"s\"]"_qs), qPrintable(cli_cells));
    }

    // Times that PostgreSQL writes and Qt's time type cannot hold (a zone offset, the end of the
    // day) keep the database's text, in the exporter and in the app; other times stay times.
    void PostgresTimesKeepTheirText() {
        const QStringList definition = qs::test::ServerDefinition(u"PG"_qs);
        QS_REQUIRE_SERVER(definition);
        const QString sql =
            u"SELECT t, tz FROM (VALUES ('13:05:09'::time, '13:05:09+02'::timetz), "
            "('24:00:00', '10:20:30-03:30'), (NULL, NULL)) v(t, tz)"_qs;
        const QString cli_out = Path(u"times.xlsx"_qs);
        const ExporterResult r = RunExporter(Args(Definitions(definition), sql, cli_out));
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QString cells = Cells(cli_out);
        QCOMPARE(cells,
                 u"{\"sheets\": [\"Sheet1\"]}\n"
                 "[[\"t\", \"s\"], [\"tz\", \"s\"]]\n"
                 "[[\"1899-12-30 13:05:09\", \"s\"], [\"13:05:09+02\", \"s\"]]\n"
                 "[[\"24:00:00\", \"s\"], [\"10:20:30-03:30\", \"s\"]]\n"
                 "[[null, \"n\"], [null, \"n\"]]\n"_qs);
        const QString app_out = Path(u"times_app.xlsx"_qs);
        AppExport(definition, sql, app_out);
        QCOMPARE(Cells(app_out), cells);
    }

    // Types that Qt's driver reads with atoi (regproc, xid, cid, void) arrive as the server
    // sends them, and the types without a reading of their own as the app reads them through
    // Qt, in both modes, with parameters or without; a statement that fails before its first
    // row and one that fails after rows are worded as Qt's driver words them, and leave no
    // workbook.
    void PostgresReadsAsTheApp() {
        const QStringList definition = qs::test::ServerDefinition(u"PG"_qs);
        QS_REQUIRE_SERVER(definition);
        const QString sql =
            u"SELECT 'boolin'::regproc AS rp, '123'::xid AS x, '4000000000'::xid AS big, "
            "'7'::cid AS c, pg_sleep(0) AS v, NULL::xid AS n, '1 day'::interval AS iv, "
            "'{1,2}'::int[] AS arr, B'101' AS bits, '{\"a\":1}'::jsonb AS j"_qs;
        const QString defs = Definitions(definition);
        for (const bool typed : {false, true}) {
            const QString cli_out = Path(u"odd_%1.xlsx"_qs.arg(int(typed)));
            const QString app_out = Path(u"odd_app_%1.xlsx"_qs.arg(int(typed)));
            QStringList args = Args(defs, sql, cli_out);
            if (typed) args << u"--typed"_qs;
            const ExporterResult r = RunExporter(args);
            QVERIFY2(r.status == 0, qPrintable(r.err));
            AppExport(definition, sql, app_out, typed);
            const QString cells = Cells(cli_out);
            QVERIFY2(!cells.startsWith(u"ERROR"_qs), qPrintable(cells));
            QCOMPARE(cells, Cells(app_out));
            const QString counters = typed ? u"[123, \"n\"], [4000000000, \"n\"], [7, \"n\"]"_qs
                                           : u"[\"123\", \"s\"], [\"4000000000\", \"s\"], "
                                             "[\"7\", \"s\"]"_qs;
            QVERIFY2(cells.contains(u"[[\"boolin\", \"s\"], "_qs + counters +
                                    u", [null, \"str\"], [null, \"n\"], "_qs),
                     qPrintable(cells));
            // Through libpq's parameters the same.
            const QString bound_out = Path(u"odd_bound_%1.xlsx"_qs.arg(int(typed)));
            args = Args(defs, sql + u" WHERE :p = 'x'"_qs, bound_out) << u"--param"_qs << u"p=x"_qs;
            if (typed) args << u"--typed"_qs;
            const ExporterResult bound = RunExporter(args);
            QVERIFY2(bound.status == 0, qPrintable(bound.err));
            QCOMPARE(Cells(bound_out), cells);
        }

        const struct {
            const char* sql;
            const char* message;
        } failures[] = {
            {"SELECT 1 / (20000 - g) AS x FROM generate_series(1, 30000) g",
             "querysheet-export: ERROR:  division by zero\n(22012)\nQPSQL: Unable to get result\n"},
            {"SELECT 1 / (g - 1) AS x FROM generate_series(1, 3) g",
             "querysheet-export: ERROR:  division by zero\n(22012)\nQPSQL: Unable to create "
             "query\n"},
        };
        for (const auto& f : failures) {
            const QString out = Path(u"failed.xlsx"_qs);
            const ExporterResult r = RunExporter(Args(defs, QString::fromUtf8(f.sql), out));
            QCOMPARE(r.status, 1);
            QCOMPARE(r.err, QString::fromUtf8(f.message));
            QVERIFY(!QFileInfo::exists(out));
        }
    }

    // The statement from a file and from standard input; an existing target is replaced.
    void StatementSources() {
        const QStringList db = TypedSqlite(u"sources.db"_qs);
        const QString defs = Definitions(db);
        const QString out = Path(u"sources.xlsx"_qs);
        qs::test::WriteFile(out, "old content");
        // A leading comment and a byte-order mark are fine.
        qs::test::WriteFile(Path(u"q.sql"_qs),
                            "\xEF\xBB\xBF-- the first row\nSELECT i, s FROM typed WHERE i = 1");
        QStringList args = Args(defs, {}, out);
        args[4] = u"--sql-file"_qs;
        args[5] = Path(u"q.sql"_qs);
        ExporterResult r = RunExporter(args);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.Out().startsWith(u"rows=1 sheets=1 "_qs), qPrintable(r.Out()));
        QCOMPARE(qs::test::ReadSheet(out), QStringList({u"i\ts"_qs, u"1\ttext"_qs}));

        args[5] = u"-"_qs;
        r = RunExporter(args, "SELECT s FROM typed WHERE i < 0");
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(qs::test::ReadSheet(out), QStringList({u"s"_qs, u" lead"_qs}));
    }

    // --out /dev/stdout is standard output, written in place whether it is a pipe or a file:
    // the workbook arrives whole, and the summary goes to standard error, never into it.
    void StandardOutputByName() {
        const QString defs = Definitions(TypedSqlite(u"by_name.db"_qs));
        const QStringList args =
            Args(defs, u"SELECT i, s FROM typed WHERE i = 1"_qs, u"/dev/stdout"_qs);
        for (const bool into_file : {false, true}) {
            const QString out = Path(into_file ? u"redirected.xlsx"_qs : u"piped.xlsx"_qs);
            QProcess p;
            p.setProgram(QStringLiteral(QS_EXPORTER));
            p.setArguments(args);
            if (into_file) p.setStandardOutputFile(out);
            p.start();
            QVERIFY(p.waitForFinished(60000));
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(err));
            if (!into_file) qs::test::WriteFile(out, p.readAllStandardOutput());
            QVERIFY2(err.startsWith(u"rows=1 sheets=1 bytes=%1 "_qs.arg(QFileInfo(out).size())),
                     qPrintable(err));
            QCOMPARE(qs::test::ReadSheet(out), QStringList({u"i\ts"_qs, u"1\ttext"_qs}));
        }
    }

    // On a terminal the exporter shows its progress; --quiet and a pipe keep stderr clean.
    void ProgressOnATerminal() {
        // The rows start after half a second, past the first progress update, however fast the
        // export is.
        const QStringList definition = qs::test::ServerDefinition(u"PG"_qs);
        QS_REQUIRE_SERVER(definition);
        const QString defs = Definitions(definition, u"progress.ini"_qs);
        const QString sql =
            u"SELECT i, 'row ' || i AS name FROM generate_series(1, 400000) i "
            "CROSS JOIN pg_sleep(0.5)"_qs;
        for (const bool quiet : {false, true}) {
            QStringList command = Args(defs, sql, Path(u"progress.xlsx"_qs));
            if (quiet) command << u"--quiet"_qs;
            QString line = QStringLiteral(QS_EXPORTER);
            for (QString a : command) line += u" '"_qs + a.replace(u"'"_qs, u"'\\''"_qs) + u'\'';
            // script(1) gives the program a terminal and copies what it writes there.
            QProcess p;
            p.start(u"script"_qs, {u"-qefc"_qs, line, u"/dev/null"_qs});
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.exitCode(), 0);
            const QString seen = QString::fromUtf8(p.readAllStandardOutput());
            QVERIFY2(seen.contains(u"rows=400000 sheets=1"_qs), qPrintable(seen));
            QCOMPARE(seen.contains(u"records/s"_qs), !quiet);
        }
    }

    // SIGINT and SIGTERM stop a running export: the target keeps its content, no temporary file
    // is left, and the status says which signal it was.
    void CancelBySignal_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SQLite SIGINT") << u"SQLite"_qs << SIGINT;
        QTest::newRow("SQLite SIGTERM") << u"SQLite"_qs << SIGTERM;
        QTest::newRow("PG SIGINT") << u"PG"_qs << SIGINT;
        QTest::newRow("PG SIGTERM") << u"PG"_qs << SIGTERM;
        // Its rows are read ahead on a thread of their own while the sheet is written.
        QTest::newRow("FB SIGINT") << u"FB"_qs << SIGINT;
        QTest::newRow("FB SIGTERM") << u"FB"_qs << SIGTERM;
    }
    void CancelBySignal() {
        QS_BACKEND(b, u"cancel.db"_qs);
        const QString folder = Path(u"cancel"_qs);
        QVERIFY(QDir().mkpath(folder));
        const QString out = folder + u"/out.xlsx"_qs;
        qs::test::WriteFile(out, "old content");
        QProcess p;
        QVERIFY(StartLongExport(p, Args(Definitions(b.definition), ManyRows(b), out), folder, out));
        QFETCH(int, signal_number);
        ::kill(static_cast<pid_t>(p.processId()), signal_number);
        QVERIFY(p.waitForFinished(60000));
        CheckEndedBySignal(p, signal_number, folder);
    }

    // A signal ends the exporter within moments wherever it waits: on a server that stopped
    // answering before the first row or while connecting, on a FIFO nobody writes to, on a
    // standard input that never closes, on a FIFO target nobody reads, on a target that another
    // writer keeps locked. The target stays as it was, and nothing is left.
    void SignalWhileBlocked_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("signal_number");
        for (const char* where :
             {"stalled before the first row", "connect gets no reply", "FIFO as definitions",
              "FIFO as statement file", "standard input never closes", "FIFO target unread",
              "target locked"}) {
            for (int signal_number : {SIGINT, SIGTERM})
                QTest::addRow("%s, %s", where, signal_number == SIGINT ? "SIGINT" : "SIGTERM")
                    << QString::fromLatin1(where) << signal_number;
        }
    }
    void SignalWhileBlocked() {
        QFETCH(QString, where);
        QFETCH(int, signal_number);
        const bool target_wait = where == u"FIFO target unread" || where == u"target locked";
        const QString folder = Path(u"blocked"_qs);
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString out = folder + u"/out.xlsx"_qs;
        qs::test::WriteFile(out, "old content");
        QStringList args = Args(Definitions(qs::test::SqliteDefinition(Path(u"blocked.db"_qs))),
                                u"SELECT 1"_qs, out);
        { Direct create(qs::test::SqliteDefinition(Path(u"blocked.db"_qs))); }
        std::unique_ptr<qs::test::StallingProxy> proxy;
        std::unique_ptr<qs::test::SilentListener> silent;
        QFile locked(out);
        const QString fifo = Path(u"blocked.fifo"_qs);
        const QString second_name = Path(u"blocked second name.xlsx"_qs);
        QFile::remove(fifo);
        QFile::remove(second_name);
        if (where.startsWith(u"stalled") || where.startsWith(u"connect")) {
            QStringList pg = qs::test::ServerDefinition(u"PG"_qs);
            QS_REQUIRE_SERVER(pg);
            int port = 0;
            if (where.startsWith(u"stalled")) {
                proxy = std::make_unique<qs::test::StallingProxy>(
                    qs::ParamValue(pg, u"Port"_qs, u"5432"_qs).toInt(),
                    std::numeric_limits<qint64>::max());
                port = proxy->Port();
            } else {
                silent = std::make_unique<qs::test::SilentListener>();
                port = silent->Port();
            }
            pg.removeIf([](const QString& e) {
                return e.startsWith(u"Server="_qs) || e.startsWith(u"Port="_qs);
            });
            pg << u"Server=127.0.0.1"_qs << u"Port="_qs + QString::number(port);
            args[1] = Definitions(pg);
            args[5] = u"SELECT pg_sleep(1) AS slept"_qs;
        } else if (where == u"FIFO target unread") {
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
            args[7] = fifo;
        } else if (where.startsWith(u"FIFO")) {
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
            args[where.endsWith(u"definitions"_qs) ? 1 : 5] = fifo;
            if (where.endsWith(u"file"_qs)) args[4] = u"--sql-file"_qs;
        } else if (where == u"target locked") {
            // A second name makes the target one written in place, under its lock.
            QCOMPARE(::link(QFile::encodeName(out).constData(),
                            QFile::encodeName(second_name).constData()),
                     0);
            QVERIFY(locked.open(QIODevice::ReadOnly));
            QCOMPARE(::flock(locked.handle(), LOCK_EX), 0);
        } else {
            args[4] = u"--sql-file"_qs;
            args[5] = u"-"_qs;
        }
        QProcess p;
        p.start(QStringLiteral(QS_EXPORTER), args);
        QVERIFY(p.waitForStarted());
        if (where.startsWith(u"standard input")) p.write("SELECT ");  // and never more
        QElapsedTimer t;
        t.start();
        if (proxy) {
            // Stalled once the statement runs in the server: its answer never comes.
            while (proxy->Accepted() == 0 && t.elapsed() < 30000) QThread::msleep(10);
            QThread::msleep(300);
            proxy->StallNow();
            QThread::msleep(1500);
        } else {
            // The target's waits begin once the workbook is complete.
            QThread::msleep(target_wait ? 1500 : 700);
        }
        QCOMPARE(p.state(), QProcess::Running);
        const qint64 ms = qs::test::SignalAndWait(p, p.processId(), signal_number);
        QVERIFY2(ms >= 0, "the signal did not end the exporter");
        qInfo("control back %lld ms after the signal", ms);
        // Giving up on the work takes longer: the target's waits end on the signal itself.
        QVERIFY2(ms < (target_wait ? 1000 : 2000), qPrintable(QString::number(ms)));
        CheckEndedBySignal(p, signal_number, folder);
        if (where == u"FIFO target unread") {
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        }
        QFile::remove(fifo);
        QFile::remove(second_name);
    }

    // A signal also stops a statement that is still running in the server or the library,
    // before its first row: the database is asked to cancel it.
    void CancelRunningStatement_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("bound");  // the length given as a parameter the library binds
        QTest::newRow("SQLite") << u"SQLite"_qs << false;
        QTest::newRow("PG") << u"PG"_qs << false;
        QTest::newRow("SQLite bound") << u"SQLite"_qs << true;
        QTest::newRow("PG bound") << u"PG"_qs << true;
    }
    void CancelRunningStatement() {
        QS_BACKEND(b, u"stuck.db"_qs);
        QFETCH(bool, bound);
        QStringList definition = b.definition;
        if (b.Postgres()) definition << u"ApplicationName=qs_cli_stuck"_qs;
        QString sql = b.Postgres()
                          ? u"SELECT pg_sleep(120) AS slept"_qs
                          : u"WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r "
                            "WHERE i < 10000000000) SELECT count(*) AS n FROM r"_qs;
        QStringList params;
        if (bound) {
            sql.replace(b.Postgres() ? u"120"_qs : u"10000000000"_qs, u":length"_qs);
            params = {u"--param"_qs, b.Postgres() ? u"length=120"_qs : u"length=10000000000"_qs};
        }
        const QString out = Path(u"stuck.xlsx"_qs);
        QProcess p;
        p.start(QStringLiteral(QS_EXPORTER), Args(Definitions(definition), sql, out) + params);
        QVERIFY(p.waitForStarted());
        QElapsedTimer t;
        t.start();
        if (b.Postgres()) {
            while (b.direct
                       ->Scalar(u"SELECT count(*) FROM pg_stat_activity WHERE "
                                "application_name = 'qs_cli_stuck' AND state = 'active'"_qs)
                       .toInt() == 0) {
                QVERIFY(t.elapsed() < 30000 && p.state() == QProcess::Running);
                QThread::msleep(50);
            }
        }
        QThread::msleep(1000);
        QCOMPARE(p.state(), QProcess::Running);
        t.restart();
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 130);
        QVERIFY2(t.elapsed() < 10000, "the statement ran on after the cancel");
        QVERIFY(!QFile::exists(out));
    }

    // A PostgreSQL connection that breaks in the middle of the result fails the export; the
    // records read before the break are not written anywhere.
    void BrokenConnection() {
        QStringList definition = qs::test::ServerDefinition(u"PG"_qs);
        QS_REQUIRE_SERVER(definition);
        definition << u"ApplicationName=qs_cli_broken"_qs;
        Direct admin(definition);
        QVERIFY2(admin.ok(), qPrintable(admin.error()));
        const QString folder = Path(u"broken"_qs);
        QVERIFY(QDir().mkpath(folder));
        const QString out = folder + u"/out.xlsx"_qs;
        qs::test::WriteFile(out, "old content");
        QProcess p;
        QVERIFY(StartLongExport(p, Args(Definitions(definition), PostgresManyRows(), out), folder,
                                out));
        const QVariant killed = admin.Scalar(
            u"SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
            "WHERE application_name = 'qs_cli_broken' AND pid <> pg_backend_pid()"_qs);
        QCOMPARE(killed.toInt(), 1);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(u"terminat"_qs) || err.contains(u"server closed the connection"_qs),
                 qPrintable(err));
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QCOMPARE(ReadFileText(out), u"old content"_qs);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({u"out.xlsx"_qs}));
    }

    // No message shows a password: not the server's, not the driver's, not one quoting the
    // definition.
    void PasswordNeverShown_data() {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("PG wrong password") << u"PG wrong password"_qs;
        QTest::newRow("PG closed port") << u"PG closed port"_qs;
        QTest::newRow("PG bad sql") << u"PG bad sql"_qs;
        QTest::newRow("FB wrong password") << u"FB wrong password"_qs;
        QTest::newRow("ODBC unknown driver") << u"ODBC unknown driver"_qs;
        QTest::newRow("message quoting it") << u"message quoting it"_qs;
    }
    void PasswordNeverShown() {
        QFETCH(QString, case_name);
        const QString secret = u"Sw0rdfish7Q"_qs;
        QStringList definition;
        QString sql = u"SELECT 1 AS one"_qs;
        const auto with_password = [&](QStringList def, const QString& password) {
            for (QString& e : def)
                if (e.startsWith(u"Password="_qs)) e = u"Password="_qs + password;
            return def;
        };
        if (case_name.startsWith(u"PG"_qs)) {
            definition = qs::test::ServerDefinition(u"PG"_qs);
            QS_REQUIRE_SERVER(definition);
            if (case_name == u"PG wrong password") definition = with_password(definition, secret);
            if (case_name == u"PG closed port") {
                definition = with_password(definition, secret);
                definition << u"Port=1"_qs;
                definition.removeIf([](const QString& e) { return e == u"Port=5432"_qs; });
            }
            if (case_name == u"PG bad sql") sql = u"SELECT * FROM no_such_table"_qs;
        } else if (case_name == u"FB wrong password") {
            definition = with_password(qs::test::ServerDefinition(u"FB"_qs), secret);
            QS_REQUIRE_SERVER(definition);
            sql = u"SELECT 1 FROM rdb$database"_qs;
        } else if (case_name == u"ODBC unknown driver") {
            definition = {u"DriverID=MSSQL"_qs, u"Driver=NoSuchDriver"_qs, u"Server=127.0.0.1"_qs,
                          u"User_Name=sa"_qs, u"Password="_qs + secret};
        } else {
            definition = {u"DriverID=SQLite"_qs, u"Database="_qs + Path(secret + u".db"_qs),
                          u"Password="_qs + secret};
        }
        // The real password of a server definition must not show either.
        QString password;
        for (const QString& e : definition)
            if (e.startsWith(u"Password="_qs)) password = e.mid(9);
        QVERIFY(!password.isEmpty());
        const ExporterResult r =
            RunExporter(Args(Definitions(definition), sql, Path(u"secret.xlsx"_qs)));
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.size() > 30);
        QVERIFY2(!r.err.contains(password) && !r.Out().contains(password), qPrintable(r.err));
        if (case_name == u"message quoting it")
            QVERIFY2(r.err.contains(u"********.db"_qs), qPrintable(r.err));
        if (case_name == u"PG bad sql")
            QVERIFY2(r.err.contains(u"no_such_table"_qs), qPrintable(r.err));
    }

    // --typed: numbers, dates, times and booleans come back typed in openpyxl and LibreOffice;
    // a 16-digit integer stays text so that nothing is rounded; NULL is no cell.
    void TypedCells_data() {
        QTest::addColumn<QString>("backend");
        for (const char* name : {"SQLite", "FB", "PG"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void TypedCells() {
        QS_BACKEND(b, u"typed.db"_qs);
        const QString error = MakeTypedTable(b);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString out = Path(u"typed_%1.xlsx"_qs.arg(b.name));
        const ExporterResult r = RunExporter(
            Args(Definitions(b.definition), u"SELECT * FROM typed"_qs, out) << u"--typed"_qs);
        QVERIFY2(r.status == 0, qPrintable(r.err));

        const QString openpyxl = qs::test::RunPython(
            u"import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0])"_qs,
            {ScriptPath("typed_cells.py"), out});
        QCOMPARE(openpyxl.split(u'\n'),
                 QStringList({u"int:1 | str:9007199254740993 | float:12345.67 | float:0.5 | "
                              "str:text | datetime:2024-02-29 00:00:00 | time:13:05:09 | "
                              "datetime:2024-02-29 13:05:09 | bool:True"_qs,
                              QString(),  // a row of NULLs has no cells
                              u"int:-2 | int:-5 | float:-0.01 | float:1e+20 | str: lead | "
                              "datetime:1999-12-31 00:00:00 | time:00:00:00 | "
                              "datetime:2000-01-01 00:00:00 | bool:False"_qs,
                              QString()}));

        QProcess lo;
        lo.start(u"/usr/bin/python3"_qs, {ScriptPath("libreoffice_types.py"), out});
        QVERIFY(lo.waitForFinished(300000));
        QVERIFY2(lo.exitCode() == 0, lo.readAllStandardError().constData());
        QString shown = QString::fromUtf8(lo.readAllStandardOutput());
        // Dates and times are checked by value: how they show is the number format's business.
        shown.replace(QRegularExpression(u"((?:date|time):[^=| ]*)=\"[^\"]*\""_qs), u"\\1"_qs);
        QCOMPARE(shown.split(u'\n'),
                 QStringList({u"float:1=\"1\" | string:9007199254740993=\"9007199254740993\" | "
                              "float:12345.67=\"12345.67\" | float:0.5=\"0.5\" | "
                              "string:text=\"text\" | date:2024-02-29 | time:PT13H05M09S | "
                              "date:2024-02-29T13:05:09 | float:1=\"TRUE\""_qs,
                              QString(),
                              u"float:-2=\"-2\" | float:-5=\"-5\" | float:-0.01=\"-0.01\" | "
                              "float:1E+020=\"1E+020\" | string: lead=\" lead\" | "
                              "date:1999-12-31 | time:PT00H00M00S | date:2000-01-01 | "
                              "float:0=\"FALSE\""_qs,
                              QString()}));
    }

    // Real Access files through the MDBTools driver: plain and typed, with parameters, and what
    // the driver cannot do said as such. Nothing of the driver's own output reaches stderr.
    void AccessFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("args");  // the statement and its options
        QTest::addColumn<QString>("cells");     // or the message, when the export fails
        const QString sheet = uR"({"sheets": ["Sheet1"]})"_qs + u'\n';
        QTest::newRow("Jet 3 plain")
            << u"testodbc.mdb"_qs
            << QStringList{u"--sql"_qs, u"SELECT * FROM FPdev WHERE id > 6"_qs}
            << sheet +
                   uR"([["id", "s"], ["UserName", "s"], ["InstEmail", "s"]]
[[7, "n"], ["Peter Vreman", "s"], ["pfv@worldonline.nl", "s"]]
[[8, "n"], ["Gerry Dubois", "s"], ["gerry@webworks.ml.org", "s"]])"_qs;
        QTest::newRow("Jet 3 typed, parameters")
            << u"testodbc.mdb"_qs
            << QStringList{u"--sql"_qs,
                           u"SELECT id, UserName FROM FPdev WHERE id = :id OR UserName = :n"_qs,
                           u"--param"_qs,
                           u"id=3"_qs,
                           u"--param-type"_qs,
                           u"id=int"_qs,
                           u"--param"_qs,
                           u"n=Peter Vreman"_qs,
                           u"--typed"_qs}
            << sheet +
                   uR"([["id", "s"], ["UserName", "s"]]
[[3, "n"], ["Carl-Eric Codere", "s"]]
[[7, "n"], ["Peter Vreman", "s"]])"_qs;
        // Booleans, a timestamp and a memo; the driver reports the number columns as long text.
        QTest::newRow("Jet 4 typed")
            << u"Monitor.mdb"_qs
            << QStringList{u"--sql"_qs,
                           u"SELECT ID, LineNumber, Graph_Day, Graph_EMail, LastVisit, Comment "
                           "FROM Monitor_Authenticate"_qs,
                           u"--typed"_qs}
            << sheet +
                   uR"([["ID", "s"], ["LineNumber", "s"], ["Graph_Day", "s"], ["Graph_EMail", "s"], ["LastVisit", "s"], ["Comment", "s"]]
[[1, "n"], ["1234567890", "s"], [true, "b"], [false, "b"], ["2000-06-17 20:36:24", "d"], ["Example Circuit Added For Monitor Example To Potential New Clients", "s"]])"_qs;
        // The driver takes no parameters: values become literals, which cannot hold a quote.
        QTest::newRow("Jet 3 text parameter with a quote")
            << u"testodbc.mdb"_qs
            << QStringList{u"--sql"_qs, u"SELECT id FROM FPdev WHERE UserName = :n"_qs,
                           u"--param"_qs, u"n=O'Brien"_qs}
            << u"querysheet-export: The MDBTools ODBC driver takes no parameters, so values go "
               "into the statement as literals, and its literals cannot hold a single quote: "
               "parameter 1 has one.\nUnable to bind the statement's parameters"_qs;
        // The driver cannot test IS NULL: it says so only on stderr and leaves out every row.
        QTest::newRow("Jet 3 condition the driver cannot test")
            << u"testodbc.mdb"_qs
            << QStringList{u"--sql"_qs, u"SELECT id FROM FPdev WHERE UserName IS NULL"_qs}
            << u"querysheet-export: The ODBC driver cannot do what this statement needs: Calling "
               "mdb_test_sarg on unknown operator.  Add code to mdb_test_string() for operator 10"_qs;
        QTest::newRow("Jet 3 statement the driver cannot parse")
            << u"testodbc.mdb"_qs
            << QStringList{u"--sql"_qs, u"SELECT id FROM FPdev GROUP BY id"_qs}
            << u"querysheet-export: Couldn't parse SQL.\nUnable to execute statement"_qs;
    }
    void AccessFiles() {
        QFETCH(QString, file);
        QFETCH(QStringList, args);
        QFETCH(QString, cells);
        const QString path = qs::test::AccessFile(file);
        QS_REQUIRE_ACCESS_FILE(path);
        const QString out = Path(u"access.xlsx"_qs);
        QFile::remove(out);
        const ExporterResult r = RunExporter(
            QStringList{u"--definitions"_qs, Definitions(qs::test::AccessDefinition(path)),
                        u"--connection"_qs, u"db"_qs, u"--out"_qs, out, u"--quiet"_qs} +
            args);
        if (r.status != 0) {
            QCOMPARE(r.err.trimmed(), cells);
            QVERIFY(!QFile::exists(out));
            return;
        }
        QCOMPARE(r.err, QString());
        QCOMPARE(Cells(out).trimmed(), cells);
    }

    // Behind pgbouncer in transaction mode: a statement with parameters, in both modes.
    void PooledPostgres() {
        const QStringList pooled = qs::test::PooledPostgresDefinition();
        QS_REQUIRE_SERVER(pooled);
        Direct setup(qs::test::ServerDefinition(u"PG"_qs));
        QCOMPARE(setup.Exec({u"DROP TABLE IF EXISTS qs_x_pool"_qs,
                             u"CREATE TABLE qs_x_pool (id integer, name text, d date)"_qs,
                             u"INSERT INTO qs_x_pool SELECT g, 'row ' || g, DATE '2024-01-01' + g "
                             "FROM generate_series(1, 5000) g"_qs}),
                 QString());
        const QString defs = Definitions(pooled, u"pooled.ini"_qs);
        for (const QString& mode : {u"--quiet"_qs, u"--typed"_qs}) {
            const QString out = Path(u"pooled.xlsx"_qs);
            const ExporterResult r = RunExporter(
                Args(defs,
                     u"SELECT id, name, d FROM qs_x_pool WHERE id > :low AND d <= :until "
                     "ORDER BY id"_qs,
                     out)
                << mode << u"--param"_qs << u"low=4997"_qs << u"--param"_qs
                << u"until=2040-01-01"_qs << u"--param-type"_qs << u"until=date"_qs);
            QVERIFY2(r.status == 0, qPrintable(r.err));
            const QStringList lines = Cells(out).trimmed().split(u'\n');
            QCOMPARE(lines.size(), 5);  // the sheet list, the titles, three rows
            QCOMPARE(lines[4],
                     mode == u"--typed"_qs
                         ? uR"([[5000, "n"], ["row 5000", "s"], ["2037-09-09 00:00:00", "d"]])"_qs
                         : uR"([[5000, "n"], ["row 5000", "s"], ["2037-09-09", "s"]])"_qs);
        }
    }

    // A result past one worksheet goes on in Sheet2, under its own title row.
    void SecondSheet() {
        const QString defs = Definitions(TypedSqlite(u"sheets.db"_qs));
        const QString out = Path(u"sheets.xlsx"_qs);
        const ExporterResult r =
            RunExporter(Args(defs,
                             u"WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r "
                             "WHERE i < 1048580) SELECT i FROM r"_qs,
                             out));
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.Out().startsWith(u"rows=1048580 sheets=2 "_qs), qPrintable(r.Out()));
        const QString tail = qs::test::RunPython(
            u"import sys, openpyxl\n"
            "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
            "print(book.sheetnames)\n"
            "print([book[n].max_row for n in book.sheetnames])\n"
            "for row in book['Sheet2'].iter_rows(values_only=True): print(row)\n"_qs,
            {out});
        // A read-only reader takes each sheet's size from its <dimension>, written at the
        // sheet's end although the rows were counted only as they came.
        QCOMPARE(tail,
                 u"['Sheet1', 'Sheet2']\n[1048576, 6]\n('i',)\n"_qs
                 u"('1048576',)\n('1048577',)\n('1048578',)\n('1048579',)\n('1048580',)\n"_qs);
    }
};

QTEST_MAIN(ExporterTest)
#include "exporter_test.moc"
