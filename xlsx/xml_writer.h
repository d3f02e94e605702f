// A small XML writer for the package parts: UTF-8, attributes in the order set, no indentation,
// empty elements in the short form.
#pragma once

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
// invalid UTF-8 becomes U+FFFD.
void AppendXMLValue(std::string& out, std::string_view text);
// The same into raw space of at least kXMLValueGrowth * text.size() bytes; returns the end.
inline constexpr std::size_t kXMLValueGrowth = 5;
char* WriteXMLValue(char* out, std::string_view text);
std::string StrToXMLValue(std::string_view text);

// Length of the valid UTF-8 sequence at p (at most end), or 0 for an invalid one.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end);

inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

}  // namespace qs
