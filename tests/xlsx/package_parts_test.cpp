// SPDX-License-Identifier: Apache-2.0
#include "xlsx/package_parts.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

#include "export/types.h"
#include "tests/test_util.h"
#include "xlsx/xml_writer.h"

namespace qs {
namespace {

// The XML declaration every part begins with, ending in CR LF; that is the only line break a part
// may carry, as EveryPartIsCompactWellFormedXml checks.
constexpr std::string_view kDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Puts the declaration before an expected body, so the constants below hold only the text after
// it.
std::string Doc(std::string_view body) {
    return std::string(kDecl) + std::string(body);
}

using test::RunPartsCheck;

// Runs one part builder on a fresh, empty memory stream and returns everything it wrote, so the
// result is exactly that part's text.
std::string Build(PartBuilder builder) {
    MemoryStream s;
    builder(s);
    return std::string(s.View());
}

// Like Build, but for core.xml at a given time, so its creation stamp is fixed and the whole part
// can be compared as text; ToCore stamps the current time instead.
std::string BuildCoreAt(std::time_t t) {
    MemoryStream s;
    ToCoreAt(s, t);
    return std::string(s.View());
}

// The expected text of each part after the declaration, written out from the package's
// description.
constexpr const char* kExpectedRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
    R"(relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/)"
    R"(relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
    R"(relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

// Ids run from rId3 down to rId1 here, as in kExpectedRels; rId1 is the worksheet, which
// kExpectedWorkbook's sheet entry points at.
constexpr const char* kExpectedRelsWorkbook =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
    R"(relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
    R"(relationships/theme" Target="theme/theme1.xml"/>)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
    R"(relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(</Relationships>)";

// Describes one worksheet: the HeadingPairs count of 1 and the single TitlesOfParts entry, Sheet1,
// match the one sheet in kExpectedWorkbook.
constexpr const char* kExpectedApp =
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/)"
    R"(extended-properties" xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/)"
    R"(docPropsVTypes">)"
    R"(<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity>)"
    R"(<ScaleCrop>false</ScaleCrop><Company>Velmora</Company>)"
    R"(<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>)"
    R"(<HyperlinksChanged>false</HyperlinksChanged><AppVersion>14.0300</AppVersion>)"
    R"(<HeadingPairs><vt:vector size="2" baseType="variant">)"
    R"(<vt:variant><vt:lpstr>Sheets</vt:lpstr></vt:variant>)"
    R"(<vt:variant><vt:i4>1</vt:i4></vt:variant>)"
    R"(</vt:vector></HeadingPairs>)"
    R"(<TitlesOfParts><vt:vector size="1" baseType="lpstr"><vt:lpstr>Sheet1</vt:lpstr>)"
    R"(</vt:vector></TitlesOfParts>)"
    R"(</Properties>)";

// Builds the whole expected core.xml, declaration included, around a creation time given as W3CDTF
// text, since that time is the only thing in the part that changes.
std::string ExpectedCore(const std::string& created) {
    return Doc(R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/)"
               R"(metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" )"
               R"(xmlns:dcterms="http://purl.org/dc/terms/" )"
               R"(xmlns:dcmitype="http://purl.org/dc/dcmitype/" )"
               R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
               R"(<dc:creator>QuerySheet</dc:creator>)"
               R"(<cp:lastModifiedBy>QuerySheet</cp:lastModifiedBy>)"
               R"(<dcterms:created xsi:type="dcterms:W3CDTF">)") +
           created + "</dcterms:created></cp:coreProperties>";
}

// The sheet's r:id must be the id kExpectedRelsWorkbook gives to worksheets/sheet1.xml, so these
// two parts change together.
constexpr const char* kExpectedWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<fileVersion appName="xl" lastEdited="5" lowestEdited="5" rupBuild="9303"/>)"
    R"(<workbookPr defaultThemeVersion="124226"/>)"
    R"(<bookViews><workbookView xWindow="480" yWindow="120" windowWidth="27795" )"
    R"(windowHeight="12585"/></bookViews>)"
    R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)"
    R"(<calcPr calcId="145621"/>)"
    R"(</workbook>)";

// Every named part gets an Override with its own content type, while the two Default entries cover
// any other .rels or .xml part by extension.
constexpr const char* kExpectedContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" )"
    R"(ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/)"
    R"(vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/)"
    R"(vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/theme/theme1.xml" ContentType="application/)"
    R"(vnd.openxmlformats-officedocument.theme+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/)"
    R"(vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/)"
    R"(vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/)"
    R"(vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(</Types>)";

// Compares each part whose text never changes against its expected text; the theme is left to the
// reader checks below, and core.xml is built at one fixed time.
TEST(PackageParts, FixedPartsAreExactlyTheirText) {
    struct Case {
        const char* name;
        PartBuilder builder;
        std::string expected;
    };
    const Case cases[] = {
        {"_rels/.rels", ToRels, Doc(kExpectedRels)},
        {"docProps/app.xml", ToApp, Doc(kExpectedApp)},
        {"xl/_rels/workbook.xml.rels", ToRelsWorkbook, Doc(kExpectedRelsWorkbook)},
        {"xl/workbook.xml", ToWorkbook, Doc(kExpectedWorkbook)},
        {"[Content_Types].xml", ToContentTypes, Doc(kExpectedContentTypes)},
    };
    // Each comparison is byte for byte, so attribute order, relationship order and the absence of
    // whitespace all count.
    for (const Case& c : cases) EXPECT_EQ(Build(c.builder), c.expected) << c.name;
    // The table in CoreCreationTimeIsUtcInW3cdtf pairs 1709211909 with 2024-02-29T13:05:09Z, so
    // both tests check the same instant.
    EXPECT_EQ(BuildCoreAt(1709211909), ExpectedCore("2024-02-29T13:05:09Z"));
}

TEST(PackageParts, TablesFollowThePackageOrder) {
    const char* const names[] = {
        "xl/theme/theme1.xml",        "_rels/.rels",     "docProps/app.xml",    "docProps/core.xml",
        "xl/_rels/workbook.xml.rels", "xl/workbook.xml", "[Content_Types].xml",
    };
    const PartBuilder builders[] = {ToTheme,        ToRels,     ToApp,         ToCore,
                                    ToRelsWorkbook, ToWorkbook, ToContentTypes};
    // Guards the loop: with a larger count, names[i] and builders[i] would be read past their
    // seven entries; with a smaller one, some parts would go unchecked.
    ASSERT_EQ(kFixedPartCount, 7);
    for (int i = 0; i < kFixedPartCount; ++i) {
        EXPECT_STREQ(kFixedPartNames[i], names[i]) << i;
        // Builders are compared as function pointers, so each slot must hold that very function,
        // not another that writes the same text.
        EXPECT_EQ(kFixedPartBuilders[i], builders[i]) << i;
    }
}

// Builders write at the stream's position and leave what stands before it alone.
TEST(PackageParts, BuildersWriteAtTheStreamPosition) {
    for (int i = 0; i < kFixedPartCount; ++i) {
        // The part as written into an empty stream, the reference for what must follow the prefix.
        const std::string alone = Build(kFixedPartBuilders[i]);
        MemoryStream s("prefix");
        // Six is the length of "prefix", so the builder starts at the stream's end; a builder that
        // wrote from offset zero would overwrite the prefix.
        s.Seek(6);
        kFixedPartBuilders[i](s);
        const std::string_view got = s.View();
        EXPECT_EQ(got.substr(0, 6), "prefix") << kFixedPartNames[i];
        // Index 3 is docProps/core.xml in the order checked above; it stamps the current time,
        // which may tick between the two builds, but its stamp has a fixed width, so the length
        // still matches.
        if (i == 3) {
            // core.xml: the same length, the timestamp may differ.
            EXPECT_EQ(got.size(), 6 + alone.size());
        } else {
            EXPECT_EQ(got.substr(6), alone) << kFixedPartNames[i];
        }
    }
}

// Every part is UTF-8 without a byte-order mark, starts with the declaration and its CR LF,
// carries no other line break or indentation, and parses with the expected root in the expected
// namespaces.
TEST(PackageParts, EveryPartIsCompactWellFormedXml) {
    QS_NEEDS_LINUX_TOOLS();
    const char* const kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const char* const kRels = "http://schemas.openxmlformats.org/package/2006/relationships";
    // One expected output per table entry, in the same order: the root as {namespace}name, then
    // namespace URIs one per line in sorted order.
    const std::string expected[kFixedPartCount] = {
        "{http://schemas.openxmlformats.org/drawingml/2006/main}theme\n"
        "http://schemas.openxmlformats.org/drawingml/2006/main\n",
        std::string("{") + kRels + "}Relationships\n" + kRels + "\n",
        "{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}Properties\n"
        "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\n"
        "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\n",
        "{http://schemas.openxmlformats.org/package/2006/metadata/core-properties}"
        "coreProperties\n"
        "http://purl.org/dc/elements/1.1/\n"
        "http://purl.org/dc/terms/\n"
        "http://schemas.openxmlformats.org/package/2006/metadata/core-properties\n"
        "http://www.w3.org/2001/XMLSchema-instance\n",
        std::string("{") + kRels + "}Relationships\n" + kRels + "\n",
        std::string("{") + kMain + "}workbook\n" +
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships\n" + kMain + "\n",
        "{http://schemas.openxmlformats.org/package/2006/content-types}Types\n"
        "http://schemas.openxmlformats.org/package/2006/content-types\n",
    };
    for (int i = 0; i < kFixedPartCount; ++i) {
        const std::string part = Build(kFixedPartBuilders[i]);
        SCOPED_TRACE(kFixedPartNames[i]);
        // kXmlDeclaration includes the CR LF, so after it is cut off any further line break left
        // in the body fails the check below.
        ASSERT_EQ(part.substr(0, kXmlDeclaration.size()), kXmlDeclaration);
        const std::string body = part.substr(kXmlDeclaration.size());
        EXPECT_EQ(body.find_first_of("\r\n\t"), std::string::npos);
        // A '>' followed by a space marks indentation between tags, which the compact form leaves
        // out.
        EXPECT_EQ(body.find("> "), std::string::npos);
        EXPECT_EQ(body.front(), '<');
        EXPECT_EQ(body.back(), '>');
        // The external check parses the part and prints its root and namespaces; a nonzero status
        // means it failed, and its output is shown then.
        const test::Run r = RunPartsCheck("names", part);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, expected[i]);
    }
}

TEST(PackageParts, ThemeCarriesTheFixedSchemes) {
    QS_NEEDS_LINUX_TOOLS();
    // The theme check prints just ok when every scheme value matches what it expects.
    const test::Run r = RunPartsCheck("theme", Build(ToTheme));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "ok\n");
}

// The reader's theme check must fail on a theme that is off in a single value, or it proves
// nothing.
TEST(PackageParts, ThemeCheckNoticesAWrongValue) {
    QS_NEEDS_LINUX_TOOLS();
    const std::string theme = Build(ToTheme);
    struct Case {
        const char* from;
        const char* to;
        const char* reported;
    };
    const Case cases[] = {
        {"\"Kartika\"", "\"Kartik\"", "majorFont[22]"},
        {"\"DaunPenh\"", "\"MoolBoran\"", "minorFont[9]"},
        {"\"F79646\"", "\"F79647\"", "colours[9]"},
        {"w=\"38100\"", "w=\"38101\"", "lnStyleLst[2]"},
        {"rev=\"1200000\"", "rev=\"0\"", "effectStyleLst[2]"},
        {"t=\"-80000\"", "t=\"80000\"", "bgFillStyleLst[1]"},
    };
    for (const Case& c : cases) {
        std::string bad = theme;
        // Only the first occurrence is changed, so exactly one value differs from the written
        // theme.
        const auto at = bad.find(c.from);
        // If the search text were missing, the theme would stay unchanged and the case would test
        // nothing.
        ASSERT_NE(at, std::string::npos) << c.from;
        bad.replace(at, std::string_view(c.from).size(), c.to);
        const test::Run r = RunPartsCheck("theme", bad);
        // Status 1 and the named list with its index, such as colours[9], show that the check
        // found the very value that was changed.
        EXPECT_EQ(r.status, 1) << c.from;
        EXPECT_NE(r.output.find(c.reported), std::string::npos) << c.from << ": " << r.output;
    }
}

// Formats a time through the C library as the reference for core.xml's stamp; the two platforms'
// functions take the same arguments in opposite order.
std::string GmTimeText(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char buf[32];
    // The format gives twenty characters, such as 2024-02-29T13:05:09Z, well within the 32-byte
    // buffer.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string CreatedOf(const std::string& core) {
    // Static, so it is compiled once for the many calls the cross-check below makes.
    static const std::regex created(
        R"re(<dcterms:created xsi:type="dcterms:W3CDTF">([^<]*)</dcterms:created>)re");
    std::smatch m;
    // Returns a text no stamp can equal, so a part without the element fails the comparison
    // instead of matching by chance.
    if (!std::regex_search(core, m, created)) return "(none)";
    return m[1];
}

TEST(PackageParts, CoreCreationTimeIsUtcInW3cdtf) {
    struct Case {
        std::time_t t;
        const char* text;
    };
    // Covers the epoch and the second before it, leap days in 2000 and 2024, 2100, which has no 29
    // February, and the first and last seconds of years 0001 and 9999.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1709211909, "2024-02-29T13:05:09Z"},
        {4107542399, "2100-02-28T23:59:59Z"},
        {-62135596800, "0001-01-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(CreatedOf(BuildCoreAt(c.t)), c.text) << c.t;

        // Cross-check against the C library across 1900 to 2100 (step not dividing a day); Windows'
        // gmtime knows no time before 1970.
#ifdef _WIN32
    const std::time_t from = 0;
#else
    const std::time_t from = -2208988800;
#endif
    // Each step is 97 days plus 3607 seconds, so the hour, minute and second drift across the run
    // instead of repeating.
    for (std::time_t t = from; t < 4102444800; t += 86400 * 97 + 3607) {
        ASSERT_EQ(CreatedOf(BuildCoreAt(t)), GmTimeText(t)) << t;
    }
}

TEST(PackageParts, CoreRejectsTimesW3cdtfCannotWrite) {
    // One second past 9999-12-31T23:59:59 and one second before 0001-01-01T00:00:00, just beyond
    // both ends of the table above.
    for (std::time_t t : {std::time_t{253402300800}, std::time_t{-62135596801}}) {
        MemoryStream s;
        EXPECT_THROW(ToCoreAt(s, t), Error) << t;
        // An empty stream shows the range is checked before any byte is written, so a refused time
        // leaves no partial part.
        EXPECT_EQ(s.Size(), 0u) << t;
    }
}

TEST(PackageParts, CoreCarriesTheCurrentUtcTime) {
    // The clock is read before and after building, so the stamp ToCore chose must be one of the
    // seconds in between.
    const std::time_t before = std::time(nullptr);
    const std::string core = Build(ToCore);
    const std::time_t after = std::time(nullptr);
    const std::string created = CreatedOf(core);
    EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << created;
    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
        // Matching the whole part against ToCoreAt at the same second also shows that ToCore
        // differs from ToCoreAt only in the time it uses.
        matched = core == BuildCoreAt(t) && created == GmTimeText(t);
    }
    EXPECT_TRUE(matched) << created << " not between " << GmTimeText(before) << " and "
                         << GmTimeText(after);
}

}  // namespace
}  // namespace qs
