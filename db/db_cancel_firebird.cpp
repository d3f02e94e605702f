// SPDX-License-Identifier: Apache-2.0
#include "db/db_cancel.h"

#ifdef QS_HAVE_FBCLIENT
#include <ibase.h>
#endif

namespace qs::detail {

// Sends Firebird's cancel for the attachment handle: with abort the attachment is cut, otherwise
// the running operation is made to fail.
bool CancelFirebird(unsigned int db_handle, bool abort) {
#ifdef QS_HAVE_FBCLIENT
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = db_handle;
    fb_cancel_operation(status, &handle, abort ? fb_cancel_abort : fb_cancel_raise);
    // True unless the status vector reports an error, meaning 1 first and a nonzero code second.
    return status[0] != 1 || status[1] == 0;
#else
    (void)db_handle;
    (void)abort;
    return false;
#endif
}

}  // namespace qs::detail
