// SPDX-License-Identifier: Apache-2.0
// Cell text escaping on any bytes: the result is valid UTF-8 of characters XML 1.0 carries, with
// no bare markup character, the same through every entry point and within the promised growth.
// Attribute escaping runs too, for faults only: its callers pass valid text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "xlsx/xml_writer.h"

namespace {

bool WellFormedText(std::string_view out) {
    const auto* p = reinterpret_cast<const unsigned char*>(out.data());
    const auto* end = p + out.size();
    while (p < end) {
        // Utf8Length measures the sequences that start at a byte above ASCII.
        const std::size_t n = *p < 0x80 ? 1 : qs::Utf8Length(p, end);
        if (n == 0) return false;
        if (n == 1 && ((*p < 0x20 && *p != '\t' && *p != '\n') || *p == '<' || *p == '>'))
            return false;
        if (n == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return false;
        p += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string value;
    qs::AppendXMLValue(value, text);
    Check(WellFormedText(value), "escaped text is well-formed XML content");
    Check(value == qs::StrToXMLValue(text), "StrToXMLValue agrees");
    std::string raw(qs::kXMLValueGrowth * size + 1, '\0');
    const char* end = qs::WriteXMLValue(raw.data(), text);
    const auto written = static_cast<std::size_t>(end - raw.data());
    Check(written <= qs::kXMLValueGrowth * size, "within the promised growth");
    Check(std::string_view(raw.data(), written) == value, "WriteXMLValue agrees");
    std::int64_t replaced = 0;
    const char* cell_end = qs::WriteCellXMLValue(raw.data(), text, &replaced);
    Check(std::string_view(raw.data(), static_cast<std::size_t>(cell_end - raw.data())) == value,
          "WriteCellXMLValue agrees");

    std::string escaped;
    qs::XmlWriter::AppendEscapedText(escaped, text);
    std::string attr;
    qs::XmlWriter::AppendEscapedAttr(attr, text);
    Check(attr.find('"') == std::string::npos, "no bare quote in an attribute");
    return 0;
}
