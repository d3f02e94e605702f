// SPDX-License-Identifier: Apache-2.0
#include "xlsx/xml_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/test_util.h"

namespace qs {
namespace {

// The expected declaration ends in CRLF, and the first test also checks that kXmlDeclaration from
// the writer has exactly these bytes.
constexpr std::string_view kDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

using test::RunPartsCheck;

// Writes each byte as two lowercase hex digits, high half first. For example 'A' (65) gives 65 >>
// 4 = 4 and 65 & 15 = 1, so "41". Comparing hex keeps tabs, CRs and multibyte UTF-8 exact and
// readable when a check fails.
std::string Hex(std::string_view s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Taking bytes as unsigned char keeps bytes of 128 and above from sign-extending, so both
    // indexes stay in 0..15.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Attributes come out in call order, so b comes before a, not sorted. An element with no content,
// including one given empty text, is closed as "/>". Text calls in a row join with nothing between
// them.
TEST(XmlWriter, WritesDeclarationCompactTreeAndShortEmptyElements) {
    XmlWriter w;
    w.Start("root").Attr("xmlns", "urn:x").Attr("b", "2").Attr("a", "1");
    w.Start("empty").End();
    w.Start("attrs-only").Attr("z", "last").Attr("y", 7).End();
    w.Element("named", "text");
    w.Element("blank", "");
    // Each End closes the innermost open element, so the two Ends close inner and then outer.
    w.Start("outer").Start("inner").Text("one").Text("two").End().End();
    const std::string& doc = w.Finish();
    EXPECT_EQ(doc, std::string(kDecl) +
                       "<root xmlns=\"urn:x\" b=\"2\" a=\"1\"><empty/>"
                       "<attrs-only z=\"last\" y=\"7\"/><named>text</named><blank/>"
                       "<outer><inner>onetwo</inner></outer></root>");
    EXPECT_EQ(kXmlDeclaration, kDecl);
}

// Finish closes whatever is still open, innermost first.
TEST(XmlWriter, FinishClosesEveryOpenElement) {
    XmlWriter w;
    w.Start("a").Start("b").Attr("k", "v").Start("c").Text("t");
    EXPECT_EQ(w.Finish(), std::string(kDecl) + "<a><b k=\"v\"><c>t</c></b></a>");
    // A second Finish leaves the finished document as it is.
    EXPECT_EQ(w.Finish(), std::string(kDecl) + "<a><b k=\"v\"><c>t</c></b></a>");

    XmlWriter only_root;
    only_root.Start("r");
    EXPECT_EQ(only_root.Finish(), std::string(kDecl) + "<r/>");
}

// The cases cover zero, a negative value and both long long limits. The minimum is written as -max
// - 1 because the literal 9223372036854775808 does not fit in long long.
TEST(XmlWriter, IntegerAttributes) {
    struct Case {
        long long value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {164, "164"},
        {-1, "-1"},
        {1048576, "1048576"},
        {9223372036854775807LL, "9223372036854775807"},
        {-9223372036854775807LL - 1, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        XmlWriter w;
        w.Start("x").Attr("v", c.value);
        // Streaming c.value labels a failing case with its number.
        EXPECT_EQ(w.Finish(), std::string(kDecl) + "<x v=\"" + c.text + "\"/>") << c.value;
    }
}

// Text escapes only &, < and >. Attribute values also turn " into &quot; and tab, LF and CR into
// character references. The apostrophe stays as it is because values are quoted with ". Input that
// is already escaped is escaped again.
TEST(XmlWriter, EscapesTextAndAttributes) {
    struct Case {
        std::string_view in;
        std::string_view text;
        std::string_view attr;
    };
    const Case cases[] = {
        {"", "", ""},
        {"plain", "plain", "plain"},
        {"&", "&amp;", "&amp;"},
        {"a<b & c>d", "a&lt;b &amp; c&gt;d", "a&lt;b &amp; c&gt;d"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        {"say \"hi\" 'there'", "say \"hi\" 'there'", "say &quot;hi&quot; 'there'"},
        {"a\tb\nc\rd", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
        {"\r\n", "\r\n", "&#13;&#10;"},
        {"<<>>", "&lt;&lt;&gt;&gt;", "&lt;&lt;&gt;&gt;"},
        // UTF-8 passes byte for byte.
        {"Grüße – 日本", "Grüße – 日本", "Grüße – 日本"},
    };
    for (const Case& c : cases) {
        // The "pre:" prefix checks that both functions append to the string rather than replace
        // it.
        std::string text = "pre:";
        XmlWriter::AppendEscapedText(text, c.in);
        EXPECT_EQ(text, "pre:" + std::string(c.text)) << c.in;
        std::string attr = "pre:";
        XmlWriter::AppendEscapedAttr(attr, c.in);
        EXPECT_EQ(attr, "pre:" + std::string(c.attr)) << c.in;
    }

    XmlWriter w;
    w.Start("r").Attr("a", "x\"&<y>\t").Text("1 < 2 & 3 > \"2\"");
    EXPECT_EQ(w.Finish(), std::string(kDecl) +
                              "<r a=\"x&quot;&amp;&lt;y&gt;&#9;\">1 &lt; 2 &amp; 3 &gt; \"2\"</r>");
}

// Each misuse throws std::logic_error: an attribute after text, an attribute after a closed child,
// and Attr, Text or End with no element open.
TEST(XmlWriter, MisuseThrowsInsteadOfWritingBrokenXml) {
    XmlWriter after_text;
    after_text.Start("r").Text("t");
    EXPECT_THROW(after_text.Attr("a", "1"), std::logic_error);

    XmlWriter after_child;
    after_child.Start("r").Start("c").End();
    EXPECT_THROW(after_child.Attr("a", "1"), std::logic_error);

    XmlWriter before_root;
    EXPECT_THROW(before_root.Attr("a", "1"), std::logic_error);
    EXPECT_THROW(before_root.Text("t"), std::logic_error);
    EXPECT_THROW(before_root.End(), std::logic_error);
}

// A parser reads back exactly what was written: the attribute value bytes including tab, LF and
// CR (which a parser would otherwise normalise to blanks), and the text.
TEST(XmlWriter, ValuesSurviveAParser) {
    QS_NEEDS_LINUX_TOOLS();
    const std::string attr = "q\"uote & <tag> 'apos'\ttab\nlf\rcr\r\ncrlf  two blanks é€😀";
    // Text content keeps tabs and LF; a lone CR in text content is read back as LF by any parser,
    // so it is left out here.
    const std::string text = "a < b && c > d \"q\" 'a'\ttab\nlf  é€😀 ]]> end";
    XmlWriter w;
    w.Start("r").Attr("first", attr).Attr("second", "").Text(text);
    const test::Run r = RunPartsCheck("values", w.Finish());
    EXPECT_EQ(r.status, 0) << r.output;
    // The second attribute is empty, so nothing follows its name and space on that line.
    EXPECT_EQ(r.output, "attr first " + Hex(attr) + "\nattr second \ntext " + Hex(text) + "\n");
}

}  // namespace
}  // namespace qs
