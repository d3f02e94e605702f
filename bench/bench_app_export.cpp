// Exports a SQLite table through the app's own road: Qt SQL query, result model, grid and the
// export adapter, then the XLSX writer.
//
//   bench_app_export [--rows N] [--out PATH] [--db PATH]
//
// The table (ten columns of the kinds bench_export uses) is created when the database file does
// not exist yet. Prints: rows=N fetch_seconds=F export_seconds=E bytes=B
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <cstring>
#include <limits>

#include "export/grid_export.h"
#include "platform/connection.h"
#include "platform/data_grid.h"
#include "platform/grid_adapter.h"
#include "platform/query.h"
#include "xlsx/grid_export_as_xlsx.h"

namespace {

bool CreateTable(const QString& path, long long rows) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    const char* statements[] = {
        "CREATE TABLE t (id INTEGER PRIMARY KEY, code BIGINT, amount DOUBLE, price "
        "NUMERIC(12,2), ratio REAL, name VARCHAR(40), note VARCHAR(40), born DATE, stamp "
        "TIMESTAMP, active BOOLEAN)",
        nullptr};
    for (const char** s = statements; *s; ++s)
        if (!q.exec(QString::fromUtf8(*s))) return false;
    const QString fill = QStringLiteral(
        "WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < %1) "
        "INSERT INTO t SELECT i + 1, 9007199254740993 + i, i * 1.25 - 1000.5, (i % 1000) + 0.5, "
        "0.1, CASE WHEN i % 7 = 3 THEN 'A&B <c> \"q\" ''a''' ELSE 'Name ' || (i + 1) END, "
        "CASE WHEN i % 5 = 4 THEN NULL ELSE 'note ' || (i + 1) END, "
        "date('2000-01-01', '+' || (i % 10000) || ' days'), "
        "datetime('2024-01-01 00:00:00', '+' || i || ' minutes'), i % 2 = 0 FROM r");
    const bool ok = q.exec(fill.arg(rows - 1));
    if (!ok) std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
    q.finish();
    db.close();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    long long rows = 100000;
    QString out = QStringLiteral("bench_app.xlsx");
    QString db_path;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
            rows = std::atoll(argv[++i]);
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--db") && i + 1 < argc) {
            db_path = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--rows N] [--out PATH] [--db PATH]\n", argv[0]);
            return 2;
        }
    }
    if (db_path.isEmpty()) db_path = QStringLiteral("bench_app_%1.db").arg(rows);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!QFileInfo::exists(db_path) && !CreateTable(db_path, rows)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(db_path));
        return 1;
    }
    try {
        qs::Connection connection;
        connection.SetParams({QStringLiteral("DriverID=SQLite"),
                              QStringLiteral("Database=") + QFileInfo(db_path).absoluteFilePath()});
        qs::Query query(&connection);
        qs::DataGrid view;
        view.SetQuery(&query);
        view.resize(800, 600);
        qs::GridAdapter grid(&view, &query);

        QElapsedTimer timer;
        timer.start();
        query.SetSqlText(QStringLiteral("SELECT * FROM t ORDER BY id"));
        query.Open();
        query.FetchAll(std::numeric_limits<qsizetype>::max());
        const double fetch = timer.nsecsElapsed() / 1e9;
        timer.restart();
        qs::SaveGridToExportFile(qs::ExportClassOf<qs::GridExportAsXlsx>(), grid, out.toStdString(),
                                 true);
        const double exported = timer.nsecsElapsed() / 1e9;
        std::printf("rows=%lld fetch_seconds=%.3f export_seconds=%.3f bytes=%lld\n",
                    static_cast<long long>(query.RecordCount()), fetch, exported,
                    static_cast<long long>(QFileInfo(out).size()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
