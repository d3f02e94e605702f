// SPDX-License-Identifier: Apache-2.0
// A result value as the export driver reads it, and the field kind that a value of an untyped
// column (a SQLite expression) stands for: one conversion for the grid's stored results and the
// forward-only cursor's records.
#pragma once

#include <QVariant>
#include <string>
#include <string_view>

#include "export/types.h"
#include "result/field_def.h"
#include "result/result_store.h"

namespace qs {

// The value as a FieldValue. Text and decimals are converted into buffer, which the caller keeps
// and reuses (no allocation once it has grown to the longest text); bytes point into value's own
// data. Both stay valid while value and buffer are left alone.
FieldValue ToFieldValue(const FieldDef& field, const QVariant& value, std::string& buffer);

// Digits with "-" and "." only: a decimal's text as the writer takes it; any other text of a
// decimal column is written as text.
bool IsAsciiDecimal(std::string_view text);

// The field kind for a column whose declaration says nothing, taken from one of its values.
FieldType InferredFieldType(const QVariant& value);

// A stored cell as a FieldValue, made from its stored form into value, which the caller gives
// as a default FieldValue; texts point into the store. False where that form does not decide
// (values kept as they came, dates the writer's calendar does not hold): the caller then converts
// the cell's QVariant with ToFieldValue.
bool StoredFieldValue(const FieldDef& field, const NativeCell& cell, FieldValue& value);

// The text the grid shows for a stored cell, for the kinds whose text follows from the stored
// form alone (NULL, plain texts, dates, times, timestamps); false for the rest, which take
// DisplayText.
bool StoredDisplayText(const FieldDef& field, const NativeCell& cell, std::string& text);

// Room a stored date, time or timestamp's display text may take.
inline constexpr std::size_t kStoredDisplayTextMax = 48;

// StoredDisplayText written into buf (size bytes): its end, or null where that form does not
// decide or the text does not fit. The export's hot path uses it to skip a string per cell.
char* StoredDisplayTextInto(const FieldDef& field, const NativeCell& cell, char* buf,
                            std::size_t size);
// The same, given the value StoredFieldValue or ToFieldValue made of the cell: a date or
// timestamp's text is made from v's date where StoredFieldValue made it.
char* StoredDisplayTextInto(const FieldDef& field, const NativeCell& cell, const FieldValue& v,
                            char* buf, std::size_t size);

}  // namespace qs
