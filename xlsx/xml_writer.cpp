// SPDX-License-Identifier: Apache-2.0
#include "xlsx/xml_writer.h"

#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace qs {

namespace {

// Appends text with each character that `replace` maps to a reference replaced; runs of plain
// characters go in with one append.
template <typename Replace>
void AppendEscaped(std::string& out, std::string_view text, Replace replace) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view rep = replace(text[i]);
        if (rep.empty()) continue;
        out.append(text.data() + run, i - run);
        out.append(rep);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

std::string_view TextReplacement(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            return {};
    }
}

// Tab, LF and CR are written as references: a parser normalises them to blanks in attribute
// values otherwise, and the value would not survive the round trip.
std::string_view AttrReplacement(char c) {
    switch (c) {
        case '"':
            return "&quot;";
        case '\t':
            return "&#9;";
        case '\n':
            return "&#10;";
        case '\r':
            return "&#13;";
        default:
            return TextReplacement(c);
    }
}

}  // namespace

XmlWriter::XmlWriter() : out_(kXmlDeclaration) {}

void XmlWriter::CloseStartTag() {
    if (start_tag_open_) {
        out_ += '>';
        start_tag_open_ = false;
    }
}

XmlWriter& XmlWriter::Start(std::string_view name) {
    CloseStartTag();
    out_ += '<';
    out_.append(name);
    open_.emplace_back(name);
    start_tag_open_ = true;
    return *this;
}

XmlWriter& XmlWriter::Attr(std::string_view name, std::string_view value) {
    if (!start_tag_open_) {
        throw std::logic_error("XmlWriter: attribute \"" + std::string(name) +
                               "\" set outside a start tag");
    }
    out_ += ' ';
    out_.append(name);
    out_ += "=\"";
    AppendEscapedAttr(out_, value);
    out_ += '"';
    return *this;
}

XmlWriter& XmlWriter::Attr(std::string_view name, long long value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return Attr(name, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

XmlWriter& XmlWriter::Text(std::string_view text) {
    if (open_.empty()) throw std::logic_error("XmlWriter: text outside the root element");
    // An empty text adds nothing, so an element without content keeps the short form.
    if (text.empty()) return *this;
    CloseStartTag();
    AppendEscapedText(out_, text);
    return *this;
}

XmlWriter& XmlWriter::End() {
    if (open_.empty()) throw std::logic_error("XmlWriter: End without an open element");
    if (start_tag_open_) {
        out_ += "/>";
        start_tag_open_ = false;
    } else {
        out_ += "</";
        out_ += open_.back();
        out_ += '>';
    }
    open_.pop_back();
    return *this;
}

XmlWriter& XmlWriter::Element(std::string_view name, std::string_view text) {
    return Start(name).Text(text).End();
}

const std::string& XmlWriter::Finish() {
    while (!open_.empty()) End();
    return out_;
}

void XmlWriter::AppendEscapedText(std::string& out, std::string_view text) {
    AppendEscaped(out, text, TextReplacement);
}

void XmlWriter::AppendEscapedAttr(std::string& out, std::string_view text) {
    AppendEscaped(out, text, AttrReplacement);
}

std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
    unsigned char c = p[0];
    std::size_t avail = static_cast<std::size_t>(end - p);
    auto cont = [&](std::size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
        if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

std::size_t BrokenUtf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) low = 0xA0;   // overlong below
        if (c == 0xED) high = 0x9F;  // surrogates above
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) low = 0x90;   // overlong below
        if (c == 0xF4) high = 0x8F;  // past U+10FFFF above
    } else {
        return 1;
    }
    std::size_t n = 1;
    const std::size_t avail = static_cast<std::size_t>(end - p);
    while (n < need && n < avail) {
        const unsigned char b = p[n];
        if (n == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) break;
        ++n;
    }
    return n;
}

namespace {

// Bytes that stand for themselves in a value: printable ASCII other than the markup characters.
constexpr auto kPlainXmlByte = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '&' && c != '<' && c != '>';
    return plain;
}();

}  // namespace

char* WriteXMLValue(char* out, std::string_view text, std::int64_t* replaced) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    auto put = [&out](std::string_view s) {
        std::memcpy(out, s.data(), s.size());
        out += s.size();
    };
    while (p < end) {
        // Eight plain bytes at a time while they last; the output has room for the whole
        // input at this point, so an eight-byte store cannot pass its end.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (!AllPlainXmlBytes(w)) break;
            std::memcpy(out, &w, 8);
            out += 8;
            p += 8;
        }
        // Plain characters, the common run, are copied as they are tested: cell texts are
        // short, and one table look-up per byte beats a scan and a copy call.
        while (p < end && kPlainXmlByte[*p]) *out++ = static_cast<char>(*p++);
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            switch (c) {
                case '&':
                    put("&amp;");
                    break;
                case '<':
                    put("&lt;");
                    break;
                case '>':
                    put("&gt;");
                    break;
                case '\t':
                case '\n':
                    *out++ = static_cast<char>(c);
                    break;
                case '\r':
                    put("&#13;");
                    break;
                // NUL and the other control characters cannot stand in XML 1.0.
                default:
                    *out++ = ' ';
                    if (replaced) ++*replaced;
                    break;
            }
            ++p;
            continue;
        }
        const std::size_t len = Utf8Length(p, end);
        if (len == 0) {
            put("\xEF\xBF\xBD");
            p += BrokenUtf8Length(p, end);
            if (replaced) ++*replaced;
        } else {
            // U+FFFE and U+FFFF are not XML characters either.
            if (len == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) {
                *out++ = ' ';
                if (replaced) ++*replaced;
            } else {
                std::memcpy(out, p, len);
                out += len;
            }
            p += len;
        }
    }
    return out;
}

void AppendXMLValue(std::string& out, std::string_view text) {
    const std::size_t old = out.size();
    out.resize(old + kXMLValueGrowth * text.size());
    char* end = WriteXMLValue(out.data() + old, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string StrToXMLValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendXMLValue(out, text);
    return out;
}

}  // namespace qs
