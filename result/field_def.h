// SPDX-License-Identifier: Apache-2.0
// What the result grid knows about one result column, and the value rules that follow from its
// field type: storage normalisation, display and edit texts, and parsing what the operator types.
#pragma once

#include <QString>
#include <QVariant>

#include "export/types.h"

namespace qs {

// How a column's values are brought into their stored form when a row is fetched.
enum class Normalize : std::uint8_t {
    None,
    Integer,    // qulonglong that fits, text digits -> qlonglong; bool -> 0/1
    Float,      // text -> double (drivers that hand out high-precision text)
    Decimal,    // -> canonical decimal text ("-123.4500"); double with a known scale too
    Boolean,    // numbers and "true"/"false" texts -> bool
    TrimRight,  // fixed-length character columns arrive padded
    Utf8Text,   // text BLOBs that arrive as UTF-8 bytes -> QString
    IsoDate,    // SQLite keeps dates as text: exact ISO texts -> QDate/QTime/QDateTime
    IsoTime,
    IsoDateTime,
};

struct FieldDef {
    QString name;  // the column name the database returns
    FieldType type = ftUnknown;
    int size = 0;       // characters for strings, bytes for binary
    int precision = 0;  // digits for decimals
    int scale = -1;     // digits after the point for decimals; -1 when unknown
    Normalize normalize = Normalize::None;
    bool inferred = false;  // type to be taken from the first values (SQLite expressions)
    // A timestamp with a zone (PostgreSQL's timestamptz): shown and written with the offset the
    // session gave it.
    bool zoned = false;
    // The database refuses values past the type's range, the declared precision and scale and
    // the declared length: what the operator types is checked against them before the row is
    // written (SQLite, which stores what it is given, leaves this off).
    bool checks_range = false;

    // Write-back: the base table column this result column shows; empty for expressions.
    QString base_table;  // as the driver names it (for messages and grouping)
    QString base_column;
    QString base_table_sql;  // quoted, qualified; ready for SQL
    QString base_column_sql;
    bool is_row_id = false;  // SQLite's rowid selected under one of its names

    // The width in characters that the default column width is measured from.
    int DisplayWidth() const;
    bool IsBlobLike() const;  // memo, BLOB and binary kinds: shown by class description
    bool IsText() const;
};

bool IsDecimalType(FieldType t);
bool IsIntegerType(FieldType t);
bool IsFloatType(FieldType t);
bool IsStringType(FieldType t);

// The value as stored in the grid's rows.
QVariant NormalizeValue(const FieldDef& field, const QVariant& value);

// The text the grid shows: "" for NULL; numbers without digit grouping with the system locale's
// decimal point, decimals with the field's scale; dates and times in ISO form (yyyy-MM-dd,
// HH:mm:ss, yyyy-MM-dd HH:mm:ss, milliseconds only when present), so that they read the same in
// every locale; booleans "True"/"False"; memo and binary fields as "(MEMO)", "(Memo)" and so on.
QString DisplayText(const FieldDef& field, const QVariant& value);
// The text an editor starts from: the display text, but the content for memo fields.
QString EditText(const FieldDef& field, const QVariant& value);
// What the operator typed, as a value of the field's kind; throws qs::Error naming the text when
// it is not one. An empty text is NULL except for string fields.
QVariant ParseInput(const FieldDef& field, const QString& text);

// A canonical decimal text ("-12.50") from a driver's text or number; empty when it is none.
QString CanonicalDecimal(const QString& text);

}  // namespace qs
