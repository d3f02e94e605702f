// SPDX-License-Identifier: Apache-2.0
// The window's own road to a workbook, driven as an operator drives it: the real main window
// (offscreen), a definitions file naming a SQLite database, the statement typed into the pane,
// Execute, then Export to excel with the save dialog answered with a file name and the "File is
// saved" question answered No.
//
//   bench_window [--rows N] [--db PATH] [--out PATH] [--typed] [--sql TEXT]
//
// The table is bench_app_export's (created when the database file does not exist yet). Prints
// one line: rows=N execute_seconds=E (Execute until the first rows are painted)
// save_seconds=S (the save dialog's answer until the question) window_seconds=W (Execute until
// the question) cpu_seconds=C (the process's, all threads, from its start) peak_rss_mb=M (VmHWM)
// bytes=B. bench/bench_window.sh runs it beside querysheet-export on the same table.
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/main_window.h"
#include "app/window_services.h"
#include "bench/bench_table.h"
#include "config/local_time_zone.h"
#include "db/query.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The operator: answers the save dialog at once and says No to opening the file; errors are
// kept to be printed.
struct Answers {
    QString file_name;
    bool typed = false;
    QString settings_file;
    QStringList errors;
    QElapsedTimer save_answered;
    double save_seconds = -1;
    qint64 save_answered_ns = -1;  // on the run's clock
    qint64 question_at_ns = -1;
    double save_answered_cpu = 0, question_cpu = 0;
    const QElapsedTimer* run_clock = nullptr;
};

class Operator final : public qs::WindowServices {
  public:
    explicit Operator(Answers& a) : a_(a) {}
    void ShowError(QWidget*, const QString&, const QString& text, const QString& details) override {
        a_.errors << text + QStringLiteral(" ") + details;
    }
    bool ExecuteSaveDialog(QWidget*, qs::SaveDialog& dialog) override {
        dialog.file_name = dialog.Complete(a_.file_name);
        if (dialog.typed_cells) dialog.typed_cells = a_.typed;
        a_.save_answered.start();
        a_.save_answered_ns = a_.run_clock->nsecsElapsed();
        a_.save_answered_cpu = CpuSeconds();
        return true;
    }
    bool Confirm(QWidget*, const QString&) override {
        a_.save_seconds = a_.save_answered.nsecsElapsed() / 1e9;
        a_.question_at_ns = a_.run_clock->nsecsElapsed();
        a_.question_cpu = CpuSeconds();
        return false;
    }
    bool OpenDocument(const QString&) override { return false; }
    std::optional<qs::PasswordAnswer> AskPassword(QWidget*, const QString&, const QString&,
                                                  const QString&, bool) override {
        return std::nullopt;
    }
    std::unique_ptr<QSettings> Settings() override {
        return std::make_unique<QSettings>(a_.settings_file, QSettings::IniFormat);
    }

  private:
    Answers& a_;
};

// The resident peak (VmHWM) in kB.
long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int Fail(const Answers& a, const char* what) {
    std::fprintf(stderr, "%s\n", what);
    for (const QString& e : a.errors) std::fprintf(stderr, "  %s\n", qPrintable(e));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    qs::PinLocalTimeZone();  // as the app does
    long long rows = 1000000;
    QString db_path, out = QStringLiteral("bench_window.xlsx");
    QString sql = QStringLiteral("SELECT * FROM t ORDER BY id");
    bool typed = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
            rows = std::atoll(argv[++i]);
        } else if (!std::strcmp(argv[i], "--db") && i + 1 < argc) {
            db_path = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--sql") && i + 1 < argc) {
            sql = QString::fromUtf8(argv[++i]);
        } else if (!std::strcmp(argv[i], "--typed")) {
            typed = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rows N] [--db PATH] [--out PATH] [--typed] [--sql TEXT]\n",
                         argv[0]);
            return 2;
        }
    }
    if (db_path.isEmpty()) db_path = QStringLiteral("bench_app_%1.db").arg(rows);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!QFileInfo::exists(db_path) &&
        !qs::bench::CreateBenchTable(db_path, rows, qs::bench::BenchTable::Export))
        return 1;

    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString defs = dir.filePath(QStringLiteral("FDConnectionDefs.ini"));
    {
        QFile f(defs);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("[bench]\nDriverID=SQLite\nDatabase=" +
                QFileInfo(db_path).absoluteFilePath().toUtf8() + "\n");
    }
    Answers answers;
    answers.file_name = QFileInfo(out).absoluteFilePath();
    answers.typed = typed;
    answers.settings_file = dir.filePath(QStringLiteral("QuerySheet.ini"));
    QElapsedTimer run;
    answers.run_clock = &run;
    // An earlier workbook must not pass for this run's.
    QFile::remove(answers.file_name);

    qs::MainWindow window(defs, std::make_unique<Operator>(answers));
    window.show();
    QApplication::processEvents();
    auto* list = window.findChild<QComboBox*>(QStringLiteral("cbbDBPayroll"));
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    auto* execute = window.findChild<QPushButton*>(QStringLiteral("AdvGlassButton2"));
    auto* export_button = window.findChild<QPushButton*>(QStringLiteral("AdvGlassButton3"));
    if (!list || !memo || !execute || !export_button) return Fail(answers, "the window changed");
    list->setCurrentIndex(list->findText(QStringLiteral("bench")));
    memo->setPlainText(sql);

    const double start_cpu = CpuSeconds();
    run.start();
    execute->click();
    // The first rows are on screen once the paint that the new result asked for is done.
    QApplication::processEvents();
    const double execute_seconds = run.nsecsElapsed() / 1e9;
    if (!answers.errors.isEmpty() || !window.DbQuery().Active())
        return Fail(answers, "Execute failed");

    // The rest comes into the model block by block while the rows are written; the write ends
    // after the last block.
    qint64 first_rows_ns = -1, last_rows_ns = -1;
    double first_rows_cpu = 0, last_rows_cpu = 0;
    QObject::connect(&window.DbQuery(), &QAbstractItemModel::rowsInserted, [&] {
        last_rows_ns = run.nsecsElapsed();
        last_rows_cpu = CpuSeconds();
        if (first_rows_ns < 0) {
            first_rows_ns = last_rows_ns;
            first_rows_cpu = last_rows_cpu;
        }
    });
    export_button->click();
    if (!answers.errors.isEmpty() || answers.question_at_ns < 0)
        return Fail(answers, "the export failed");
    std::printf(
        "rows=%lld execute_seconds=%.3f save_seconds=%.3f window_seconds=%.3f read_seconds=%.3f "
        "take_seconds=%.3f write_seconds=%.3f startup_cpu=%.2f execute_cpu=%.2f read_cpu=%.2f "
        "take_cpu=%.2f write_cpu=%.2f cpu_seconds=%.2f peak_rss_mb=%ld bytes=%lld\n",
        static_cast<long long>(window.DbQuery().RecordCount()), execute_seconds,
        answers.save_seconds, answers.question_at_ns / 1e9,
        (first_rows_ns - answers.save_answered_ns) / 1e9, (last_rows_ns - first_rows_ns) / 1e9,
        (answers.question_at_ns - last_rows_ns) / 1e9, start_cpu,
        answers.save_answered_cpu - start_cpu, first_rows_cpu - answers.save_answered_cpu,
        last_rows_cpu - first_rows_cpu, answers.question_cpu - last_rows_cpu, CpuSeconds(),
        PeakKb() / 1024, static_cast<long long>(QFileInfo(answers.file_name).size()));
    return 0;
}
