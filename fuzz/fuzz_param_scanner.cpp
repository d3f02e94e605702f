// SPDX-License-Identifier: Apache-2.0
// The :name placeholder scanner on any text, as each database's parser is read: it never fails
// but with qs::Error, finds each name once, and the client libraries' forms ($n per name, "?"
// per placeholder) follow the names in order and leave a text without placeholders as it is.
#include <cstddef>
#include <cstdint>

#include "db/statement_params.h"
#include "export/types.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString sql =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (qs::DriverKind kind : {qs::DriverKind::Sqlite, qs::DriverKind::Postgres,
                                qs::DriverKind::Firebird, qs::DriverKind::Odbc}) {
        QStringList names;
        try {
            names = qs::PlaceholderNames(sql, kind);
        } catch (const qs::Error&) {
            continue;  // the text ends inside a literal or comment
        }
        Check(names.removeDuplicates() == 0, "each name once");
        std::vector<qs::StatementParam> params;
        for (const QString& name : names) {
            Check(!name.isEmpty() && sql.contains(u':' + name), "a name is in the text");
            params.push_back({name, u"1"_qs, qs::ParamType::Untyped});
        }
        if (kind == qs::DriverKind::Postgres || kind == qs::DriverKind::Sqlite) {
            qs::NativeStatement s;
            try {
                s = qs::NumberedStatement(sql, kind, params);
            } catch (const qs::Error&) {
                // SQLite's own markers ("?", "@x") are refused.
                Check(kind == qs::DriverKind::Sqlite, "only SQLite refuses a statement");
                continue;
            }
            if (kind == qs::DriverKind::Postgres) {
                Check(s.params.size() == static_cast<std::size_t>(names.size()), "one $n per name");
                for (std::size_t i = 0; i < s.params.size(); ++i)
                    Check(s.params[i]->name == names[static_cast<qsizetype>(i)], "$n in order");
            } else {
                Check(s.params.size() >= static_cast<std::size_t>(names.size()),
                      "a \"?\" per placeholder");
            }
            Check(!names.isEmpty() || s.sql == sql, "unchanged without placeholders");
        }
        try {
            qs::BindStatement(sql, kind, params);
        } catch (const qs::Error&) {
            // A statement Qt's layer would misread is refused.
        }
    }
    return 0;
}
