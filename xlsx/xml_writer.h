// SPDX-License-Identifier: Apache-2.0
// A small XML writer for the package parts: UTF-8, attributes in the order set, no indentation,
// empty elements in the short form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

class XmlWriter {
  public:
    // Starts with <?xml version="1.0" encoding="UTF-8" standalone="yes"?> and CR LF.
    XmlWriter();

    XmlWriter& Start(std::string_view name);
    XmlWriter& Attr(std::string_view name, std::string_view value);
    XmlWriter& Attr(std::string_view name, long long value);
    XmlWriter& Text(std::string_view text);
    XmlWriter& End();
    // <name>text</name>
    XmlWriter& Element(std::string_view name, std::string_view text);

    // Closes every open element and returns the document.
    const std::string& Finish();

    static void AppendEscapedText(std::string& out, std::string_view text);
    static void AppendEscapedAttr(std::string& out, std::string_view text);

  private:
    void CloseStartTag();

    std::string out_;
    std::vector<std::string> open_;
    bool start_tag_open_ = false;
};

// Cell text escaped for an element's content: &, < and > as entities, CR as a character reference
// (a parser turns a literal CR into a line feed). Characters XML cannot carry become a blank;
// invalid UTF-8 becomes U+FFFD, one for each longest run of bytes that starts a character and
// breaks off ("61 E2 82 62" is "a", U+FFFD, "b"), one for each other stray byte.
void AppendXMLValue(std::string& out, std::string_view text);
// The same into raw space of at least kXMLValueGrowth * text.size() bytes; returns the end.
// When replaced is given, it counts the characters written as a blank or U+FFFD.
inline constexpr std::size_t kXMLValueGrowth = 5;
char* WriteXMLValue(char* out, std::string_view text, std::int64_t* replaced = nullptr);
std::string StrToXMLValue(std::string_view text);

// Length of the valid UTF-8 sequence at p (at most end), or 0 for an invalid one.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end);
// Length of the invalid UTF-8 at p (at most end) that stands for one U+FFFD: the bytes that
// begin a character before it breaks off, or the one stray byte.
std::size_t BrokenUtf8Length(const unsigned char* p, const unsigned char* end);

inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

}  // namespace qs
