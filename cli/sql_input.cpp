#include "cli/sql_input.h"

#include "cli/signal_aware_read.h"
#include "export/types.h"

namespace qs::cli {

QString ReadStatement(const Statement& options, const SignalWatch& watch) {
    if (options.sql_file.isEmpty()) return options.sql;
    const bool from_stdin = options.sql_file == u"-";
    ReadResult r = ReadWhole(options.sql_file, watch);
    if (!r.error.isEmpty())
        throw Error(u"Cannot read the statement from %1: %2"_qs
                        .arg(from_stdin ? u"standard input"_qs : options.sql_file, r.error)
                        .toStdString());
    if (r.bytes.startsWith("\xEF\xBB\xBF")) r.bytes.remove(0, 3);
    return QString::fromUtf8(r.bytes);
}

}  // namespace qs::cli
