// SPDX-License-Identifier: Apache-2.0
// The names of the temporary files that exports write beside their targets: ".qs-XXXXXXXX.tmp",
// short whatever the target's name, so that a leftover is known as one.
#pragma once

#include <string>

namespace qs::os {

inline constexpr const char* kTempPrefix = ".qs-";
inline constexpr const char* kTempSuffix = ".tmp";

// A fresh random name (no folder).
std::string TempName();
bool IsTempName(const char* name);

}  // namespace qs::os
