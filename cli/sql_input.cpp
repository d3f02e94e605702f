// SPDX-License-Identifier: Apache-2.0
#include "cli/sql_input.h"

#include "cli/signal_aware_read.h"
#include "cli/statement_text.h"
#include "export/types.h"

namespace qs::cli {

namespace {

// Far beyond any statement written by hand or a tool, small enough to hold twice in memory.
constexpr qsizetype kMaxStatementBytes = qsizetype{64} << 20;

}  // namespace

QString ReadStatement(const Statement& options, const SignalWatch& watch) {
    if (options.sql_file.isEmpty()) return options.sql;
    const bool from_stdin = options.sql_file == u"-";
    const QString source = from_stdin ? u"standard input"_qs : options.sql_file;
    ReadResult r = ReadWhole(options.sql_file, watch, kMaxStatementBytes);
    if (!r.error.isEmpty())
        throw Error(u"Cannot read the statement from %1: %2"_qs.arg(source, r.error).toStdString());
    if (r.bytes.startsWith("\xEF\xBB\xBF")) r.bytes.remove(0, 3);
    const QString problem = StatementBytesProblem(r.bytes);
    if (!problem.isEmpty())
        throw Error(u"The statement from %1 %2."_qs.arg(source, problem).toStdString());
    return QString::fromUtf8(r.bytes);
}

}  // namespace qs::cli
