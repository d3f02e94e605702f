// SPDX-License-Identifier: Apache-2.0
// PostgreSQL values read from the text the server sent, straight off the result Qt holds for
// the current row: the same stored forms Qt's conversions lead to for the values Qt's types hold,
// and the server's own text for those they do not (infinities, BC dates, years past 9999,
// fractions finer than a millisecond, float NaN and infinities). Skipping Qt's per-value
// conversion is also the faster road.
#pragma once

#include <cstdint>
#include <vector>

#include "result/field_def.h"
#include "result/result_store.h"

struct pg_result;

namespace qs {

// How one column's text becomes its stored form.
enum class PgRead : std::uint8_t {
    Qt,  // a type read through Qt's own conversion
    Bool,
    Int32,
    Int64,
    Float,
    Decimal,
    Text,
    TextTrimmed,  // character(n): the padding cut
    Bytea,
    Date,
    Time,
    TimeTz,
    Timestamp,
    TimestampTz,
};

// The reading of each column of result, from its type OID and the field's rules.
std::vector<PgRead> PgReadsFor(const pg_result* result, const std::vector<FieldDef>& fields);

// Appends the value of column c in row of result; false when the column is read through Qt.
bool AppendPostgresValue(StoreColumn& column, PgRead read, const pg_result* result, int row, int c);

}  // namespace qs
