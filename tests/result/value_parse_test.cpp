// SPDX-License-Identifier: Apache-2.0
// The fixed-format date and time readers against Qt's general parser.
#include "result/value_parse.h"

#include <QDate>
#include <QTest>
#include <QTime>
#include <optional>

#include "tests/support/test_main.h"

class ValueParseTest : public QObject {
    Q_OBJECT
  private slots:
    void isoTextsReadAsQtReadsThem();
};

void ValueParseTest::isoTextsReadAsQtReadsThem() {
    // The fixed-format readers take exactly the texts that the general date parser with the
    // same format accepts and writes back unchanged, with the same value.
    const QStringList texts{u"2024-01-05"_qs, u"2024-02-29"_qs,     u"2023-02-29"_qs,
                            u"1900-02-29"_qs, u"2000-02-29"_qs,     u"0001-01-01"_qs,
                            u"0000-01-01"_qs, u"9999-12-31"_qs,     u"-999-01-05"_qs,
                            u"2024-1-05"_qs,  u"2024-01-5 "_qs,     u"2024/01/05"_qs,
                            u"2024-13-01"_qs, u"2024-04-31"_qs,     u"2024-01-00"_qs,
                            u"+024-01-05"_qs, u"２０２４-01-05"_qs, u""_qs};
    const QStringList times{u"00:00:00"_qs,     u"23:59:59"_qs,      u"24:00:00"_qs,
                            u"12:60:00"_qs,     u"12:00:60"_qs,      u"12:00:00.000"_qs,
                            u"12:00:00.001"_qs, u"12:00:00.5"_qs,    u"12:00:00.500"_qs,
                            u"1:00:00"_qs,      u"12:00:00.1234"_qs, u"12:00"_qs,
                            u"12-00-00"_qs,     u" 12:00:00"_qs};
    // Qt's parse only counts when formatting the date back gives the same text, so lenient
    // spellings Qt would accept count as rejected; the Julian day is shifted by a fixed offset to
    // match the readers' day count.
    const auto qt_date = [](const QString& s) -> std::optional<std::int64_t> {
        const QDate d = QDate::fromString(s, u"yyyy-MM-dd"_qs);
        if (!d.isValid() || d.toString(u"yyyy-MM-dd"_qs) != s) return {};
        return d.toJulianDay() - 2440588;
    };
    const auto qt_time = [](const QString& s) -> std::optional<std::int64_t> {
        // Texts longer than eight characters are read with milliseconds, so "12:00:00.5" is tried
        // against the ".zzz" pattern.
        const QTime t = QTime::fromString(s, s.size() > 8 ? u"HH:mm:ss.zzz"_qs : u"HH:mm:ss"_qs);
        // Milliseconds are written back only when nonzero, so "12:00:00.000" becomes "12:00:00"
        // and counts as rejected, while "12:00:00.500" round-trips.
        if (!t.isValid() || t.toString(t.msec() ? u"HH:mm:ss.zzz"_qs : u"HH:mm:ss"_qs) != s)
            return {};
        return t.msecsSinceStartOfDay();
    };
    // Turns a reader's bool-and-out-parameter result into an optional, so both sides compare with
    // ==; v is discarded on failure.
    const auto mine = [](auto parse, const QString& s) -> std::optional<std::int64_t> {
        std::int64_t v = 0;
        if (!parse(s, v)) return {};
        return v;
    };
    const auto date = [](const QString& s, std::int64_t& v) { return qs::ParseIsoDate(s, v); };
    const auto time = [](const QString& s, std::int64_t& v) { return qs::ParseIsoTime(s, v); };
    const auto stamp = [](const QString& s, std::int64_t& v) { return qs::ParseIsoDateTime(s, v); };
    for (const QString& s : texts) QVERIFY2(mine(date, s) == qt_date(s), qPrintable(s));
    for (const QString& s : times) QVERIFY2(mine(time, s) == qt_time(s), qPrintable(s));
    for (const QString& d : texts) {
        for (const QString& t : times) {
            // Every date and time pair is joined both with a space and with 'T'.
            for (const QString& s : {d + u' ' + t, d + u'T' + t}) {
                std::optional<std::int64_t> want;
                // Only the space-joined form with a full date and a time of at least eight
                // characters gets an expected value; every 'T' form must be rejected.
                if (s.size() >= 19 && s[10] == u' ') {
                    const auto dd = qt_date(s.first(10));
                    const auto tt = qt_time(s.sliced(11));
                    // For example, "2024-01-05 00:00:01" expects the date's day count times
                    // kMsecsPerDay plus 1000.
                    if (dd && tt) want = *dd * qs::kMsecsPerDay + *tt;
                }
                QVERIFY2(mine(stamp, s) == want, qPrintable(s));
            }
        }
    }
}

QS_REGISTER_TEST(ValueParseTest);
#include "value_parse_test.moc"
