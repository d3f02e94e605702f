// SPDX-License-Identifier: Apache-2.0
// What the operator types into a cell, checked against the column's range where the database
// refuses values past it: integer widths, decimal precision and scale, declared text length.
#include <QTest>

#include "export/types.h"
#include "result/field_def.h"
#include "tests/support/test_main.h"

namespace {

// The definition is named "v". Size and precision 0 mean undeclared, and scale defaults to -1.
// checks_range false stands for a database that stores what it is given.
qs::FieldDef Field(qs::FieldType type, bool checks_range, int size = 0, int precision = 0,
                   int scale = -1) {
    qs::FieldDef f;
    f.name = u"v"_qs;
    f.type = type;
    f.size = size;
    f.precision = precision;
    f.scale = scale;
    f.checks_range = checks_range;
    return f;
}

// "ok:<value>" or "error:<message>".
QString Parsed(const qs::FieldDef& f, const QString& text) {
    // ParseInput either returns a value or throws qs::Error. Both outcomes are folded into one
    // text, so one comparison checks the value or the exact message.
    try {
        return u"ok:"_qs + qs::ParseInput(f, text).toString();
    } catch (const qs::Error& e) {
        return u"error:"_qs + QString::fromUtf8(e.what());
    }
}

}  // namespace

class FieldInputTest : public QObject {
    Q_OBJECT

  private slots:
    // With precision 10 and scale 2, at most 8 digits may stand before the point. So 12345678.9
    // fits, 123456789 does not, and 1.234 has one fractional digit too many. Text length counts
    // characters, not UTF-8 bytes: three é take six bytes but fit a length of 3. The integer cases
    // sit just inside and just outside each width's limits.
    void RangeChecks() {
        using namespace qs;
        const struct {
            FieldDef field;
            const char* text;
            const char* expected;
        } cases[] = {
            {Field(ftInteger, true), "2147483647", "ok:2147483647"},
            {Field(ftInteger, true), "99999999999",
             "error:'99999999999' is not a valid integer value: the column holds -2147483648 to "
             "2147483647."},
            {Field(ftInteger, true), "-2147483649",
             "error:'-2147483649' is not a valid integer value: the column holds -2147483648 to "
             "2147483647."},
            {Field(ftSmallint, true), "-32768", "ok:-32768"},
            {Field(ftSmallint, true), "32768",
             "error:'32768' is not a valid integer value: the column holds -32768 to 32767."},
            {Field(ftLargeint, true), "9223372036854775807", "ok:9223372036854775807"},
            // A database that stores what it is given (SQLite) takes any 64-bit integer.
            {Field(ftSmallint, false), "99999999999", "ok:99999999999"},
            {Field(ftBCD, true, 0, 10, 2), "12345678.9", "ok:12345678.9"},
            {Field(ftBCD, true, 0, 10, 2), "-12345678.90", "ok:-12345678.90"},
            {Field(ftBCD, true, 0, 10, 2), "0.01", "ok:0.01"},
            {Field(ftBCD, true, 0, 10, 2), "123456789",
             "error:'123456789' is not a valid decimal value: the column holds 10 digits, 2 of "
             "them after the point."},
            {Field(ftBCD, true, 0, 10, 2), "1.234",
             "error:'1.234' is not a valid decimal value: the column holds 10 digits, 2 of them "
             "after the point."},
            {Field(ftFMTBcd, true, 0, 18, 4), "12345678901234.5678", "ok:12345678901234.5678"},
            // Precision unknown: nothing to check against.
            {Field(ftFMTBcd, true), "123456789012345678901234.5", "ok:123456789012345678901234.5"},
            {Field(ftBCD, false, 0, 10, 2), "1.234", "ok:1.234"},
            {Field(ftWideString, true, 3), "abc", "ok:abc"},
            {Field(ftWideString, true, 3), "\u00e9\u00e9\u00e9", "ok:\u00e9\u00e9\u00e9"},
            {Field(ftWideString, true, 3), "abcd",
             "error:'abcd' is too long: the column holds 3 characters, not 4."},
            {Field(ftWideString, true, 0), "no declared length", "ok:no declared length"},
            {Field(ftWideString, false, 3), "abcd", "ok:abcd"},
        };
        // The case texts are UTF-8 C strings, converted on both sides before the comparison.
        for (const auto& c : cases)
            QCOMPARE(Parsed(c.field, QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
    }
};

QS_REGISTER_TEST(FieldInputTest);
#include "field_input_test.moc"
