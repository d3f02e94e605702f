// SPDX-License-Identifier: Apache-2.0
#include "cli/summary.h"

namespace qs::cli {

// Writes the totals and any per-sheet lines to out, then the warnings about cut or replaced text
// to stderr.
void PrintSummary(std::FILE* out, const ExportSummary& s, double seconds) {
    // Each count is cast to long long so that it matches %lld whatever integer type the summary
    // field has.
    std::fprintf(out, "rows=%lld sheets=%d bytes=%lld seconds=%.2f\n",
                 static_cast<long long>(s.rows), s.sheets, static_cast<long long>(s.bytes),
                 seconds);
    // Per-sheet lines appear only with two or more entries in sheet_rows; a single sheet adds no
    // line.
    if (s.sheet_rows.size() > 1)
        for (const SheetSummary& sheet : s.sheet_rows)
            std::fprintf(out, "sheet=\"%s\" rows=%lld\n", sheet.name.toUtf8().constData(),
                         static_cast<long long>(sheet.rows));
    // Flushing out first puts the summary ahead of the stderr warnings when both streams reach one
    // terminal.
    std::fflush(out);
    if (s.truncated_cells > 0)
        std::fprintf(stderr,
                     "querysheet-export: %lld cells held more text than a cell takes and were "
                     "cut to 32767 characters\n",
                     static_cast<long long>(s.truncated_cells));
    if (s.replaced_chars > 0)
        std::fprintf(stderr,
                     "querysheet-export: %lld characters that a cell cannot hold (invalid UTF-8, "
                     "control characters) were replaced by U+FFFD or a blank\n",
                     static_cast<long long>(s.replaced_chars));
}

}  // namespace qs::cli
