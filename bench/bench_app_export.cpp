// SPDX-License-Identifier: Apache-2.0
// Exports a SQLite table through the app's own road: Qt SQL query, result model, grid and the
// export adapter, then the XLSX writer.
//
//   bench_app_export [--rows N] [--out PATH] [--db PATH] [--plain]
//
// --plain only reads the rows with a forward-only Qt SQL query, touching each value: the speed
// of the driver, which the app's fetch is measured against.
//
// The table (ten columns of the kinds bench_export uses) is created when the database file does
// not exist yet. Prints: rows=N fetch_seconds=F export_seconds=E bytes=B, then the CPU seconds
// of each phase (all threads; they tell more than wall time on a busy machine) and the peak
// resident size after the fetch and at the end.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstdio>
#include <cstring>
#include <limits>

#include "bench/bench_table.h"
#include "config/local_time_zone.h"
#include "db/connection.h"
#include "db/db_thread.h"
#include "db/query.h"
#include "export/grid_export.h"
#include "widgets/data_grid.h"
#include "widgets/grid_adapter.h"
#include "widgets/progress_wait.h"
#include "xlsx/grid_export_as_xlsx.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    qs::PinLocalTimeZone();  // as the app does
    long long rows = 100000;
    QString out = QStringLiteral("bench_app.xlsx");
    QString db_path;
    bool plain = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
            rows = std::atoll(argv[++i]);
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--db") && i + 1 < argc) {
            db_path = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--plain")) {
            plain = true;
        } else {
            std::fprintf(stderr, "usage: %s [--rows N] [--out PATH] [--db PATH] [--plain]\n",
                         argv[0]);
            return 2;
        }
    }
    if (db_path.isEmpty()) db_path = QStringLiteral("bench_app_%1.db").arg(rows);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!QFileInfo::exists(db_path) &&
        !qs::bench::CreateBenchTable(db_path, rows, qs::bench::BenchTable::Export)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(db_path));
        return 1;
    }
    if (plain) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("p"));
        db.setDatabaseName(db_path);
        if (!db.open()) return 1;
        QElapsedTimer timer;
        timer.start();
        const double cpu_start = CpuSeconds();
        long long n = 0, touched = 0;
        {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("SELECT * FROM t ORDER BY id"))) return 1;
            const int columns = q.record().count();
            while (q.next()) {
                ++n;
                for (int c = 0; c < columns; ++c) touched += q.value(c).isNull() ? 0 : 1;
            }
        }
        std::printf("rows=%lld plain_seconds=%.3f plain_cpu=%.3f peak_mb=%ld values=%lld\n", n,
                    timer.nsecsElapsed() / 1e9, CpuSeconds() - cpu_start, PeakMegabytes(), touched);
        return 0;
    }
    try {
        // The wait cursor and progress dialog that the app shows while it fetches.
        qs::ProgressWait wait;
        qs::Connection connection;
        connection.Thread().SetWaitUi(&wait);
        connection.SetParams({QStringLiteral("DriverID=SQLite"),
                              QStringLiteral("Database=") + QFileInfo(db_path).absoluteFilePath()});
        qs::Query query(&connection);
        qs::DataGrid view;
        view.SetQuery(&query);
        view.resize(800, 600);
        qs::GridAdapter grid(&view, &query);

        QElapsedTimer timer;
        timer.start();
        const double cpu_start = CpuSeconds();
        query.SetSqlText(QStringLiteral("SELECT * FROM t ORDER BY id"));
        query.Open();
        query.FetchAll(std::numeric_limits<qsizetype>::max());
        const double fetch = timer.nsecsElapsed() / 1e9;
        const double cpu_fetched = CpuSeconds();
        const long peak_fetched = PeakMegabytes();
        timer.restart();
        qs::SaveGridToExportFile(qs::ExportClassOf<qs::GridExportAsXlsx>(), grid, out.toStdString(),
                                 true);
        const double exported = timer.nsecsElapsed() / 1e9;
        const double cpu_end = CpuSeconds();
        std::printf(
            "rows=%lld fetch_seconds=%.3f export_seconds=%.3f bytes=%lld fetch_cpu=%.3f "
            "export_cpu=%.3f peak_mb_fetched=%ld peak_mb=%ld\n",
            static_cast<long long>(query.RecordCount()), fetch, exported,
            static_cast<long long>(QFileInfo(out).size()), cpu_fetched - cpu_start,
            cpu_end - cpu_fetched, peak_fetched, PeakMegabytes());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
