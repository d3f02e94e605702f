// SPDX-License-Identifier: Apache-2.0
// The local time zone, looked up once per run.
#pragma once

namespace qs {

// With TZ unset the C library looks at /etc/localtime again on every local-time conversion (a
// file status call each time), and the database drivers convert every timestamp they read: a
// million rows then spend most of their time in the system. Naming the zone file that is read
// anyway makes the library read it once; the zone is the same. Call first thing in main, before
// any thread starts; a TZ the user set is left alone.
void PinLocalTimeZone();

}  // namespace qs
