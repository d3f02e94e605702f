// SPDX-License-Identifier: Apache-2.0
#include "db/db_cancel.h"

#ifdef QS_HAVE_ODBC
#include <sql.h>
#include <sqlext.h>
#endif

namespace qs::detail {

bool CancelOdbc(void* statement_handle) {
#ifdef QS_HAVE_ODBC
    // SQLCancel may be called from another thread while the statement runs.
    const SQLRETURN r = SQLCancel(static_cast<SQLHSTMT>(statement_handle));
    return SQL_SUCCEEDED(r);
#else
    (void)statement_handle;
    return false;
#endif
}

}  // namespace qs::detail
