// SPDX-License-Identifier: Apache-2.0
#include "config/local_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace qs {

void PinLocalTimeZone() {
    // Any TZ present in the environment is kept; only an unset one is pinned.
    if (std::getenv("TZ")) return;
    ::setenv("TZ", ":/etc/localtime", 1);
    ::tzset();
}

}  // namespace qs
