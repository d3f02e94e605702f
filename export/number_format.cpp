// SPDX-License-Identifier: Apache-2.0
#include "export/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qs {

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* Two(char* out, int v) {
    if (v < 0) [[unlikely]] {  // not a valid field; kept as it always came out
        out[0] = static_cast<char>('0' + v / 10 % 10);
        out[1] = static_cast<char>('0' + v % 10);
    } else {
        std::memcpy(out, kDigitPairs + 2 * (v % 100), 2);
    }
    return out + 2;
}

// The number of decimal digits of v, at least one.
inline int DecimalLength(std::uint64_t v) {
    static constexpr auto kPowers = [] {
        std::array<std::uint64_t, 20> p{};
        std::uint64_t x = 1;
        for (auto& e : p) {
            e = x;
            x *= 10;  // wraps after the last, unused
        }
        return p;
    }();
    // floor(log10(2^bits)) from the bit count, then one more when v reaches the next power.
    const int bits = 64 - __builtin_clzll(v | 1);
    const int t = bits * 1233 >> 12;
    return t + (v >= kPowers[t] ? 1 : 0);
}

// Writes v < 10^8 as digits ending at end, two at a time in 32-bit arithmetic.
inline char* DigitsBack32(char* end, std::uint32_t v) {
    while (v >= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * v, 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

// Exactly eight digits of v < 10^8, zeros in front, ending at end.
inline void EightDigitsBack(char* end, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
        v /= 100;
    }
}

// The decimal digits of v. Cell values are mostly below 10^8: those stay in 32-bit arithmetic;
// longer ones are cut into eight-digit groups first.
inline char* AppendUnsigned(char* out, std::uint64_t v) {
    if (v < 10) {
        *out = static_cast<char>('0' + v);
        return out + 1;
    }
    char* const end = out + DecimalLength(v);
    char* p = end;
    while (v >= 100000000) {
        EightDigitsBack(p, static_cast<std::uint32_t>(v % 100000000));
        p -= 8;
        v /= 100000000;
    }
    DigitsBack32(p, static_cast<std::uint32_t>(v));
    return end;
}

struct DecimalParts {
    bool negative = false;
    std::string_view int_digits;
    std::string_view frac_digits;
};

bool ParseDecimal(std::string_view s, DecimalParts& d) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
    std::size_t int_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    d.int_digits = s.substr(int_start, i - int_start);
    if (i < s.size() && s[i] == '.') {
        std::size_t frac_start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        d.frac_digits = s.substr(frac_start, i - frac_start);
    }
    return i == s.size() && !(d.int_digits.empty() && d.frac_digits.empty());
}

// Appends sign, integer digits (without leading zeros) and fraction (without trailing zeros).
void AppendCanonical(std::string& out, bool negative, std::string_view int_digits,
                     std::string_view frac_digits) {
    while (!int_digits.empty() && int_digits.front() == '0') int_digits.remove_prefix(1);
    while (!frac_digits.empty() && frac_digits.back() == '0') frac_digits.remove_suffix(1);
    if (negative && !(int_digits.empty() && frac_digits.empty())) out += '-';
    if (int_digits.empty())
        out += '0';
    else
        out += int_digits;
    if (!frac_digits.empty()) {
        out += '.';
        out += frac_digits;
    }
}

// The digits and decimal exponent of a scientific text "d.ddde+xx" (up to 17 digits).
int SplitScientific(const char* p, const char* end, char* digits, int& exp) {
    int nd = 0;
    digits[nd++] = *p++;
    if (*p == '.') {
        ++p;
        while (*p != 'e') digits[nd++] = *p++;
    }
    ++p;  // 'e'
    std::from_chars(*p == '+' ? p + 1 : p, end, exp);
    return nd;
}

constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// v * 10^k for |k| <= 22: one rounding of the exact product.
double Scaled(double v, int k) {
    return k >= 0 ? v * kPow10[k] : v / kPow10[-k];
}

// A product m from Scaled (m >= 0, below 2^50) rounded half away from zero, when that is
// certainly the rounding of the exact product: m is off by at most half a unit in its last
// place, at most 0.0625, so only a fraction near one half stays undecided.
bool ScaledRound(double m, double& r) {
    const double whole = std::floor(m);
    const double fraction = m - whole;
    if (std::fabs(fraction - 0.5) <= 0.07) return false;
    r = fraction > 0.5 ? whole + 1 : whole;
    return true;
}

// The fifteen significant digits of a positive finite v, correctly rounded (trailing zeros
// kept), and the exponent of the first. Scaling by an exact power of ten and rounding decides
// nearly every value at the magnitudes tables hold; the rest take the exact (slower) conversion.
int Round15(double v, char* digits, int& exp) {
    if (v >= 1e-8 && v < 1e36) {
        // floor(log10(2^e2)): the decimal exponent or one below it.
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const int e2 = static_cast<int>(bits >> 52 & 0x7FF) - 1023;
        int e = e2 >= 0 ? e2 * 78913 >> 18 : -((-e2 * 78913 + (1 << 18) - 1) >> 18);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int k = 14 - e;
            if (k < -22 || k > 22) break;
            const double m = Scaled(v, k);
            // The estimate can be one low.
            if (m < 1e14) {
                --e;
                continue;
            }
            if (m >= 1e15) {
                ++e;
                continue;
            }
            double r;
            if (!ScaledRound(m, r)) break;
            if (r == 1e15) {  // rounded up to the next power of ten
                digits[0] = '1';
                exp = e + 1;
                return 1;
            }
            // Two independent halves of 32-bit arithmetic, two digits a step.
            const auto n = static_cast<std::uint64_t>(r);
            auto high = static_cast<std::uint32_t>(n / 100000000);  // 7 digits
            auto low = static_cast<std::uint32_t>(n % 100000000);   // 8 digits
            for (int i = 13; i > 8; i -= 2) {
                std::memcpy(digits + i, kDigitPairs + 2 * (low % 100), 2);
                std::memcpy(digits + i - 8, kDigitPairs + 2 * (high % 100), 2);
                low /= 100;
                high /= 100;
            }
            std::memcpy(digits + 7, kDigitPairs + 2 * low, 2);
            digits[0] = static_cast<char>('0' + high);
            exp = e;
            return 15;
        }
    }
    char sci[40];
    const char* end =
        std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 14).ptr;
    return SplitScientific(sci, end, digits, exp);
}

}  // namespace

char* AppendInt(char* out, std::int64_t v) {
    if (v < 0) {
        *out++ = '-';
        // The magnitude as unsigned: negating the lowest int64 has no int64 result.
        return AppendUnsigned(out, 0ULL - static_cast<std::uint64_t>(v));
    }
    return AppendUnsigned(out, static_cast<std::uint64_t>(v));
}

char* AppendGeneral15(char* out, double v) {
    if (v == 0) {
        *out++ = '0';
        return out;
    }
    // Rounded to fifteen digits, the largest doubles would pass the largest double and read
    // back as infinity: those are cut toward zero instead.
    if (std::fabs(v) > 1.79769313486231e308) {
        constexpr std::string_view kLargest = "1.79769313486231E308";
        if (v < 0) *out++ = '-';
        std::memcpy(out, kLargest.data(), kLargest.size());
        return out + kLargest.size();
    }
    if (v < 0) {
        *out++ = '-';
        v = -v;
    }
    // Amounts with at most two decimals, whole numbers among them: when v * 100 comes out whole
    // and below 10^15, v lies within a unit in the last place of that many hundredths, much
    // closer than any fifteen-digit rounding step, so those hundredths are its digits.
    if (v < 1e13) {
        const double hundredths = v * 100;
        const auto n = static_cast<std::uint64_t>(hundredths);
        if (static_cast<double>(n) == hundredths) {
            out = AppendUnsigned(out, n / 100);
            const unsigned cents = static_cast<unsigned>(n % 100);
            if (cents != 0) {
                *out++ = '.';
                std::memcpy(out, kDigitPairs + 2 * cents, 2);
                out += cents % 10 ? 2 : 1;
            }
            return out;
        }
    }
    char digits[24];
    int exp = 0;
    int nd = Round15(v, digits, exp);
    while (nd > 1 && digits[nd - 1] == '0') --nd;

    if (exp >= -5 && exp < 15) {
        if (exp >= 0) {
            const int whole = exp + 1;
            if (nd <= whole) {
                std::memcpy(out, digits, static_cast<std::size_t>(nd));
                std::memset(out + nd, '0', static_cast<std::size_t>(whole - nd));
                return out + whole;
            }
            std::memcpy(out, digits, static_cast<std::size_t>(whole));
            out += whole;
            *out++ = '.';
            std::memcpy(out, digits + whole, static_cast<std::size_t>(nd - whole));
            return out + (nd - whole);
        }
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', static_cast<std::size_t>(-exp - 1));
        out += -exp - 1;
        std::memcpy(out, digits, static_cast<std::size_t>(nd));
        return out + nd;
    }
    *out++ = digits[0];
    if (nd > 1) {
        *out++ = '.';
        std::memcpy(out, digits + 1, static_cast<std::size_t>(nd - 1));
        out += nd - 1;
    }
    *out++ = 'E';
    return std::to_chars(out, out + 8, exp).ptr;
}

std::string GeneralText(double v) {
    if (!IsFiniteNumber(v)) return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
    char buf[kGeneralTextMax];
    return std::string(buf, AppendGeneral15(buf, v));
}

char* AppendCurrency4(char* out, double v) {
    // The range of a 64-bit integer scaled by 10000.
    if (!(std::fabs(v) < 922337203685477.5807)) return nullptr;
    // Below 1e11 the scaled value stays under 2^50.
    double r;
    if (std::fabs(v) < 1e11 && ScaledRound(Scaled(std::fabs(v), 4), r)) {
        const auto n = static_cast<std::uint64_t>(r);
        if (v < 0 && n != 0) *out++ = '-';
        out = AppendUnsigned(out, n / 10000);
        unsigned fraction = static_cast<unsigned>(n % 10000);
        if (fraction != 0) {
            *out++ = '.';
            for (unsigned unit = 1000; fraction != 0; unit /= 10) {
                *out++ = static_cast<char>('0' + fraction / unit);
                fraction %= unit;
            }
        }
        return out;
    }
    char buf[48];
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4).ptr;
    DecimalParts d;
    ParseDecimal(std::string_view(buf, static_cast<std::size_t>(end - buf)), d);
    std::string canonical;
    AppendCanonical(canonical, d.negative, d.int_digits, d.frac_digits);
    std::memcpy(out, canonical.data(), canonical.size());
    return out + canonical.size();
}

bool AppendCurrency4(std::string& out, double v) {
    char buf[kGeneralTextMax];
    char* end = AppendCurrency4(buf, v);
    if (!end) return false;
    out.append(buf, static_cast<std::size_t>(end - buf));
    return true;
}

bool AppendDecimalRounded4(std::string& out, std::string_view decimal) {
    DecimalParts d;
    if (!ParseDecimal(decimal, d)) return false;
    if (d.frac_digits.size() <= 4) {
        AppendCanonical(out, d.negative, d.int_digits, d.frac_digits);
        return true;
    }
    // Round half away from zero at the fifth decimal.
    std::string digits(d.int_digits);
    digits.append(d.frac_digits.substr(0, 4));
    if (d.frac_digits[4] >= '5') {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            if (i == 0) {
                std::string carried(1, '1');
                carried += digits;
                digits.swap(carried);
                break;
            }
        }
    }
    std::size_t int_len = digits.size() - 4;
    AppendCanonical(out, d.negative, std::string_view(digits).substr(0, int_len),
                    std::string_view(digits).substr(int_len));
    return true;
}

bool AppendDecimal(std::string& out, std::string_view decimal) {
    DecimalParts d;
    if (!ParseDecimal(decimal, d)) return false;
    AppendCanonical(out, d.negative, d.int_digits, d.frac_digits);
    return true;
}

char* AppendDate(char* out, const DateTimeValue& v) {
    // The magnitude as unsigned: negating the lowest int has no int result.
    unsigned y = static_cast<unsigned>(v.year);
    if (v.year < 0) {
        *out++ = '-';
        y = 0u - y;
    }
    if (y > 9999) {
        out = std::to_chars(out, out + 10, y).ptr;
    } else {
        out = Two(out, static_cast<int>(y / 100));
        out = Two(out, static_cast<int>(y % 100));
    }
    *out++ = '-';
    out = Two(out, v.month);
    *out++ = '-';
    return Two(out, v.day);
}

char* AppendTime(char* out, const DateTimeValue& v) {
    out = Two(out, v.hour);
    *out++ = ':';
    out = Two(out, v.minute);
    *out++ = ':';
    return Two(out, v.second);
}

char* AppendFraction(char* out, const DateTimeValue& v, int digits) {
    char all[10];
    std::to_chars(all, all + sizeof all, v.nanosecond % 1000000000 + 1000000000);  // "1" first
    int n = digits < 0 ? 9 : std::min(digits, 9);
    if (digits < 0)
        while (n > 0 && all[n] == '0') --n;
    if (n == 0) return out;
    *out++ = '.';
    std::memcpy(out, all + 1, static_cast<std::size_t>(n));
    return out + n;
}

char* AppendUtcOffset(char* out, int seconds_east) {
    *out++ = seconds_east < 0 ? '-' : '+';
    const unsigned s = seconds_east < 0 ? 0u - static_cast<unsigned>(seconds_east)
                                        : static_cast<unsigned>(seconds_east);
    out = Two(out, static_cast<int>(s / 3600 % 100));
    if (s % 3600 == 0) return out;
    *out++ = ':';
    out = Two(out, static_cast<int>(s / 60 % 60));
    if (s % 60 == 0) return out;
    *out++ = ':';
    return Two(out, static_cast<int>(s % 60));
}

char* AppendZonedDateTime(char* out, const DateTimeValue& v, int seconds_east) {
    out = AppendDate(out, v);
    *out++ = ' ';
    out = AppendTime(out, v);
    out = AppendFraction(out, v, -1);
    return AppendUtcOffset(out, seconds_east);
}

char* AppendDateTime(char* out, const DateTimeValue& v) {
    out = AppendDate(out, v);
    if (v.IsMidnight()) return out;
    *out++ = ' ';
    return AppendTime(out, v);
}

}  // namespace qs
