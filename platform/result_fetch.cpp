#include "platform/result_fetch.h"

#include <QSqlError>
#include <charconv>
#include <cmath>

#include "platform/db_error.h"
#include "platform/value_parse.h"

namespace qs {

namespace {

// Rows between two looks at the cancel flag and two progress updates.
constexpr qsizetype kCheckEvery = 256;

// A double at a known scale as its canonical decimal text; false where the general conversion
// must decide (very large values and scales, NaN, infinity).
bool AppendScaledDouble(StoreColumn& column, double d, int scale) {
    if (!(std::fabs(d) < 1e15) || scale > 15) return false;
    // A value exactly halfway between two results is left to the general conversion's own
    // rounding rule. Those are the values whose binary fraction has exactly scale + 1 digits:
    // their decimal fraction then has as many, the last a 5.
    const double up = std::ldexp(d, scale + 1);
    if (up == std::trunc(up) && std::ldexp(d, scale) != std::trunc(std::ldexp(d, scale)))
        return false;
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, scale);
    if (r.ec != std::errc()) return false;
    const char* begin = buf;
    if (*begin == '-') {
        // A value that rounds to zero carries no sign.
        bool zero = true;
        for (const char* p = begin + 1; p < r.ptr; ++p)
            if (*p != '0' && *p != '.') zero = false;
        if (zero) ++begin;
    }
    column.AppendUtf8(std::string_view(begin, static_cast<std::size_t>(r.ptr - begin)));
    return true;
}

}  // namespace

void AppendFetched(StoreColumn& column, const FieldDef& field, const QVariant& value) {
    if (value.isNull()) return column.AppendNull();
    const int type = value.typeId();
    switch (field.normalize) {
        case Normalize::None:
            return column.AppendValue(value);
        case Normalize::Integer:
            if (type == QMetaType::LongLong || type == QMetaType::Int)
                return column.AppendValue(value);
            break;
        case Normalize::Boolean:
            if (type == QMetaType::LongLong)
                return column.AppendBool(*static_cast<const qlonglong*>(value.constData()) != 0);
            break;
        case Normalize::Decimal:
            if (type == QMetaType::Double && field.scale >= 0 &&
                AppendScaledDouble(column, *static_cast<const double*>(value.constData()),
                                   field.scale))
                return;
            break;
        case Normalize::IsoDate:
        case Normalize::IsoTime:
        case Normalize::IsoDateTime: {
            if (type != QMetaType::QString) return column.AppendValue(value);
            const QString& s = *static_cast<const QString*>(value.constData());
            std::int64_t n = 0;
            if (field.normalize == Normalize::IsoDate) {
                if (ParseIsoDate(s, n)) return column.AppendDate(n);
            } else if (field.normalize == Normalize::IsoTime) {
                if (ParseIsoTime(s, n)) return column.AppendTime(n);
            } else if (ParseIsoDateTime(s, n)) {
                // A stored text carries no zone: kept as written, as a UTC value.
                return column.AppendDateTime(n, TimeSpec::Utc, 0);
            }
            // Anything else stays text, so that a write-back never alters it.
            return column.AppendText(s);
        }
        default:
            break;
    }
    column.AppendValue(NormalizeValue(field, value));
}

FetchOutcome FetchBlock(QSqlQuery& cursor, const std::vector<FieldDef>& fields, qsizetype max_rows,
                        const std::atomic<bool>* cancel, std::atomic<qint64>* progress) {
    const int columns = static_cast<int>(fields.size());
    FetchOutcome out(columns);
    if (max_rows <= 0) return out;
    const qsizetype reserved = std::min<qsizetype>(max_rows, 1 << 16);
    out.block.Reserve(static_cast<std::size_t>(reserved));
    qsizetype since_check = 0;
    for (qsizetype n = 0; n < max_rows; ++n, ++since_check) {
        if (since_check == kCheckEvery || n == 0) {
            if (progress && since_check)
                progress->fetch_add(since_check, std::memory_order_relaxed);
            since_check = 0;
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                out.cancelled = true;
                break;
            }
        }
        if (!cursor.next()) {
            const QSqlError error = cursor.lastError();
            if (error.isValid() && error.type() != QSqlError::NoError) out.error = ErrorText(error);
            out.ended = true;
            break;
        }
        for (int c = 0; c < columns; ++c)
            AppendFetched(out.block.Column(c), fields[static_cast<std::size_t>(c)],
                          cursor.value(c));
        out.block.EndRow();
    }
    if (progress && since_check) progress->fetch_add(since_check, std::memory_order_relaxed);
    // Texts grew their arenas by doubling; a block that ended early has room to give back.
    out.block.ShrinkToFit();
    return out;
}

}  // namespace qs
