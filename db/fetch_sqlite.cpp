// SPDX-License-Identifier: Apache-2.0
#include "db/fetch_sqlite.h"

#include <sqlite3.h>

#include <QString>
#include <cmath>
#include <string_view>

#include "db/result_fetch.h"
#include "export/utf8.h"
#include "result/value_parse.h"

namespace qs {

// Works from the storage class SQLite reports for this row's value rather than the column's
// declared type, so one column may receive integers, doubles and texts in different rows. Whatever
// the field's normalization cannot take on a fast path goes through AppendFetched as a QVariant.
void AppendSqliteValue(StoreColumn& column, const FieldDef& field, sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
            return column.AppendNull();
        case SQLITE_INTEGER: {
            const qlonglong v = sqlite3_column_int64(stmt, i);
            // Only None and Integer keep the 64-bit value as it is; any other normalization, a
            // boolean for one, is left to AppendFetched.
            if (field.normalize == Normalize::None || field.normalize == Normalize::Integer)
                return column.AppendInt(v, QMetaType::LongLong);
            return AppendFetched(column, field, QVariant(v));
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_column_double(stmt, i);
            // Infinities are spelled as SQLite spells them ("Inf", "-Inf").
            if (!std::isfinite(v))
                return column.AppendUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
            // A finite double is stored as it is only when the field asks for no normalization or
            // for a float; otherwise AppendFetched converts it.
            if (field.normalize == Normalize::None || field.normalize == Normalize::Float)
                return column.AppendDouble(v);
            return AppendFetched(column, field, QVariant(v));
        }
        case SQLITE_BLOB:
            return AppendFetched(
                column, field,
                QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)),
                                    sqlite3_column_bytes(stmt, i))));
        // Text and anything else SQLite reports. The UTF-8 bytes are read first and their length
        // comes from sqlite3_column_bytes, so a text holding a zero byte is not cut at it.
        default: {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const std::string_view text(
                t ? t : "", static_cast<std::size_t>(t ? sqlite3_column_bytes(stmt, i) : 0));
            // Only valid UTF-8 reaches the ISO parsers. A text a parser rejects is kept as text
            // rather than dropped, so a column with one bad value still holds all its rows.
            if (t && IsUtf8(text)) {
                std::int64_t n = 0;
                switch (field.normalize) {
                    case Normalize::None:
                        return column.AppendUtf8(text);
                    case Normalize::IsoDate:
                        if (ParseIsoDate(text, n)) return column.AppendDate(n);
                        return column.AppendUtf8(text);
                    case Normalize::IsoTime:
                        if (ParseIsoTime(text, n)) return column.AppendTime(n);
                        return column.AppendUtf8(text);
                    case Normalize::IsoDateTime:
                        if (ParseIsoDateTime(text, n))
                            return column.AppendDateTime(n, TimeSpec::Utc, 0);
                        return column.AppendUtf8(text);
                    // Other normalizations fall through to the generic conversion below.
                    default:
                        break;
                }
            }
            if (t) {
                // SQLite's own UTF-16 of invalid UTF-8 makes other characters of the stray
                // bytes (U+0082 of "E2 82"): the bytes are kept for the writer to replace and
                // count, or replaced by U+FFFD here where the text is converted.
                if (field.normalize == Normalize::None) return column.AppendUtf8(text);
                return AppendFetched(
                    column, field,
                    QVariant(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
            }
            // Without UTF-8 bytes the value is read as UTF-16. The byte count is halved to get the
            // number of QChar units.
            const void* t16 = sqlite3_column_text16(stmt, i);
            return AppendFetched(
                column, field,
                QVariant(QString(static_cast<const QChar*>(t16),
                                 sqlite3_column_bytes16(stmt, i) / qsizetype(sizeof(QChar)))));
        }
    }
}

}  // namespace qs
