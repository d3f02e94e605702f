// SPDX-License-Identifier: Apache-2.0
// Binding many :name parameters, everything the exporter does with them before the statement
// is sent: reading the --param options, finding the placeholders and checking them against the
// database's limit, then SQLite's prepare and sqlite3_bind_* (on an in-memory database) and
// PostgreSQL's $n text with its parameter types.
//
//   bench_params [--params N] [--runs R]
//
// Prints two lines, wall-clock and processor time, each time the best of R runs:
//   wall|cpu params=N options_seconds=A scan_seconds=B sqlite_bind_seconds=C
//   postgres_text_seconds=D sqlite_total_seconds=A+B+C postgres_total_seconds=A+B+D
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "cli/options.h"
#include "db/postgres_rows.h"
#include "db/sqlite_rows.h"
#include "db/statement_params.h"

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The best of runs: wall-clock time, and this thread's processor time (which other work on a
// busy machine does not inflate).
struct Times {
    double wall = 1e9;
    double cpu = 1e9;
};

Times Best(int runs, const std::function<void()>& f) {
    Times best;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpu = CpuSeconds();
        timer.start();
        f();
        best.wall = std::min(best.wall, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        best.cpu = std::min(best.cpu, CpuSeconds() - cpu);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 30000;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--params") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    QStringList values;
    for (int i = 0; i < count; ++i) values << u"(:p%1)"_qs.arg(i);
    const QString sql = u"SELECT count(*) FROM (VALUES "_qs + values.join(u',') + u')';
    QStringList args = {u"--connection"_qs, u"db"_qs,    u"--out"_qs,
                        u"out.xlsx"_qs,     u"--sql"_qs, sql};
    for (int i = 0; i < count; ++i) args << u"--param"_qs << u"p%1=%1"_qs.arg(i);

    qs::cli::Options options;
    const Times parse = Best(runs, [&] { options = qs::cli::ParseOptions(args); });
    // What the exporter scans before it connects (names and limit) and when it opens the
    // statement (whether it has placeholders), here on SQLite's reading.
    const Times scan = Best(runs, [&] {
        const qs::DriverKind kind = qs::DriverKind::Sqlite;
        qs::PlaceholderNames(sql, kind);
        qs::CheckParamCount(sql, kind, u"Statement 1"_qs);
        qs::PlaceholderNames(sql, kind);
    });

    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"bench"_qs);
    db.setDatabaseName(u":memory:"_qs);
    if (!db.open()) {
        std::fprintf(stderr, "cannot open an in-memory SQLite database\n");
        return 1;
    }
    const Times sqlite = Best(runs, [&] {
        qs::SqliteRows rows(db, qs::NumberedStatement(sql, qs::DriverKind::Sqlite, options.params));
    });
    const Times postgres = Best(runs, [&] {
        const qs::NativeStatement s =
            qs::NumberedStatement(sql, qs::DriverKind::Postgres, options.params);
        const std::vector<unsigned> types = qs::PostgresRows::ParamTypes(s);
        if (types.size() != static_cast<std::size_t>(count)) std::abort();
    });
    for (const auto& [label, pick] :
         {std::pair{"wall", &Times::wall}, std::pair{"cpu", &Times::cpu}}) {
        std::printf(
            "%s params=%d options_seconds=%.4f scan_seconds=%.4f sqlite_bind_seconds=%.4f "
            "postgres_text_seconds=%.4f sqlite_total_seconds=%.4f postgres_total_seconds=%.4f\n",
            label, count, parse.*pick, scan.*pick, sqlite.*pick, postgres.*pick,
            parse.*pick + scan.*pick + sqlite.*pick, parse.*pick + scan.*pick + postgres.*pick);
    }
    return 0;
}
