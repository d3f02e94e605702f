// Where the exporter's statement comes from: the command line, a file or standard input.
#pragma once

#include <QString>

#include "cli/options.h"

namespace qs::cli {

// The statement text, UTF-8 decoded (a byte-order mark dropped). Throws qs::Error when the file
// cannot be read.
QString ReadStatement(const Statement& statement);

}  // namespace qs::cli
