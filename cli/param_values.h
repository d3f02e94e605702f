// SPDX-License-Identifier: Apache-2.0
// The values given with --param, checked against the type given with --param-type before any
// connection is made.
#pragma once

#include <QString>
#include <optional>

#include "db/statement_params.h"

namespace qs::cli {

// "int", "decimal", "date", "timestamp" or "text"; nullopt for anything else.
std::optional<ParamType> ParamTypeNamed(const QString& name);

// Why value is not a value of type (empty when it is): int a 64-bit integer, decimal digits
// with an optional fraction, date YYYY-MM-DD, timestamp YYYY-MM-DD HH:MM[:SS[.fff]] (or with a
// "T").
QString ParamValueProblem(ParamType type, const QString& value);

}  // namespace qs::cli
