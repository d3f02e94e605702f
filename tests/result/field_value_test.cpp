// SPDX-License-Identifier: Apache-2.0
// The one conversion of a result value for the export, which the grid adapter (for values the
// result store keeps as they came) and the forward-only cursor both read through.
#include "result/field_value.h"

#include <QDate>
#include <QDateTime>
#include <QTest>
#include <QTime>

#include "tests/support/test_main.h"

namespace {

// The value as "kind:content", bytes in hex, dates in full.
QString Show(const qs::FieldValue& v) {
    // The text form is built once before the switch, from the value's UTF-8 bytes and explicit
    // size. Only the Decimal and Text cases use it.
    const QString s = QString::fromUtf8(v.s.data(), static_cast<qsizetype>(v.s.size()));
    switch (v.kind) {
        case qs::FieldValue::Null:
            return u"null"_qs;
        case qs::FieldValue::Bool:
            return v.b ? u"bool:1"_qs : u"bool:0"_qs;
        case qs::FieldValue::Int:
            return u"int:"_qs + QString::number(v.i);
        case qs::FieldValue::Float:
            // Seventeen significant digits show the exact double, so 0.1 appears as
            // 0.10000000000000001.
            return u"float:"_qs + QString::number(v.f, 'g', 17);
        case qs::FieldValue::Decimal:
            return u"decimal:"_qs + s;
        case qs::FieldValue::Text:
            return u"text:"_qs + s;
        case qs::FieldValue::Bytes:
            // Byte contents are shown in hex, so a NUL or a 0xff byte stays visible.
            return u"bytes:"_qs + QString::fromLatin1(QByteArray(v.s.data(), v.s.size()).toHex());
        case qs::FieldValue::DateTime: {
            const qs::DateTimeValue& d = v.dt;
            // Every date and time field is fixed-width down to nanoseconds, so a time-only value
            // shows which date it was placed on.
            return QString::asprintf("datetime:%d-%02d-%02d %02d:%02d:%02d.%09d", d.year, d.month,
                                     d.day, d.hour, d.minute, d.second, d.nanosecond);
        }
    }
    // This is reached only for a kind value outside the cases above.
    return u"?"_qs;
}

// Only the type is set; every other field keeps its default.
qs::FieldDef Def(qs::FieldType type) {
    qs::FieldDef f;
    f.type = type;
    return f;
}

}  // namespace

class FieldValueTest : public QObject {
    Q_OBJECT

  private slots:
    // The type is kept as a plain int in the test data and cast back to qs::FieldType in Converts.
    void Converts_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        const int text = qs::ftWideString, bcd = qs::ftBCD, big = qs::ftLargeint;
        // The variant is valid and holds a null QString. It must become Null, not an empty text.
        QTest::newRow("null text") << text << QVariant(QMetaType(QMetaType::QString)) << u"null"_qs;
        QTest::newRow("bool") << int(qs::ftBoolean) << QVariant(true) << u"bool:1"_qs;
        QTest::newRow("short") << int(qs::ftSmallint) << QVariant::fromValue<short>(-7)
                               << u"int:-7"_qs;
        // An unsigned int within the signed 64-bit range becomes an ordinary Int.
        QTest::newRow("uint") << big << QVariant(4294967295u) << u"int:4294967295"_qs;
        QTest::newRow("ulonglong within")
            << big << QVariant(Q_UINT64_C(9223372036854775807)) << u"int:9223372036854775807"_qs;
        // Beyond the signed range an unsigned value is written as its exact digits.
        QTest::newRow("ulonglong beyond") << big << QVariant(Q_UINT64_C(18446744073709551615))
                                          << u"decimal:18446744073709551615"_qs;
        QTest::newRow("double") << int(qs::ftFloat) << QVariant(0.1)
                                << u"float:0.10000000000000001"_qs;
        // A plain decimal text keeps its own digits, trailing zero included.
        QTest::newRow("decimal text") << bcd << QVariant(u"-12.50"_qs) << u"decimal:-12.50"_qs;
        // What is no plain decimal stays text, so nothing is read as another number.
        QTest::newRow("decimal exponent") << bcd << QVariant(u"1e5"_qs) << u"text:1e5"_qs;
        // An empty text in a decimal column stays text, not zero.
        QTest::newRow("decimal empty") << bcd << QVariant(u""_qs) << u"text:"_qs;
        // Full-width digits are not read as decimal digits.
        QTest::newRow("decimal wide digits")
            << bcd << QVariant(u"\uFF11\uFF12"_qs) << u"text:\uFF11\uFF12"_qs;
        QTest::newRow("decimal-like in text column")
            << text << QVariant(u"007"_qs) << u"text:007"_qs;
        // The surrogate pair survives as one character, while the lone surrogate becomes U+FFFD.
        QTest::newRow("utf-16 pair and lone surrogate")
            << text << QVariant(u"\u00e9\U0001F600"_qs + QChar(0xD800) + QChar(u'x'))
            << u"text:\u00e9\U0001F600\uFFFDx"_qs;
        // A date becomes a datetime at midnight of that day.
        QTest::newRow("date") << int(qs::ftDate) << QVariant(QDate(2024, 2, 29))
                              << u"datetime:2024-02-29 00:00:00.000000000"_qs;
        // A time of day is placed on 1899-12-30.
        QTest::newRow("time of day") << int(qs::ftTime) << QVariant(QTime(13, 5, 9, 250))
                                     << u"datetime:1899-12-30 13:05:09.250000000"_qs;
        QTest::newRow("timestamp") << int(qs::ftTimeStamp)
                                   << QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 1)))
                                   << u"datetime:1999-12-31 23:59:59.001000000"_qs;
        QTest::newRow("bytes") << int(qs::ftBlob) << QVariant(QByteArray("\x00\xff", 2))
                               << u"bytes:00ff"_qs;
        QTest::newRow("other as its text") << text << QVariant(QChar(u'Z')) << u"text:Z"_qs;
    }
    // The buffer starts with text from an earlier value. The expected output shows that none of it
    // leaks into the result.
    void Converts() {
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        std::string buffer = "left over from a longer value";
        QCOMPARE(Show(qs::ToFieldValue(Def(static_cast<qs::FieldType>(type)), value, buffer)),
                 expected);
    }

    // Both int and qlonglong map to ftLargeint. A text that looks like a number still maps to
    // ftWideString.
    void InfersUntypedColumns() {
        const struct {
            QVariant value;
            qs::FieldType type;
        } cases[] = {
            {QVariant(qlonglong(1)), qs::ftLargeint},
            {QVariant(1), qs::ftLargeint},
            {QVariant(1.5), qs::ftFloat},
            {QVariant(QByteArray("x")), qs::ftBlob},
            {QVariant(false), qs::ftBoolean},
            {QVariant(u"1"_qs), qs::ftWideString},
        };
        // The failure message names the variant's type.
        for (const auto& c : cases)
            QVERIFY2(qs::InferredFieldType(c.value) == c.type, c.value.typeName());
    }

    // The export writes a date cell's text in place: the same text the grid shows, and none
    // where the stored form does not decide or the room is too small, so the caller falls back.
    void DisplayTextInPlace() {
        // The offset appears only for a zoned timestamp: "+01" here. The same kind of value under
        // a plain timestamp definition shows its wall time without an offset.
        qs::FieldDef zoned = Def(qs::ftTimeStamp);
        zoned.zoned = true;
        const struct {
            qs::FieldDef def;
            QVariant value;
            std::size_t room;
            const char* expected;  // null: no text in place
        } cases[] = {
            {Def(qs::ftDate), QVariant(QDate(2024, 2, 29)), 64, "2024-02-29"},
            {Def(qs::ftTime), QVariant(QTime(13, 5, 9, 250)), 64, "13:05:09.250"},
            {Def(qs::ftTimeStamp), QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))), 64,
             "1999-12-31 23:59:59"},
            {zoned, QVariant(QDateTime(QDate(2020, 1, 1), QTime(10, 0), Qt::OffsetFromUTC, 3600)),
             64, "2020-01-01 10:00:00+01"},
            {Def(qs::ftTimeStamp),
             QVariant(QDateTime(QDate(2020, 1, 1), QTime(10, 0), Qt::OffsetFromUTC, -3600)), 64,
             "2020-01-01 10:00:00"},
            {Def(qs::ftWideString), QVariant(u"a < b"_qs), 64, "a < b"},
            {Def(qs::ftWideString), QVariant(QMetaType(QMetaType::QString)), 64, ""},
            {Def(qs::ftWideString), QVariant(u"longer than the room"_qs), 8, nullptr},
            {Def(qs::ftDate), QVariant(QDate(2024, 2, 29)), 8, nullptr},
            {Def(qs::ftBCD), QVariant(u"1.50"_qs), 64, nullptr},
            {Def(qs::ftBlob), QVariant(QByteArray("x")), 64, nullptr},
            {Def(qs::ftDate), QVariant(QDate(10000, 1, 1)), 64, nullptr},  // past the calendar
        };
        // A room of 8 is too small for a 10-character date or the longer text. Decimals and blobs
        // never give text in place, and neither does a date in year 10000.
        for (const auto& c : cases) {
            qs::StoreColumn column;
            // The value goes through a column first, so the cell is in the native form the store
            // keeps.
            column.AppendValue(c.value);
            const qs::NativeCell cell = column.Cell(0);
            // The value's own text labels each failure.
            const QByteArray tag = c.value.toString().toUtf8();
            // Alone, and given the value the export read from the cell first.
            qs::FieldValue v;
            std::string buffer;
            // StoredFieldValue is tried first. When it gives nothing, the value is converted from
            // the variant with ToFieldValue, as the export would.
            if (!qs::StoredFieldValue(c.def, cell, v)) v = qs::ToFieldValue(c.def, c.value, buffer);
            char alone[64], given[64];
            // Both overloads return the end of the written text, or null when there is no text in
            // place. The text's length is taken as the end minus the buffer.
            const char* ends[] = {qs::StoredDisplayTextInto(c.def, cell, alone, c.room),
                                  qs::StoredDisplayTextInto(c.def, cell, v, given, c.room)};
            const char* bufs[] = {alone, given};
            for (int k = 0; k < 2; ++k) {
                if (!c.expected) {
                    QVERIFY2(!ends[k], tag);
                    continue;
                }
                QVERIFY2(ends[k], tag);
                QCOMPARE(QString::fromUtf8(bufs[k], ends[k] - bufs[k]),
                         QString::fromUtf8(c.expected));
            }
            // The std::string form takes no room limit, so it is checked only where text in place
            // is expected.
            if (!c.expected) continue;
            std::string text;
            QVERIFY(qs::StoredDisplayText(c.def, cell, text));
            QCOMPARE(QString::fromStdString(text), QString::fromUtf8(c.expected));
        }
    }
};

QS_REGISTER_TEST(FieldValueTest);
#include "field_value_test.moc"
