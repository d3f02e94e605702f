// SPDX-License-Identifier: Apache-2.0
// The result grid's daily commands on a large result already in the grid: Ctrl+A, Ctrl+C of the
// whole result to the clipboard, a find that matches no cell, and sorting by an integer and by a
// text column.
//
//   bench_grid [--rows N] [--db PATH] [--only copy|find|sort]
//
// The table (ten columns: integers, doubles, texts with a NULL now and then, dates and
// timestamps) is created when the database file does not exist yet. Run under
// QT_QPA_PLATFORM=offscreen. Prints rows=N fetch_seconds=F copy_seconds=C copy_bytes=B
// find_seconds=S, sort_int_seconds=I sort_text_seconds=T with each sort's peak growth of the
// resident size, and the peak resident size.
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "bench/bench_table.h"
#include "db/connection.h"
#include "db/query.h"
#include "widgets/data_grid.h"
#include "widgets/grid_commands.h"
#include "widgets/grid_find.h"
#include "widgets/grid_sort.h"

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM") in kB.
long StatusKb(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (!std::strncmp(line, key, n) && line[n] == ':') kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb;
}

// Starts the resident peak (VmHWM) afresh from the resident size now, so that a step's own peak
// shows even below the fetch's.
void ResetPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    long long rows = 100000;
    QString db_path = QStringLiteral("/tmp/bench_grid.db");
    QString only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rows")) rows = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--db")) db_path = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(argv[i], "--only")) only = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (!QFileInfo::exists(db_path) &&
        !qs::bench::CreateBenchTable(db_path, rows, qs::bench::BenchTable::Grid))
        return 1;

    qs::Connection connection;
    connection.SetParams(
        {QStringLiteral("DriverID=SQLite"), QStringLiteral("Database=") + db_path});
    qs::Query query(&connection);
    qs::DataGrid grid;
    grid.SetQuery(&query);
    grid.resize(800, 600);
    grid.show();
    query.SetSqlText(QStringLiteral("SELECT * FROM t"));
    QElapsedTimer timer;
    timer.start();
    query.Open();
    query.FetchAll(std::numeric_limits<qsizetype>::max());
    const double fetch = timer.nsecsElapsed() / 1e9;
    std::printf("rows=%lld fetch_seconds=%.3f", static_cast<long long>(query.RecordCount()), fetch);

    if (only.isEmpty() || only == QStringLiteral("copy")) {
        const long before = PeakKb();
        timer.restart();
        grid.selectAll();
        grid.Commands().Copy(false);
        const double copy = timer.nsecsElapsed() / 1e9;
        std::printf(" copy_seconds=%.3f copy_bytes=%lld copy_peak_growth_kb=%ld", copy,
                    static_cast<long long>(QApplication::clipboard()->text().toUtf8().size()),
                    PeakKb() - before);
    }
    if (only.isEmpty() || only == QStringLiteral("find")) {
        grid.setCurrentIndex(query.index(0, 0));
        qs::GridFind& find = grid.Commands().Find();
        find.TextEdit()->setText(QStringLiteral("no such value"));
        timer.restart();
        const bool found = find.Next();
        std::printf(" find_seconds=%.3f found=%d", timer.nsecsElapsed() / 1e9, found ? 1 : 0);
    }
    if (only.isEmpty() || only == QStringLiteral("sort")) {
        // qty: integers with many ties; name: texts.
        for (const auto& [column, label] : {std::pair{8, "int"}, std::pair{3, "text"}}) {
            ResetPeak();
            const long before = StatusKb("VmRSS");
            timer.restart();
            const bool sorted = grid.Sorting().SortBy(column, Qt::AscendingOrder);
            const double seconds = timer.nsecsElapsed() / 1e9;
            std::printf(" sort_%s_seconds=%.3f sort_%s_peak_growth_kb=%ld sorted=%d", label,
                        seconds, label, StatusKb("VmHWM") - before, sorted ? 1 : 0);
        }
    }
    std::printf(" peak_kb=%ld\n", PeakKb());
    return 0;
}
