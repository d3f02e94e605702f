// SPDX-License-Identifier: Apache-2.0
#include "cli/param_values.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace qs::cli {

// The match is exact and case-sensitive: "INT" or " int" gives nullopt.
std::optional<ParamType> ParamTypeNamed(const QString& name) {
    static const struct {
        const char16_t* name;
        ParamType type;
    } kTypes[] = {
        {u"int", ParamType::Int},   {u"decimal", ParamType::Decimal},
        {u"date", ParamType::Date}, {u"timestamp", ParamType::Timestamp},
        {u"text", ParamType::Text},
    };
    for (const auto& t : kTypes)
        if (name == QStringView(t.name)) return t.type;
    return std::nullopt;
}

// An empty result means the value is accepted; otherwise the text completes "\"value\" ..." in the
// caller's message.
QString ParamValueProblem(ParamType type, const QString& value) {
    switch (type) {
        // Untyped and text values are bound as given, so any text passes.
        case ParamType::Untyped:
        case ParamType::Text:
            return {};
        case ParamType::Int: {
            bool ok = false;
            // The conversion reports failure on overflow as well as on non-digits, so
            // "9223372036854775808" is refused.
            value.toLongLong(&ok);
            return ok ? QString() : u"is not a whole number that fits 64 bits"_qs;
        }
        case ParamType::Decimal: {
            // At most 18 digits on each side of the point, with an optional sign. "1234.50" and
            // "-7" pass; ".5", "1." and "1e3" fail.
            static const QRegularExpression decimal(u"^[-+]?[0-9]{1,18}(\\.[0-9]{1,18})?$"_qs);
            return decimal.match(value).hasMatch() ? QString()
                                                   : u"is not a decimal number such as 1234.50"_qs;
        }
        case ParamType::Date: {
            static const QRegularExpression date(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}$"_qs);
            // The pattern fixes the shape and QDate checks the calendar, so "2023-02-30" matches
            // the pattern but is refused.
            return date.match(value).hasMatch() && QDate::fromString(value, Qt::ISODate).isValid()
                       ? QString()
                       : u"is not a date YYYY-MM-DD"_qs;
        }
        case ParamType::Timestamp: {
            // Group 1 is the date and group 2 the time. The separator may be a space or "T", and
            // seconds and up to three fraction digits are optional.
            static const QRegularExpression timestamp(
                u"^([0-9]{4}-[0-9]{2}-[0-9]{2})[ T]([0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]{1,3})?)?)$"_qs);
            const QRegularExpressionMatch m = timestamp.match(value);
            bool ok = m.hasMatch() && QDate::fromString(m.captured(1), Qt::ISODate).isValid();
            if (ok) {
                const QString time = m.captured(2);
                // The format follows the captured time's length: 5 is "HH:mm", 8 is "HH:mm:ss",
                // and anything longer has a fraction. "25:00" fits the pattern but fails isValid.
                ok = QTime::fromString(time, time.size() == 5   ? u"HH:mm"_qs
                                             : time.size() == 8 ? u"HH:mm:ss"_qs
                                                                : u"HH:mm:ss.z"_qs)
                         .isValid();
            }
            return ok ? QString() : u"is not a timestamp YYYY-MM-DD HH:MM:SS"_qs;
        }
    }
    // Reached only for a value outside the enum's cases; it is accepted.
    return {};
}

}  // namespace qs::cli
