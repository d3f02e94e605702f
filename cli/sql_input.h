// SPDX-License-Identifier: Apache-2.0
// Where the exporter's statement comes from: the command line, a file or standard input.
#pragma once

#include <QString>

#include "cli/options.h"

namespace qs::cli {

class SignalWatch;

// The statement text, UTF-8 decoded (a byte-order mark dropped). Throws qs::Error when the file
// cannot be read, is too large, or holds a NUL or bytes that are not UTF-8; Cancelled when a
// signal comes while it is read.
QString ReadStatement(const Statement& statement, const SignalWatch& watch);

}  // namespace qs::cli
