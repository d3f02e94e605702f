// SPDX-License-Identifier: Apache-2.0
// The script splitter on any text, in every dialect: it never fails, and each statement it gives
// is a non-empty, trimmed piece of the script, the pieces in the script's order.
#include <cstddef>
#include <cstdint>

#include "db/script_split.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString script =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (qs::DriverKind kind : {qs::DriverKind::Sqlite, qs::DriverKind::Postgres,
                                qs::DriverKind::Firebird, qs::DriverKind::Odbc}) {
        const qs::SplitScript split = qs::SplitStatements(script, kind);
        Check(kind == qs::DriverKind::Firebird || !split.client_commands,
              "client commands only in Firebird");
        qsizetype from = 0;
        for (const QString& statement : split.statements) {
            Check(!statement.isEmpty() && statement == statement.trimmed(), "trimmed, not empty");
            const qsizetype at = script.indexOf(statement, from);
            Check(at >= from, "a piece of the script, in order");
            from = at + statement.size();
        }
    }
    return 0;
}
