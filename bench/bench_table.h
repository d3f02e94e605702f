// SPDX-License-Identifier: Apache-2.0
// The SQLite tables the Qt benchmarks read, made the same way by each of them: ten columns of the
// kinds a report holds, filled by one recursive statement.
#pragma once

#include <QString>

namespace qs::bench {

enum class BenchTable {
    // t(id, code, amount, price, ratio, name, note, born, stamp, active): integers, a 17-digit
    // code, doubles, a decimal, texts with markup characters and NULLs, dates, timestamps and
    // booleans; the rows bench/bench_tables.sh makes for the exporter's benchmarks.
    Export,
    // t(id, code, amount, name, note, city, born, stamp, qty, ratio): texts without markup, a
    // text of 97 values and an integer of 1,000 with many ties, for sorting and finding.
    Grid,
};

// Creates the table with rows rows in a new database file at path. The file appears only when
// complete, so that a run broken off midway leaves nothing to be taken for the table. False, with
// the reason on stderr, when that fails.
bool CreateBenchTable(const QString& path, long long rows, BenchTable table);

}  // namespace qs::bench
