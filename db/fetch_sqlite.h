// SPDX-License-Identifier: Apache-2.0
// SQLite values read from the statement's own columns: what Qt's SQLite driver would hand over,
// without its per-row copies and without turning UTF-8 texts into UTF-16 and back.
#pragma once

#include "result/field_def.h"
#include "result/result_store.h"

struct sqlite3_stmt;

namespace qs {

// Appends column i of stmt's current row to column, as Qt's SQLite driver would have handed it
// over.
void AppendSqliteValue(StoreColumn& column, const FieldDef& field, sqlite3_stmt* stmt, int i);

}  // namespace qs
