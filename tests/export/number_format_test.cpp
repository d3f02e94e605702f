// SPDX-License-Identifier: Apache-2.0
// Number texts: the quick conversions agree with the exact ones they stand in for.
#include "export/number_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace qs;

namespace {

// General format straight from the exact fifteen-digit scientific text.
std::string ReferenceGeneral15(double v) {
    // Tests the quick number-to-text routines against slow references built on std::to_chars,
    // which rounds exactly: AppendGeneral15 against a fifteen-significant-digit general format,
    // AppendCurrency4 against four fixed decimals, and AppendInt against integer to_chars, plus
    // date texts for extreme years. Each comparison runs over a table of edge values with their
    // negations, then over seeded random values so that a failure repeats, printing the value in
    // hex float form to give its exact bits. Here zero, including -0.0, returns "0" before the
    // sign is handled, so no "-0" can come out.
    if (v == 0) return "0";
    // Fifteen digits of the largest double round up to 1.79769313486232e308, which is beyond the
    // double range, so the reference clamps to the truncated text instead.
    if (std::fabs(v) > 1.79769313486231e308)
        return v < 0 ? "-1.79769313486231E308" : "1.79769313486231E308";
    char sci[40];
    // Fourteen decimals after the leading digit make fifteen significant digits, for example 1/3
    // gives "3.33333333333333e-01".
    char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 14).ptr;
    std::string s(sci, end);
    std::string out;
    std::size_t p = 0;
    if (s[p] == '-') {
        out += '-';
        ++p;
    }
    const std::size_t e = s.find('e');
    // Joins the leading digit and the fraction without the point, so "3.33333333333333e-01" gives
    // digits "333333333333333" and, on the next line, exp -1.
    std::string digits = s.substr(p, 1) + s.substr(p + 2, e - p - 2);
    const int exp = std::stoi(s.substr(e + 1));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int nd = static_cast<int>(digits.size());
    // Plain notation for exponents -5 to 14 and E notation otherwise, so 1e-5 gives "0.00001"
    // while 1e15 gives "1E15".
    if (exp >= -5 && exp < 15) {
        if (exp >= 0) {
            // Pads with zeros past the last digit, so 1e14 (digits "1", exp 14) becomes a 1
            // followed by fourteen zeros.
            for (int i = 0; i <= exp; ++i) out += i < nd ? digits[i] : '0';
            if (nd > exp + 1) out += '.' + digits.substr(exp + 1);
        } else {
            // 0.001 has exp -3, giving "0." followed by two zeros and then "1".
            out += "0." + std::string(-exp - 1, '0') + digits;
        }
        return out;
    }
    out += digits[0];
    if (nd > 1) out += '.' + digits.substr(1);
    // The exponent carries no plus sign and no padding, as in "1.5E-7".
    return out + 'E' + std::to_string(exp);
}

// Four fixed decimals from the exact conversion, trailing zeros and a negative zero dropped.
std::string ReferenceCurrency4(double v) {
    char buf[64];
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4).ptr;
    std::string s(buf, end);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // -1e-10 prints as "-0.0000", which trims down to "-0" and is turned into "0" here.
    if (s == "-0") s = "0";
    return s;
}

std::string General15(double v) {
    // AppendGeneral15 writes into the buffer and returns the end pointer, which bounds the string.
    char buf[kGeneralTextMax];
    return std::string(buf, AppendGeneral15(buf, v));
}

double FromBits(std::uint64_t bits) {
    double v;
    // memcpy reinterprets the 64 bits as a double without breaking aliasing rules.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

TEST(NumberFormat, GeneralMatchesTheExactRounding) {
    const std::vector<double> table = {
        1.5, -1000.5, 0.1, static_cast<double>(0.1f), 1.0 / 3, 2.0 / 3, 123456789012345.0,
        999999999999999.0, 9999999999999999.0, 0.999999999999999949, 1e15, 1e-5, 1.5e-7, 1e20,
        1e308, 1.7976931348623157e308, -1.7976931348623157e308, std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), 4.9406564584124654e-324, 2.2250738585072009e-308,
        0.30000000000000004,
        // Shortest texts whose digits past the fifteenth sit near, at and off the half-way point.
        1.0000000000000050e10, 1.2345678901234550, 1.2345678901234549, 1.2345678901234551,
        9.9999999999999950, 9.9999999999999964, 0.12345678901234567, 5e-324, 1e-300,
        123.45678901234565, 7.0000000000000036,
        // Next to powers of ten, where the magnitude estimate may be one off.
        999999999999999.5, 99999999999999.95, 0.0009999999999999995, 1e-8, 9.9999999999999995e-9,
        1e36, 9.999999999999999e35, 1e22, 1e23, 100, 1000.0000000000001};
    for (double v : table) {
        EXPECT_EQ(General15(v), ReferenceGeneral15(v)) << v;
        EXPECT_EQ(General15(-v), ReferenceGeneral15(-v)) << -v;
    }
    // Random bit patterns cover every exponent; values near integers and the common decimal
    // magnitudes cover the texts that spreadsheets usually hold.
    std::mt19937_64 rng(20260101);
    for (int i = 0; i < 200000; ++i) {
        double v = FromBits(rng());
        // Infinities and NaNs are skipped because the reference has no text for them.
        if (!std::isfinite(v)) continue;
        ASSERT_EQ(General15(v), ReferenceGeneral15(v)) << std::hexfloat << v;
        // Thousandths within ±1000 plus an offset of up to about 1e-10, which lands near the
        // fifteenth significant digit.
        v = static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) / 1000 +
            static_cast<double>(rng() % 1000) * 1e-13;
        ASSERT_EQ(General15(v), ReferenceGeneral15(v)) << std::hexfloat << v;
        // Values rounded through float and widened back to double.
        v = static_cast<double>(static_cast<float>(FromBits(rng() >> 2 | 0x3000000000000000)));
        ASSERT_EQ(General15(v), ReferenceGeneral15(v)) << std::hexfloat << v;
        // Amounts in hundredths up to and past 10^13, and their neighbours one unit away.
        v = static_cast<double>(rng() % 2000000000000000) / 100 *
            std::pow(10.0, -static_cast<int>(rng() % 12));
        ASSERT_EQ(General15(v), ReferenceGeneral15(v)) << std::hexfloat << v;
        ASSERT_EQ(General15(std::nextafter(v, 0.0)), ReferenceGeneral15(std::nextafter(v, 0.0)))
            << std::hexfloat << v;
        ASSERT_EQ(General15(std::nextafter(v, 1e300)), ReferenceGeneral15(std::nextafter(v, 1e300)))
            << std::hexfloat << v;
    }
}

TEST(NumberFormat, CurrencyMatchesTheExactRounding) {
    const std::vector<double> table = {0,
                                       -0.0,
                                       0.5,
                                       12.5,
                                       3,
                                       0.03125,
                                       0.00005,
                                       0.00015,
                                       1.00005,
                                       -2.71828,
                                       1e-10,
                                       99999999999.99995,
                                       1e11,
                                       123456789.12345,
                                       922337203685477.0,
                                       0.1 + 0.2};
    for (double v : table) {
        std::string out;
        ASSERT_TRUE(AppendCurrency4(out, v)) << v;
        EXPECT_EQ(out, ReferenceCurrency4(v)) << v;
        out.clear();
        ASSERT_TRUE(AppendCurrency4(out, -v)) << v;
        EXPECT_EQ(out, ReferenceCurrency4(-v)) << -v;
    }
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        // Scale runs from 10^-4 to 10^11, dividing by 997 so that most values have no short
        // decimal form.
        const double scale = std::pow(10.0, static_cast<int>(rng() % 16) - 4);
        const double v = (static_cast<double>(rng() % 2000000) - 1000000) / 997 * scale;
        std::string out;
        ASSERT_TRUE(AppendCurrency4(out, v));
        ASSERT_EQ(out, ReferenceCurrency4(v)) << std::hexfloat << v;
    }
    std::string out;
    // AppendCurrency4 reports failure for 1e15 and for NaN; only the return value is checked here,
    // not what was appended.
    EXPECT_FALSE(AppendCurrency4(out, 1e15));
    EXPECT_FALSE(AppendCurrency4(out, std::nan("")));
}

TEST(NumberFormat, IntegersMatchTheStandardConversion) {
    auto check = [](std::int64_t v) {
        // Both buffers are kIntTextMax long, which must fit INT64_MIN with its sign.
        char ours[kIntTextMax], ref[kIntTextMax];
        const std::string got(ours, AppendInt(ours, v));
        ASSERT_EQ(got, std::string(ref, std::to_chars(ref, ref + sizeof ref, v).ptr)) << v;
    };
    // Every length, its first and last value, both signs, and the ends of the range.
    check(0);
    check(std::numeric_limits<std::int64_t>::min());
    check(std::numeric_limits<std::int64_t>::max());
    std::int64_t power = 1;
    // power runs from 1 to 10^17, so the first round checks 0, 1, 2 and 9 and the last reaches
    // 10^18-1, covering each change of length together with the range ends checked above.
    for (int digits = 1; digits <= 18; ++digits, power *= 10) {
        for (std::int64_t v : {power - 1, power, power + 1, power * 10 - 1}) {
            check(v);
            check(-v);
        }
    }
    std::mt19937_64 rng(11);
    for (int i = 0; i < 200000; ++i) {
        // A random shift of 0 to 63 bits spreads the values over every magnitude instead of
        // crowding them near 2^63.
        const auto v = static_cast<std::int64_t>(rng() >> (rng() % 64));
        check(v);
        check(-v);
    }
}

}  // namespace

// Years a database can hand over but no calendar shows: every one comes out as its own number,
// the lowest int included.
TEST(NumberFormat, DatesOfAnyYear) {
    // Each case uses February 29, leap year or not, and expects it printed as given: the year
    // padded to at least four digits, with the sign in front.
    struct Case {
        int year;
        const char* text;
    };
    const Case cases[] = {
        {2024, "2024-02-29"},
        {1, "0001-02-29"},
        {0, "0000-02-29"},
        {-1, "-0001-02-29"},
        {10000, "10000-02-29"},
        {-10000, "-10000-02-29"},
        {std::numeric_limits<int>::max(), "2147483647-02-29"},
        {std::numeric_limits<int>::min(), "-2147483648-02-29"},
    };
    for (const Case& c : cases) {
        DateTimeValue v;
        v.year = c.year;
        v.month = 2;
        v.day = 29;
        char buf[kDateTimeTextMax];
        EXPECT_EQ(std::string(buf, AppendDate(buf, v)), c.text) << c.year;
        v.hour = 23;
        // Setting only the hour adds " 23:00:00" after the same date text.
        EXPECT_EQ(std::string(buf, AppendDateTime(buf, v)), std::string(c.text) + " 23:00:00");
        // Day numbers go as far as the years do.
        EXPECT_EQ(DateFromDays(DaysFromDate(c.year, 3, 1)).year, c.year) << c.year;
    }
}
