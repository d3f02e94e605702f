// SPDX-License-Identifier: Apache-2.0
#include "result/field_def.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>
#include <limits>

#include "export/number_format.h"
#include "result/value_parse.h"

namespace qs {

namespace {

// Day number of 1970-01-01 on QDate's Julian scale; NormalizeValue adds it to the day count that
// ParseIsoDate yields, so n = 0 becomes that day.
constexpr std::int64_t kJulianDayOf1970 = 2440588;

// The system locale without digit grouping: the data layer shows numbers without a display
// format, and those carry no thousands separators.
const QLocale& Locale() {
    // Built once, on the first call, and shared by display, localising and parsing. Because of
    // RejectGroupSeparator, ParseInput's locale parse refuses grouped text, which then has to pass
    // the C-locale retry or fail.
    static const QLocale locale = [] {
        QLocale l = QLocale::system();
        l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return l;
    }();
    return locale;
}

// Never returns, so ParseInput can call it on any branch without a value to return afterwards. The
// message quotes the text as typed, not the trimmed form.
[[noreturn]] void Invalid(const QString& text, const char* what) {
    throw Error(u"'%1' is not a valid %2."_qs.arg(text, QLatin1StringView(what)).toStdString());
}

// The range of the integer kinds narrower than 64 bits.
void CheckIntegerRange(const FieldDef& field, const QString& text, qlonglong v) {
    // Only the kinds listed get a bound. ftLargeint and every other type return unchecked, because
    // toLongLong already held the value to 64 bits. Example: ftByte with -1 gives low 0 and throws
    // "the column holds 0 to 255".
    qlonglong low, high;
    switch (field.type) {
        case ftSmallint:
            low = -32768, high = 32767;
            break;
        case ftInteger:
        case ftAutoInc:
            low = -2147483648LL, high = 2147483647;
            break;
        case ftShortint:
            low = -128, high = 127;
            break;
        case ftByte:
            low = 0, high = 255;
            break;
        case ftWord:
            low = 0, high = 65535;
            break;
        case ftLongWord:
            low = 0, high = 4294967295LL;
            break;
        default:
            return;
    }
    if (v < low || v > high)
        throw Error(u"'%1' is not a valid integer value: the column holds %2 to %3."_qs.arg(text)
                        .arg(low)
                        .arg(high)
                        .toStdString());
}

// The declared precision and scale of a decimal column: digits before the point and after it.
void CheckDecimalDigits(const FieldDef& field, const QString& text, const QString& canonical) {
    // Skipped when precision or scale is unknown. Trailing fraction zeros are dropped and a lone
    // whole "0" counts as no digits, so only significant digits are counted. Example, precision 5
    // and scale 2: "123.450" has whole "123" (3 <= 3) and fraction "45" (2 <= 2), so it passes;
    // "1234.5" has 4 whole digits and throws.
    if (field.precision <= 0 || field.scale < 0) return;
    QStringView s(canonical);
    if (s.startsWith(u'-')) s = s.mid(1);
    const qsizetype point = s.indexOf(u'.');
    QStringView whole = point < 0 ? s : s.left(point);
    QStringView fraction = point < 0 ? QStringView() : s.mid(point + 1);
    while (!fraction.isEmpty() && fraction.back() == u'0') fraction.chop(1);
    if (whole == u"0") whole = {};
    if (whole.size() > field.precision - field.scale || fraction.size() > field.scale)
        throw Error(
            u"'%1' is not a valid decimal value: the column holds %2 digits, %3 of them after "
            "the point."_qs.arg(text)
                .arg(field.precision)
                .arg(field.scale)
                .toStdString());
}

// Milliseconds are shown only when they are non-zero, so 09:05:00.000 reads "09:05:00".
QString TimeText(const QTime& t) {
    return t.toString(t.msec() ? u"HH:mm:ss.zzz"_qs : u"HH:mm:ss"_qs);
}

// Date and time joined by a space, not ISO's 'T'. ParseInput turns that space back into 'T', so
// the text round-trips when edited.
QString DateTimeText(const QDateTime& dt, bool zoned) {
    QString text = dt.date().toString(u"yyyy-MM-dd"_qs) + u' ' + TimeText(dt.time());
    // A timestamp with a zone shows, and is edited with, the offset the session wrote it in:
    // the text then names the same instant whatever this machine's zone.
    if (zoned) {
        // AppendUtcOffset's return value is used as the length of the text it wrote into the
        // buffer.
        char offset[16];
        text += QLatin1StringView(offset, AppendUtcOffset(offset, dt.offsetFromUtc()));
    }
    return text;
}

// Puts the locale's decimal point and minus sign into a canonical decimal and pads its
// fraction to the field's scale.
QString LocalizeDecimal(const QString& canonical, int scale) {
    // Fraction digits are only padded up to scale, never cut. Example: "-12.5" with scale 2
    // becomes "-12.50", then takes the locale's point and minus sign, for instance "-12,50". Scale
    // 0 or -1 leaves the digits as they are.
    QString s = canonical;
    qsizetype dot = s.indexOf(u'.');
    if (scale > 0) {
        if (dot < 0) {
            s += u'.';
            dot = s.size() - 1;
        }
        const qsizetype frac = s.size() - dot - 1;
        if (frac < scale) s += QString(scale - frac, u'0');
    }
    const QLocale& l = Locale();
    if (dot >= 0) s.replace(dot, 1, l.decimalPoint());
    if (s.startsWith(u'-')) s.replace(0, 1, l.negativeSign());
    return s;
}

bool IsTextValue(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

}  // namespace

// ftCurrency counts as decimal here, though DisplayWidth gives it the default width.
bool IsDecimalType(FieldType t) {
    return t == ftBCD || t == ftFMTBcd || t == ftCurrency;
}

// ftAutoInc and ftLargeint are integers too. ParseInput checks this before the float and decimal
// kinds.
bool IsIntegerType(FieldType t) {
    switch (t) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
        case ftLongWord:
        case ftShortint:
        case ftByte:
            return true;
        default:
            return false;
    }
}

bool IsFloatType(FieldType t) {
    return t == ftFloat || t == ftSingle || t == ftExtended;
}

// ftGuid is handled as a string, so a GUID is edited as plain text and its length is checked like
// any string's.
bool IsStringType(FieldType t) {
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar ||
           t == ftGuid;
}

// Decimals get precision + 2 to leave room for a sign and a point. Example: precision 10 gives 12;
// unknown precision gives 10.
int FieldDef::DisplayWidth() const {
    switch (type) {
        case ftString:
        case ftWideString:
        case ftFixedChar:
        case ftFixedWideChar:
            // Unbounded text columns start at 20 characters, and very wide declarations are
            // held to 64 so that one column does not push the rest out of sight.
            return size <= 0 ? 20 : std::min(size, 64);
        case ftGuid:
            return 38;
        case ftSmallint:
            return 6;
        case ftInteger:
        case ftAutoInc:
            return 11;
        case ftLargeint:
            return 15;
        case ftWord:
            return 5;
        case ftShortint:
            return 4;
        case ftByte:
            return 3;
        case ftLongWord:
            return 10;
        case ftBCD:
        case ftFMTBcd:
            return precision > 0 ? precision + 2 : 10;
        case ftBoolean:
            return 5;
        case ftDate:
            return 10;
        case ftTime:
            return 10;
        case ftDateTime:
        case ftTimeStamp:
            return 19;
        default:
            return 10;
    }
}

// Tied to FieldClassDescription: a type counts as blob-like exactly when it has a description, and
// DisplayText shows that same description.
bool FieldDef::IsBlobLike() const {
    return FieldClassDescription(type) != nullptr;
}

// Memo kinds count as text, so ParseInput takes their content untrimmed and EditText hands it to
// the editor instead of the class description.
bool FieldDef::IsText() const {
    return IsStringType(type) || type == ftMemo || type == ftWideMemo || type == ftFmtMemo ||
           type == ftOraClob;
}

// Digits only, with at most one point and an optional leading sign. Grouping, exponents, a second
// point or any other character give an empty result.
QString CanonicalDecimal(const QString& text) {
    QStringView s = QStringView(text).trimmed();
    QString out;
    if (s.isEmpty()) return out;
    bool negative = false;
    // A '+' sign is accepted and dropped; only '-' is remembered.
    if (s.front() == u'-' || s.front() == u'+') {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    QString int_part, frac_part;
    bool dot = false;
    for (QChar c : s) {
        if (c == u'.' && !dot) {
            dot = true;
        } else if (c >= u'0' && c <= u'9') {
            (dot ? frac_part : int_part) += c;
        } else {
            // Example: "1.2.3" fails here, because the second '.' is not taken by the first
            // branch.
            return {};
        }
    }
    // A bare "." or a bare sign has no digits and gives an empty result.
    if (int_part.isEmpty() && frac_part.isEmpty()) return {};
    qsizetype lead = 0;
    while (lead + 1 < int_part.size() && int_part[lead] == u'0') ++lead;
    int_part = int_part.mid(lead);
    if (int_part.isEmpty()) int_part = u"0"_qs;
    out = int_part;
    if (!frac_part.isEmpty()) out += u'.' + frac_part;
    bool zero = true;
    for (QChar c : out)
        if (c != u'0' && c != u'.') zero = false;
    // A value that is zero loses its sign: "-0.00" becomes "0.00", and ".5" becomes "0.5".
    if (negative && !zero) out.prepend(u'-');
    return out;
}

// A null value comes back as an invalid QVariant. A value that cannot be converted comes back
// unchanged, not as an error.
QVariant NormalizeValue(const FieldDef& field, const QVariant& value) {
    if (value.isNull()) return {};
    switch (field.normalize) {
        case Normalize::None:
            return value;
        case Normalize::Integer:
            switch (value.typeId()) {
                // An unsigned value above qlonglong's maximum stays unsigned.
                case QMetaType::ULongLong: {
                    const qulonglong u = value.toULongLong();
                    if (u <= static_cast<qulonglong>(std::numeric_limits<qlonglong>::max()))
                        return QVariant(static_cast<qlonglong>(u));
                    return value;
                }
                case QMetaType::QString: {
                    bool ok = false;
                    const qlonglong v = value.toString().trimmed().toLongLong(&ok);
                    return ok ? QVariant(v) : value;
                }
                case QMetaType::Bool:
                    return QVariant(static_cast<qlonglong>(value.toBool()));
                default:
                    return value;
            }
        case Normalize::Float:
            if (IsTextValue(value)) {
                bool ok = false;
                const double d = value.toString().trimmed().toDouble(&ok);
                return ok ? QVariant(d) : value;
            }
            return value;
        // Whatever its source type, a decimal is stored as text, which holds the digits exactly.
        case Normalize::Decimal:
            switch (value.typeId()) {
                case QMetaType::QString: {
                    const QString c = CanonicalDecimal(value.toString());
                    return c.isEmpty() ? value : QVariant(c);
                }
                case QMetaType::Double:
                case QMetaType::Float: {
                    // With an unknown scale, or for NaN or infinity, the double is kept as it is.
                    // Otherwise it is formatted at the field's scale: 2.5 with scale 2 gives
                    // "2.50".
                    const double d = value.toDouble();
                    if (field.scale < 0 || !std::isfinite(d)) return value;
                    return QVariant(CanonicalDecimal(QString::number(d, 'f', field.scale)));
                }
                // Integers become digit text with no fraction; the scale is applied only when
                // displayed.
                case QMetaType::Int:
                case QMetaType::LongLong:
                case QMetaType::Short:
                    return QVariant(QString::number(value.toLongLong()));
                case QMetaType::UInt:
                case QMetaType::ULongLong:
                case QMetaType::UShort:
                    return QVariant(QString::number(value.toULongLong()));
                default:
                    return value;
            }
        case Normalize::Boolean:
            switch (value.typeId()) {
                case QMetaType::Bool:
                    return value;
                case QMetaType::QString: {
                    const QString s = value.toString().trimmed().toLower();
                    if (s == u"1" || s == u"true" || s == u"t" || s == u"yes" || s == u"y")
                        return QVariant(true);
                    if (s == u"0" || s == u"false" || s == u"f" || s == u"no" || s == u"n")
                        return QVariant(false);
                    return value;
                }
                case QMetaType::QByteArray:
                    return value;
                // Any other type is tried as a number: 0 gives false and every other number gives
                // true. A value that does not convert stays as it is.
                default: {
                    bool ok = false;
                    const double d = value.toDouble(&ok);
                    return ok ? QVariant(d != 0) : value;
                }
            }
        // Only trailing spaces are removed; tabs and leading spaces stay.
        case Normalize::TrimRight:
            if (IsTextValue(value)) {
                QString s = value.toString();
                qsizetype n = s.size();
                while (n > 0 && s[n - 1] == u' ') --n;
                s.truncate(n);
                return QVariant(s);
            }
            return value;
        case Normalize::Utf8Text:
            if (value.typeId() == QMetaType::QByteArray)
                return QVariant(QString::fromUtf8(value.toByteArray()));
            return value;
        case Normalize::IsoDate:
        case Normalize::IsoTime:
        case Normalize::IsoDateTime: {
            // Only texts that come back unchanged from the form written on update are taken;
            // anything else stays text, so that a write-back never alters a value it did not
            // change.
            if (!IsTextValue(value)) return value;
            // The fixed-format readers take exactly those texts, without a parser per value.
            const QString& s = *static_cast<const QString*>(value.constData());
            std::int64_t n = 0;
            if (field.normalize == Normalize::IsoDate) {
                // n counts days from 1970-01-01.
                if (ParseIsoDate(s, n)) return QVariant(QDate::fromJulianDay(n + kJulianDayOf1970));
            } else if (field.normalize == Normalize::IsoTime) {
                if (ParseIsoTime(s, n))
                    return QVariant(QTime::fromMSecsSinceStartOfDay(static_cast<int>(n)));
            } else if (ParseIsoDateTime(s, n)) {
                // A stored text carries no zone: it is kept as written, as a UTC value, so that
                // no local-time rule (a daylight-saving gap) shifts it and no time-zone lookup
                // runs per value.
                return QVariant(QDateTime::fromMSecsSinceEpoch(n, Qt::UTC));
            }
            return value;
        }
    }
    return value;
}

QString DisplayText(const FieldDef& field, const QVariant& value) {
    // A non-null value shows the description in upper case and NULL shows it as written, so
    // "(MEMO)" means content is present and "(Memo)" means none.
    if (field.IsBlobLike()) {
        const QString desc = QString::fromLatin1(FieldClassDescription(field.type));
        return u'(' + (value.isNull() ? desc : desc.toUpper()) + u')';
    }
    if (value.isNull()) return {};
    const QLocale& l = Locale();
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? u"True"_qs : u"False"_qs;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::SChar:
        case QMetaType::Long:
            // An integer in a decimal column with a positive scale is taken as whole units and
            // padded: 12 at scale 2 shows "12.00".
            if (IsDecimalType(field.type) && field.scale > 0)
                return LocalizeDecimal(QString::number(value.toLongLong()), field.scale);
            return l.toString(value.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
            return l.toString(value.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            // Up to 15 significant digits in the general format.
            return l.toString(value.toDouble(), 'g', 15);
        case QMetaType::QString:
            // Decimal text is canonicalised again before display. Text that is not a decimal is
            // shown as it is.
            if (IsDecimalType(field.type)) {
                const QString c = CanonicalDecimal(value.toString());
                if (!c.isEmpty()) return LocalizeDecimal(c, field.scale);
            }
            return value.toString();
        case QMetaType::QDate:
            return value.toDate().toString(u"yyyy-MM-dd"_qs);
        case QMetaType::QTime:
            return TimeText(value.toTime());
        case QMetaType::QDateTime:
            return DateTimeText(value.toDateTime(), field.zoned);
        case QMetaType::QByteArray:
            return QString::fromUtf8(value.toByteArray());
        default:
            return value.toString();
    }
}

// An empty editor means NULL for non-text fields, which matches ParseInput.
QString EditText(const FieldDef& field, const QVariant& value) {
    if (value.isNull()) return {};
    if (field.IsText() && IsTextValue(value)) return value.toString();
    // Doubles use the shortest form that reads back to the same double, not the display's 15
    // digits, so an edit that changes nothing writes back the same value.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return Locale().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    // The text check above comes first, so memo content can still be edited. Binary kinds start
    // from an empty editor.
    if (field.IsBlobLike()) return {};
    return DisplayText(field, value);
}

QVariant ParseInput(const FieldDef& field, const QString& text) {
    // Text is neither trimmed nor turned into NULL: an empty entry stays an empty string.
    if (field.IsText()) {
        if (field.checks_range && IsStringType(field.type) && field.size > 0) {
            // Characters as the database counts them: code points.
            const qsizetype length = text.toUcs4().size();
            if (length > field.size)
                throw Error(
                    u"'%1' is too long: the column holds %2 characters, not %3."_qs.arg(text)
                        .arg(field.size)
                        .arg(length)
                        .toStdString());
        }
        return QVariant(text);
    }
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    const QLocale& l = Locale();
    const QLocale c = QLocale::c();
    if (IsIntegerType(field.type)) {
        bool ok = false;
        // The system locale is tried first, then the C locale, so "1.5" is accepted in a locale
        // whose decimal point is a comma.
        qlonglong v = l.toLongLong(t, &ok);
        if (!ok) v = c.toLongLong(t, &ok);
        if (!ok) Invalid(text, "integer value");
        if (field.checks_range) CheckIntegerRange(field, text, v);
        return QVariant(v);
    }
    if (IsFloatType(field.type)) {
        bool ok = false;
        double v = l.toDouble(t, &ok);
        if (!ok) v = c.toDouble(t, &ok);
        if (!ok || !std::isfinite(v)) Invalid(text, "floating point value");
        return QVariant(v);
    }
    if (IsDecimalType(field.type)) {
        QString s = t;
        // Every occurrence of the locale's point is replaced, so a text with two of them fails in
        // CanonicalDecimal.
        s.replace(l.decimalPoint(), u"."_qs);
        if (s.startsWith(l.negativeSign())) s.replace(0, l.negativeSign().size(), u"-"_qs);
        const QString canonical = CanonicalDecimal(s);
        if (canonical.isEmpty()) Invalid(text, "decimal value");
        if (field.checks_range) CheckDecimalDigits(field, text, canonical);
        return QVariant(canonical);
    }
    switch (field.type) {
        case ftBoolean: {
            const QString s = t.toLower();
            if (s == u"true" || s == u"1" || s == u"yes" || s == u"t" || s == u"y")
                return QVariant(true);
            if (s == u"false" || s == u"0" || s == u"no" || s == u"f" || s == u"n")
                return QVariant(false);
            // Invalid never returns, so control cannot fall into the ftDate case.
            Invalid(text, "boolean value");
        }
        case ftDate: {
            QDate d = QDate::fromString(t, Qt::ISODate);
            if (!d.isValid()) d = l.toDate(t, QLocale::ShortFormat);
            if (!d.isValid()) Invalid(text, "date");
            return QVariant(d);
        }
        case ftTime: {
            QTime v = QTime::fromString(t, Qt::ISODateWithMs);
            // After ISO, "H:mm" accepts a short entry such as "9:05", and the locale's short
            // format is the last try.
            if (!v.isValid()) v = QTime::fromString(t, u"H:mm"_qs);
            if (!v.isValid()) v = l.toTime(t, QLocale::ShortFormat);
            if (!v.isValid()) Invalid(text, "time");
            return QVariant(v);
        }
        case ftDateTime:
        case ftTimeStamp: {
            QString iso = t;
            // The space that DateTimeText puts between date and time becomes ISO's 'T' before
            // parsing.
            if (iso.size() > 10 && iso[10] == u' ') iso[10] = u'T';
            QDateTime v = QDateTime::fromString(iso, Qt::ISODateWithMs);
            // A date alone, exactly 10 characters, is taken as midnight of that day.
            if (!v.isValid() && iso.size() == 10) {
                const QDate d = QDate::fromString(iso, Qt::ISODate);
                if (d.isValid()) v = QDateTime(d, QTime(0, 0));
            }
            if (!v.isValid()) v = l.toDateTime(t, QLocale::ShortFormat);
            if (!v.isValid()) Invalid(text, "date and time");
            return QVariant(v);
        }
        default:
            // Types without a rule of their own keep the untrimmed text as typed.
            return QVariant(text);
    }
}

}  // namespace qs
