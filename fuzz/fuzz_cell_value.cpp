// SPDX-License-Identifier: Apache-2.0
// A value of any kind and field type becomes a cell: typed and untyped, every path ends without
// a fault, and a cell's text is cut within its limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "xlsx/cell_value.h"

namespace {

// Reads plain values off the front of the input.
struct Input {
    const std::uint8_t* p;
    std::size_t n;
    template <class T>
    T Take() {
        T v{};
        const std::size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
    std::string_view Rest() const { return {reinterpret_cast<const char*>(p), n}; }
};

bool PlainDecimal(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const auto kind = static_cast<qs::FieldValue::Kind>(in.Take<std::uint8_t>() % 8);
    const auto type = static_cast<qs::FieldType>(in.Take<std::uint8_t>() % (qs::ftSingle + 1));
    qs::FieldValue v;
    v.kind = kind;
    v.b = in.Take<std::uint8_t>() & 1;
    v.i = in.Take<std::int64_t>();
    v.f = in.Take<double>();
    v.dt.year = in.Take<std::int32_t>();
    v.dt.month = in.Take<std::int8_t>();
    v.dt.day = in.Take<std::int8_t>();
    v.dt.hour = in.Take<std::int8_t>();
    v.dt.minute = in.Take<std::int8_t>();
    v.dt.second = in.Take<std::int8_t>();
    v.dt.nanosecond = in.Take<std::int32_t>();
    v.s = in.Rest();
    // A decimal value is ASCII digits by contract; other bytes come as text.
    if (kind == qs::FieldValue::Decimal && !PlainDecimal(v.s)) v.kind = qs::FieldValue::Text;

    std::string out;
    for (bool want_number : {false, true}) {
        out.clear();
        qs::ConvertValue(out, type, v, want_number);
    }
    out.clear();
    std::string_view text;
    if (qs::ConvertTyped(out, text, type, v) == qs::TypedCell::Text)
        Check(qs::CellTextLength(text) <= text.size(), "a cell's text is cut, never grown");
    double serial = 0;
    if (qs::DateSerial(v.dt, serial))
        Check(serial >= 0 && serial < 2958466, "a serial within 1900-01-01 .. 9999-12-31");
    qs::SignificantDigits(v.s);
    return 0;
}
