// SPDX-License-Identifier: Apache-2.0
// The local wall-clock time of a moment, safe to call from any thread.
#pragma once

#include <ctime>

namespace qs::os {

// False when the moment has no local time here.
bool LocalTime(std::time_t t, std::tm& out);

}  // namespace qs::os
