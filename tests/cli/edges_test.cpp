// SPDX-License-Identifier: Apache-2.0
// querysheet-export at the edges of its process: a signal that comes once the workbook is in
// place, a signal while it asks for a password, standard streams closed or redirected onto a
// file, a reader that goes away, server notices, and what a core file would show. Run as a
// program under a shell, strace and a terminal (script), the way users and attackers run it.
#include <signal.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "tests/cli/exporter_run.h"
#include "tests/support/backends.h"
#include "tests/support/definition_files.h"
#include "tests/support/stall_tools.h"
#include "tests/support/workbooks.h"

using qs::test::Direct;

namespace {

QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class EdgesTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // A SQLite file with a small table t and a definitions file naming it "db".
    QString SqliteDefinitions() {
        const QString db = Path(u"edges.db"_qs);
        if (!QFile::exists(db)) {
            Direct direct(qs::test::SqliteDefinition(db));
            if (!direct
                     .Exec({u"CREATE TABLE t (a INTEGER, b TEXT)"_qs,
                            u"INSERT INTO t VALUES (1, 'one'), (2, 'two')"_qs})
                     .isEmpty())
                return {};
        }
        return qs::test::WriteFile(Path(u"edges.ini"_qs),
                                   qs::test::Section(u"db"_qs, qs::test::SqliteDefinition(db)));
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Once the new file is in place the export has succeeded, whenever the signal comes: held
    // by strace just after its rename, the exporter gets SIGINT and still reports success.
    void SignalAfterCommit() {
        const QString strace = QStandardPaths::findExecutable(u"strace"_qs);
        QVERIFY2(!strace.isEmpty(), "strace is needed (scripts/install-deps.sh installs it)");
        const QString defs = SqliteDefinitions();
        const QString out = Path(u"commit.xlsx"_qs);
        qs::test::WriteFile(out, "old content");
        QProcess p;
        p.start(strace, {u"-f"_qs, u"-o"_qs, u"/dev/null"_qs, u"-e"_qs,
                         u"trace=rename,renameat,renameat2"_qs, u"-e"_qs,
                         u"inject=rename,renameat,renameat2:delay_exit=700000"_qs,
                         QStringLiteral(QS_EXPORTER), u"--definitions"_qs, defs, u"--connection"_qs,
                         u"db"_qs, u"--sql"_qs, u"SELECT * FROM t"_qs, u"--out"_qs, out});
        QVERIFY(p.waitForStarted());
        QElapsedTimer t;
        t.start();
        while (ReadAll(out) == u"old content"_qs && t.elapsed() < 30000) QThread::msleep(5);
        QVERIFY2(ReadAll(out) != u"old content"_qs, "the target was never replaced");
        const qint64 pid = qs::test::FindExporter(defs);
        QVERIFY(pid > 0);
        ::kill(static_cast<pid_t>(pid), SIGINT);
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(QString::fromUtf8(p.readAllStandardOutput()).startsWith(u"rows=2 sheets=1"_qs),
                 qPrintable(err));
        QVERIFY2(err.contains(u"SIGINT came once the workbook was complete"_qs), qPrintable(err));
        QVERIFY2(!err.contains(u"left as it was"_qs), qPrintable(err));
        QCOMPARE(qs::test::ReadSheet(out).value(1), u"1\tone"_qs);
    }

    // Standard streams as scripts leave them: closed, a regular file opened read-write over a
    // longer one, a pipe whose reader stops early.
    void StandardStreams_data() {
        QTest::addColumn<QString>("command");  // bash; "$@" are the exporter's own arguments
        QTest::addColumn<QString>("out");
        QTest::addColumn<bool>("statement_from_stdin");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("workbook_in_file");  // into.xlsx holds the workbook
        const auto row = [](const char* name, const char* command, const char* out, bool stdin_sql,
                            int status, const char* message, bool workbook) {
            QTest::newRow(name) << QString::fromLatin1(command) << QString::fromLatin1(out)
                                << stdin_sql << status << QString::fromLatin1(message) << workbook;
        };
        row("standard input closed", R"("$0" "$@" <&-)", "into.xlsx", true, 2,
            "--sql-file - reads the statement from standard input, which is closed", false);
        row("standard output closed, workbook there", R"("$0" "$@" >&-)", "-", false, 2,
            "--out - writes the workbook to standard output, which is closed", false);
        row("standard output closed, workbook to a file", R"("$0" "$@" >&-)", "into.xlsx", false, 0,
            "", true);
        row("--out - onto a longer file", R"("$0" "$@" 1<>into.xlsx)", "-", false, 0, "", true);
        row("--out /dev/stdout onto a longer file", R"("$0" "$@" 1<>into.xlsx)", "/dev/stdout",
            false, 0, "", true);
        // Not from a stream, but the same shape: bytes a shell passes that are not UTF-8.
        row("statement argument not UTF-8", R"sh("$0" "$@" --sql "$(printf 'SELECT 1 AS \351')")sh",
            "into.xlsx", false, 2, "the value of --sql holds bytes that are not UTF-8 text", false);
        row("reader stops early",
            R"("$0" "$@" | head -c 1000 > /dev/null; exit "${PIPESTATUS[0]}")", "-", false, 1,
            "its reader closed it before the workbook was complete (broken pipe)", false);
    }
    void StandardStreams() {
        QFETCH(QString, command);
        QFETCH(QString, out);
        QFETCH(bool, statement_from_stdin);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, workbook_in_file);
        const QString folder = Path(u"streams"_qs);
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // Longer than the workbook: its old bytes must not remain after it.
        qs::test::WriteFile(folder + u"/into.xlsx"_qs, QByteArray(2000000, 'z'));
        // Larger than a pipe holds, so that a reader that stops early is noticed.
        const QString sql =
            u"WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r "
            "WHERE i < 30000) SELECT i, 'row ' || i AS name FROM r"_qs;
        QStringList args = {u"--definitions"_qs, SqliteDefinitions(),
                            u"--connection"_qs,  u"db"_qs,
                            u"--out"_qs,         out};
        args << (statement_from_stdin ? QStringList{u"--sql-file"_qs, u"-"_qs}
                                      : QStringList{u"--sql"_qs, sql});
        const qs::test::ExporterResult r = qs::test::RunExporterInShell(command, args, folder);
        QVERIFY2(r.status == status, qPrintable(QString::number(r.status) + u' ' + r.err));
        if (!message.isEmpty()) QVERIFY2(r.err.contains(message), qPrintable(r.err));
        if (workbook_in_file) {
            const QString check = qs::test::RunPython(
                u"import sys, zipfile, openpyxl\n"
                "z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None\n"
                "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).active\n"
                "print(sum(1 for _ in ws.iter_rows()))\n"_qs,
                {folder + u"/into.xlsx"_qs});
            QCOMPARE(check.trimmed(), u"30001"_qs);
        }
    }

    // A signal ends the exporter within moments while it waits for a password: at the prompt
    // on a terminal (whose echo comes back on), and on a desktop keyring that never answers.
    // Without a signal, the keyring's silence ends at a deadline.
    void SignalWhileAskingPassword_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("signal_number");
        for (const char* where : {"prompt", "keyring never answers"})
            for (int signal_number : {SIGINT, SIGTERM})
                QTest::addRow("%s, %s", where, signal_number == SIGINT ? "SIGINT" : "SIGTERM")
                    << QString::fromLatin1(where) << signal_number;
        QTest::newRow("keyring never answers, no signal") << u"keyring never answers"_qs << 0;
    }
    void SignalWhileAskingPassword() {
        QFETCH(QString, where);
        QFETCH(int, signal_number);
        // Never reached: the signal comes first.
        const QString defs = qs::test::WriteFile(
            Path(u"asking %1.ini"_qs.arg(QTest::currentDataTag())),
            qs::test::Section(u"db"_qs, {u"DriverID=PG"_qs, u"Server=127.0.0.1"_qs, u"Port=1"_qs,
                                         u"Database=none"_qs, u"User_Name=nobody"_qs}));
        const QString out = Path(u"asking.xlsx"_qs);
        qs::test::WriteFile(out, "old content");
        QStringList args = {u"--definitions"_qs, defs,           u"--connection"_qs, u"db"_qs,
                            u"--sql"_qs,         u"SELECT 1"_qs, u"--out"_qs,        out};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        qs::test::SilentListener silent;
        QProcess p;
        if (where == u"prompt") {
            env.remove(u"DBUS_SESSION_BUS_ADDRESS"_qs);
            env.insert(u"XDG_RUNTIME_DIR"_qs, u"/nonexistent"_qs);
            QStringList words = QStringList{QStringLiteral(QS_EXPORTER)} + args;
            for (QString& w : words) w = u"'"_qs + w.replace(u"'"_qs, u"'\\''"_qs) + u"'"_qs;
            // After the exporter: its status and the terminal's mode as it left it.
            p.setProcessEnvironment(env);
            p.start(u"script"_qs, {u"-qec"_qs, words.join(u' ') + u"; echo status=$?; stty -a"_qs,
                                   u"/dev/null"_qs});
        } else {
            QVERIFY(silent.Ok());
            env.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs,
                       u"tcp:host=127.0.0.1,port=%1"_qs.arg(silent.Port()));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(QS_EXPORTER), args);
        }
        QVERIFY(p.waitForStarted());
        QElapsedTimer t;
        t.start();
        QByteArray seen;
        if (where == u"prompt") {
            while (!seen.contains("Password for db:") && t.elapsed() < 30000) {
                p.waitForReadyRead(100);
                seen += p.readAllStandardOutput();
            }
            QVERIFY2(seen.contains("Password for db:"), seen.constData());
        }
        QThread::msleep(700);
        QCOMPARE(p.state(), QProcess::Running);
        t.restart();
        if (signal_number == 0) {
            QVERIFY(p.waitForFinished(30000));
            qInfo("ended %lld ms after the signal would have come", t.elapsed());
            QVERIFY2(t.elapsed() < 12000, qPrintable(QString::number(t.elapsed())));
            QCOMPARE(p.exitCode(), 1);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(err.contains(u"did not answer within 10 seconds"_qs), qPrintable(err));
            return;
        }
        const qint64 pid = where == u"prompt" ? qs::test::FindExporter(defs) : p.processId();
        QVERIFY(pid > 0);
        const qint64 ms = qs::test::SignalAndWait(p, pid, signal_number);
        QVERIFY2(ms >= 0, "the signal did not end the exporter");
        qInfo("control back %lld ms after the signal", ms);
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
        QString printed;
        if (where == u"prompt") {
            seen += p.readAllStandardOutput();
            printed = QString::fromUtf8(seen);
            QVERIFY2(printed.contains(u"status=%1"_qs.arg(128 + signal_number)),
                     qPrintable(printed));
            // stty -a lists "echo" when echo is on, "-echo" when off.
            static const QRegularExpression echo_on(u"(^|[\\s;])echo([\\s;]|$)"_qs);
            QVERIFY2(echo_on.match(printed.section(u"status="_qs, 1)).hasMatch(),
                     qPrintable(printed));
        } else {
            QCOMPARE(p.exitCode(), 128 + signal_number);
            printed = QString::fromUtf8(p.readAllStandardError());
        }
        QVERIFY2(printed.contains(signal_number == SIGINT ? u"cancelled by SIGINT"_qs
                                                          : u"cancelled by SIGTERM"_qs),
                 qPrintable(printed));
        QCOMPARE(ReadAll(out), u"old content"_qs);
    }

    // Server notices reach standard error escaped and marked as notices, or not at all with
    // --quiet; the workbook is unchanged by them.
    void ServerNotices_data() {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("printed") << false;
        QTest::newRow("--quiet") << true;
    }
    void ServerNotices() {
        QFETCH(bool, quiet);
        const QStringList pg = qs::test::ServerDefinition(u"PG"_qs);
        QS_REQUIRE_SERVER(pg);
        Direct direct(pg);
        QCOMPARE(direct.Exec({uR"(CREATE OR REPLACE FUNCTION qs_edges_notice() RETURNS int
                                  LANGUAGE plpgsql AS $$ BEGIN
                                  RAISE NOTICE E'\x1b]0;TITLE\x07\x1b[31mRED';
                                  RETURN 7; END $$)"_qs}),
                 QString());
        const QString out = Path(u"notice.xlsx"_qs);
        QStringList args = {
            u"--definitions"_qs,
            qs::test::WriteFile(Path(u"notice.ini"_qs), qs::test::Section(u"db"_qs, pg)),
            u"--connection"_qs,
            u"db"_qs,
            u"--sql"_qs,
            u"SELECT qs_edges_notice() AS n"_qs,
            u"--out"_qs,
            out};
        if (quiet) args << u"--quiet"_qs;
        const qs::test::ExporterResult r = qs::test::RunExporter(args);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(!r.err.contains(QChar(0x1B)) && !r.err.contains(QChar(0x07)), qPrintable(r.err));
        if (quiet)
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        else
            QVERIFY2(r.err.contains(u"querysheet-export: server notice: NOTICE:  "
                                    "\\x1B]0;TITLE\\x07\\x1B[31mRED\n"_qs),
                     qPrintable(r.err));
        QCOMPARE(qs::test::ReadSheet(out).value(1), u"7"_qs);
    }

    // A core file of an exporter that holds a password would show it: the process is not
    // dumpable then, and the environment variable's value is wiped once read.
    void NoCoreWithPassword() {
        const QStringList server = qs::test::ServerDefinition(u"PG"_qs);
        QS_REQUIRE_SERVER(server);
        QString password;
        QStringList definition;
        for (const QString& e : server) {
            if (e.startsWith(u"Password="_qs))
                password = e.mid(9);
            else
                definition << e;
        }
        QVERIFY(password.size() >= 4);
        const QString folder = Path(u"core"_qs);
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString defs =
            qs::test::WriteFile(Path(u"core.ini"_qs), qs::test::Section(u"db"_qs, definition));
        QProcess p;
        p.setWorkingDirectory(folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QS_EDGES_PASSWORD"_qs, password);
        p.setProcessEnvironment(env);
        p.start(u"bash"_qs,
                {u"-c"_qs, u"ulimit -c unlimited; exec \"$0\" \"$@\""_qs,
                 QStringLiteral(QS_EXPORTER), u"--definitions"_qs, defs, u"--connection"_qs,
                 u"db"_qs, u"--password-env"_qs, u"QS_EDGES_PASSWORD"_qs, u"--sql"_qs,
                 u"SELECT pg_sleep(4) AS slept"_qs, u"--out"_qs, folder + u"/out.xlsx"_qs});
        QVERIFY(p.waitForStarted());
        QThread::msleep(1500);  // connected, the statement running
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(p.processId()), SIGQUIT);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        // As UTF-8 and as Qt holds text, UTF-16.
        const QByteArray utf8 = password.toUtf8();
        const QByteArray utf16(reinterpret_cast<const char*>(password.utf16()),
                               password.size() * 2);
        QDirIterator files(folder, QDir::Files | QDir::Hidden);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains(utf8) && !bytes.contains(utf16), qPrintable(f.fileName()));
        }
    }
};

QTEST_GUILESS_MAIN(EdgesTest)
#include "edges_test.moc"
