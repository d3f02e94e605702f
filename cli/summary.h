// SPDX-License-Identifier: Apache-2.0
// What the exporter reports when it is done: one line of totals, then a line per sheet when
// there are several, and the count of cut cells.
#pragma once

#include <cstdio>

#include "cli/export_job.h"

namespace qs::cli {

void PrintSummary(std::FILE* out, const ExportSummary& s, double seconds);

}  // namespace qs::cli
