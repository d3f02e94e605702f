// SPDX-License-Identifier: Apache-2.0
#include "export/os/local_time.h"

namespace qs::os {

bool LocalTime(std::time_t t, std::tm& out) {
    return ::localtime_r(&t, &out) != nullptr;
}

}  // namespace qs::os
