// SPDX-License-Identifier: Apache-2.0
#include "xlsx/package_parts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "export/types.h"
#include "xlsx/xml_writer.h"

namespace qs {

namespace {

// Namespace URIs written as xmlns attributes of the package parts built here.
constexpr const char* kNsContentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kNsPackageRels =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kNsExtendedProps =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
constexpr const char* kNsDocPropsVTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
constexpr const char* kNsCoreProps =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr const char* kNsDcElements = "http://purl.org/dc/elements/1.1/";
constexpr const char* kNsDcTerms = "http://purl.org/dc/terms/";
constexpr const char* kNsDcmiType = "http://purl.org/dc/dcmitype/";
constexpr const char* kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";

// Relationship type URIs; each relationship written below pairs one of these with an id and a
// target path.
constexpr const char* kRelExtendedProps =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
constexpr const char* kRelCoreProps =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
constexpr const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kRelStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char* kRelTheme =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
constexpr const char* kRelWorksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// Content type for every part ending in ".rels", registered as a Default in the content types
// part.
constexpr const char* kCtRelationships = "application/vnd.openxmlformats-package.relationships+xml";

// The fixed theme, declaration included. Kept as one text: nothing in it depends on the export.
// clang-format off
constexpr std::string_view kThemeXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
         R"( name="Theme Office">)"
      R"(<a:themeElements>)"
        R"(<a:clrScheme name="Standard">)"
          R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>)"
          R"(<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>)"
          R"(<a:dk2><a:srgbClr val="1F497D"/></a:dk2>)"
          R"(<a:lt2><a:srgbClr val="EEECE1"/></a:lt2>)"
          R"(<a:accent1><a:srgbClr val="4F81BD"/></a:accent1>)"
          R"(<a:accent2><a:srgbClr val="C0504D"/></a:accent2>)"
          R"(<a:accent3><a:srgbClr val="9BBB59"/></a:accent3>)"
          R"(<a:accent4><a:srgbClr val="8064A2"/></a:accent4>)"
          R"(<a:accent5><a:srgbClr val="4BACC6"/></a:accent5>)"
          R"(<a:accent6><a:srgbClr val="F79646"/></a:accent6>)"
          R"(<a:hlink><a:srgbClr val="0000FF"/></a:hlink>)"
          R"(<a:folHlink><a:srgbClr val="800080"/></a:folHlink>)"
        R"(</a:clrScheme>)"
        R"(<a:fontScheme name="Standard">)"
          R"(<a:majorFont>)"
            R"(<a:latin typeface="Cambria"/>)"
            R"(<a:ea typeface=""/>)"
            R"(<a:cs typeface=""/>)"
            R"(<a:font script="Arab" typeface="Times New Roman"/>)"
            R"(<a:font script="Hebr" typeface="Times New Roman"/>)"
            R"(<a:font script="Thai" typeface="Tahoma"/>)"
            R"(<a:font script="Ethi" typeface="Nyala"/>)"
            R"(<a:font script="Beng" typeface="Vrinda"/>)"
            R"(<a:font script="Gujr" typeface="Shruti"/>)"
            R"(<a:font script="Khmr" typeface="MoolBoran"/>)"
            R"(<a:font script="Knda" typeface="Tunga"/>)"
            R"(<a:font script="Guru" typeface="Raavi"/>)"
            R"(<a:font script="Cans" typeface="Euphemia"/>)"
            R"(<a:font script="Cher" typeface="Plantagenet Cherokee"/>)"
            R"(<a:font script="Yiii" typeface="Microsoft Yi Baiti"/>)"
            R"(<a:font script="Tibt" typeface="Microsoft Himalaya"/>)"
            R"(<a:font script="Thaa" typeface="MV Boli"/>)"
            R"(<a:font script="Deva" typeface="Mangal"/>)"
            R"(<a:font script="Telu" typeface="Gautami"/>)"
            R"(<a:font script="Taml" typeface="Latha"/>)"
            R"(<a:font script="Syrc" typeface="Estrangelo Edessa"/>)"
            R"(<a:font script="Orya" typeface="Kalinga"/>)"
            R"(<a:font script="Mlym" typeface="Kartika"/>)"
            R"(<a:font script="Laoo" typeface="DokChampa"/>)"
            R"(<a:font script="Sinh" typeface="Iskoola Pota"/>)"
            R"(<a:font script="Mong" typeface="Mongolian Baiti"/>)"
            R"(<a:font script="Viet" typeface="Times New Roman"/>)"
            R"(<a:font script="Uigh" typeface="Microsoft Uighur"/>)"
            R"(<a:font script="Geor" typeface="Sylfaen"/>)"
          R"(</a:majorFont>)"
          R"(<a:minorFont>)"
            R"(<a:latin typeface="Calibri"/>)"
            R"(<a:ea typeface=""/>)"
            R"(<a:cs typeface=""/>)"
            R"(<a:font script="Arab" typeface="Arial"/>)"
            R"(<a:font script="Hebr" typeface="Arial"/>)"
            R"(<a:font script="Thai" typeface="Tahoma"/>)"
            R"(<a:font script="Ethi" typeface="Nyala"/>)"
            R"(<a:font script="Beng" typeface="Vrinda"/>)"
            R"(<a:font script="Gujr" typeface="Shruti"/>)"
            R"(<a:font script="Khmr" typeface="DaunPenh"/>)"
            R"(<a:font script="Knda" typeface="Tunga"/>)"
            R"(<a:font script="Guru" typeface="Raavi"/>)"
            R"(<a:font script="Cans" typeface="Euphemia"/>)"
            R"(<a:font script="Cher" typeface="Plantagenet Cherokee"/>)"
            R"(<a:font script="Yiii" typeface="Microsoft Yi Baiti"/>)"
            R"(<a:font script="Tibt" typeface="Microsoft Himalaya"/>)"
            R"(<a:font script="Thaa" typeface="MV Boli"/>)"
            R"(<a:font script="Deva" typeface="Mangal"/>)"
            R"(<a:font script="Telu" typeface="Gautami"/>)"
            R"(<a:font script="Taml" typeface="Latha"/>)"
            R"(<a:font script="Syrc" typeface="Estrangelo Edessa"/>)"
            R"(<a:font script="Orya" typeface="Kalinga"/>)"
            R"(<a:font script="Mlym" typeface="Kartika"/>)"
            R"(<a:font script="Laoo" typeface="DokChampa"/>)"
            R"(<a:font script="Sinh" typeface="Iskoola Pota"/>)"
            R"(<a:font script="Mong" typeface="Mongolian Baiti"/>)"
            R"(<a:font script="Viet" typeface="Arial"/>)"
            R"(<a:font script="Uigh" typeface="Microsoft Uighur"/>)"
            R"(<a:font script="Geor" typeface="Sylfaen"/>)"
          R"(</a:minorFont>)"
        R"(</a:fontScheme>)"
        R"(<a:fmtScheme name="Standard">)"
          R"(<a:fillStyleLst>)"
            R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
            R"(<a:gradFill rotWithShape="1">)"
              R"(<a:gsLst>)"
                R"(<a:gs pos="0"><a:schemeClr val="phClr">)"
                  R"(<a:tint val="50000"/><a:satMod val="300000"/>)"
                R"(</a:schemeClr></a:gs>)"
                R"(<a:gs pos="35000"><a:schemeClr val="phClr">)"
                  R"(<a:tint val="37000"/><a:satMod val="300000"/>)"
                R"(</a:schemeClr></a:gs>)"
                R"(<a:gs pos="100000"><a:schemeClr val="phClr">)"
                  R"(<a:tint val="15000"/><a:satMod val="350000"/>)"
                R"(</a:schemeClr></a:gs>)"
              R"(</a:gsLst>)"
              R"(<a:lin ang="16200000" scaled="1"/>)"
            R"(</a:gradFill>)"
            R"(<a:gradFill rotWithShape="1">)"
              R"(<a:gsLst>)"
                R"(<a:gs pos="0"><a:schemeClr val="phClr">)"
                  R"(<a:shade val="51000"/><a:satMod val="130000"/>)"
                R"(</a:schemeClr></a:gs>)"
                R"(<a:gs pos="80000"><a:schemeClr val="phClr">)"
                  R"(<a:shade val="93000"/><a:satMod val="130000"/>)"
                R"(</a:schemeClr></a:gs>)"
                R"(<a:gs pos="100000"><a:schemeClr val="phClr">)"
                  R"(<a:shade val="94000"/><a:satMod val="135000"/>)"
                R"(</a:schemeClr></a:gs>)"
              R"(</a:gsLst>)"
              R"(<a:lin ang="16200000" scaled="0"/>)"
            R"(</a:gradFill>)"
          R"(</a:fillStyleLst>)"
          R"(<a:lnStyleLst>)"
            R"(<a:ln w="9525" cap="flat" cmpd="sng" algn="ctr">)"
              R"(<a:solidFill><a:schemeClr val="phClr">)"
                R"(<a:shade val="95000"/><a:satMod val="105000"/>)"
              R"(</a:schemeClr></a:solidFill>)"
              R"(<a:prstDash val="solid"/>)"
            R"(</a:ln>)"
            R"(<a:ln w="25400" cap="flat" cmpd="sng" algn="ctr">)"
              R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
              R"(<a:prstDash val="solid"/>)"
            R"(</a:ln>)"
            R"(<a:ln w="38100" cap="flat" cmpd="sng" algn="ctr">)"
              R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
              R"(<a:prstDash val="solid"/>)"
            R"(</a:ln>)"
          R"(</a:lnStyleLst>)"
          R"(<a:effectStyleLst>)"
            R"(<a:effectStyle>)"
              R"(<a:effectLst>)"
                R"(<a:outerShdw blurRad="40000" dist="20000" dir="5400000" rotWithShape="0">)"
                  R"(<a:srgbClr val="000000"><a:alpha val="38000"/></a:srgbClr>)"
                R"(</a:outerShdw>)"
              R"(</a:effectLst>)"
            R"(</a:effectStyle>)"
            R"(<a:effectStyle>)"
              R"(<a:effectLst>)"
                R"(<a:outerShdw blurRad="40000" dist="23000" dir="5400000" rotWithShape="0">)"
                  R"(<a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr>)"
                R"(</a:outerShdw>)"
              R"(</a:effectLst>)"
            R"(</a:effectStyle>)"
            R"(<a:effectStyle>)"
              R"(<a:effectLst>)"
                R"(<a:outerShdw blurRad="40000" dist="23000" dir="5400000" rotWithShape="0">)"
                  R"(<a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr>)"
                R"(</a:outerShdw>)"
              R"(</a:effectLst>)"
              R"(<a:scene3d>)"
                R"(<a:camera prst="orthographicFront"><a:rot lat="0" lon="0" rev="0"/></a:camera>)"
                R"(<a:lightRig rig="threePt" dir="t">)"
                  R"(<a:rot lat="0" lon="0" rev="1200000"/>)"
                R"(</a:lightRig>)"
              R"(</a:scene3d>)"
              R"(<a:sp3d><a:bevelT w="63500" h="25400"/></a:sp3d>)"
            R"(</a:effectStyle>)"
          R"(</a:effectStyleLst>)"
          R"(<a:bgFillStyleLst>)"
            R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
            R"(<a:gradFill rotWithShape="1">)"
              R"(<a:gsLst>)"
                R"(<a:gs pos="0"><a:schemeClr val="phClr">)"
                  R"(<a:tint val="40000"/><a:satMod val="350000"/>)"
                R"(</a:schemeClr></a:gs>)"
                R"(<a:gs pos="40000"><a:schemeClr val="phClr">)"
                  R"(<a:tint val="45000"/><a:shade val="99000"/><a:satMod val="350000"/>)"
                R"(</a:schemeClr></a:gs>)"
                R"(<a:gs pos="100000"><a:schemeClr val="phClr">)"
                  R"(<a:shade val="20000"/><a:satMod val="255000"/>)"
                R"(</a:schemeClr></a:gs>)"
              R"(</a:gsLst>)"
              R"(<a:path path="circle">)"
                R"(<a:fillToRect l="50000" t="-80000" r="50000" b="180000"/>)"
              R"(</a:path>)"
            R"(</a:gradFill>)"
            R"(<a:gradFill rotWithShape="1">)"
              R"(<a:gsLst>)"
                R"(<a:gs pos="0"><a:schemeClr val="phClr">)"
                  R"(<a:tint val="80000"/><a:satMod val="300000"/>)"
                R"(</a:schemeClr></a:gs>)"
                R"(<a:gs pos="100000"><a:schemeClr val="phClr">)"
                  R"(<a:shade val="30000"/><a:satMod val="200000"/>)"
                R"(</a:schemeClr></a:gs>)"
              R"(</a:gsLst>)"
              R"(<a:path path="circle">)"
                R"(<a:fillToRect l="50000" t="50000" r="50000" b="50000"/>)"
              R"(</a:path>)"
            R"(</a:gradFill>)"
          R"(</a:bgFillStyleLst>)"
        R"(</a:fmtScheme>)"
      R"(</a:themeElements>)"
      R"(<a:objectDefaults/>)"
      R"(<a:extraClrSchemeLst/>)"
    R"(</a:theme>)";
// clang-format on

void WriteDocument(Stream& stream, XmlWriter& w) {
    // Finish on the writer yields the whole serialized document, which is written to the stream in
    // one call, so the writer must hold a complete tree by then.
    stream.Write(w.Finish());
}

// Takes exactly three relationships by array reference; each row is id, type and target in that
// order.
void WriteRelationships(Stream& stream, const char* const (&rels)[3][3]) {
    XmlWriter w;
    w.Start("Relationships").Attr("xmlns", kNsPackageRels);
    for (const auto& rel : rels) {
        w.Start("Relationship")
            .Attr("Id", rel[0])
            .Attr("Type", rel[1])
            .Attr("Target", rel[2])
            .End();
    }
    WriteDocument(stream, w);
}

// The workbook's relationship id of a sheet: rId1 for the first, rId4 on for the others.
std::string SheetRelId(int sheet) {
    // In the workbook relationships rId2 and rId3 are taken by the theme and the styles, so sheet
    // 1 keeps rId1 and sheet n ≥ 2 gets rId(n+2): sheet 2 → rId4, sheet 3 → rId5. The workbook's
    // sheet entries and its relationships both come from here, which keeps the two in step.
    return "rId" + std::to_string(sheet == 1 ? 1 : sheet + 2);
}

// "Sheet1" ... "SheetN", unfiltered.
std::vector<SheetEntry> NumberedSheets(int count) {
    // A zero or negative count yields an empty list, and the loop then does not run.
    std::vector<SheetEntry> sheets(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        sheets[static_cast<std::size_t>(i)].name = "Sheet" + std::to_string(i + 1);
    return sheets;
}

// 'name' with its apostrophes doubled, as a formula refers to a sheet.
std::string QuotedSheetName(const std::string& name) {
    // Example: O'Brien becomes 'O''Brien'. The result is always wrapped in apostrophes, even when
    // the name needs no quoting.
    std::string quoted = "'";
    for (char c : name) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// "A1:C10" -> "$A$1:$C$10".
std::string AbsoluteRange(const std::string& range) {
    std::string out;
    bool in_letters = false;
    for (char c : range) {
        const bool letter = (c >= 'A' && c <= 'Z');
        const bool digit = (c >= '0' && c <= '9');
        // A '$' goes before the first letter of each letter run and before the first digit right
        // after letters. "A1:C10" becomes "$A$1:$C$10": the '0' of "10" gets none because the '1'
        // before it already cleared in_letters. Only uppercase A–Z count as column letters.
        if ((letter && !in_letters) || (digit && in_letters)) out += '$';
        in_letters = letter;
        out += c;
    }
    return out;
}

}  // namespace

void ToTheme(Stream& stream) {
    // The fixed theme text is written as-is, without going through XmlWriter, so it carries its
    // own declaration.
    stream.Write(kThemeXml);
}

void ToRels(Stream& stream) {
    // Package-level relationships: rId1 points at the workbook, which is the part a reader opens
    // first. rId2 and rId3 point at the core and extended properties. Targets are relative to the
    // package root.
    static const char* const kRels[3][3] = {
        {"rId3", kRelExtendedProps, "docProps/app.xml"},
        {"rId2", kRelCoreProps, "docProps/core.xml"},
        {"rId1", kRelOfficeDocument, "xl/workbook.xml"},
    };
    WriteRelationships(stream, kRels);
}

void ToRelsWorkbook(Stream& stream) {
    // The single-stream form writes the relationships for one sheet.
    ToRelsWorkbook(stream, 1);
}

void ToRelsWorkbook(Stream& stream, int sheets) {
    XmlWriter w;
    w.Start("Relationships").Attr("xmlns", kNsPackageRels);
    // Each call appends one self-closed Relationship element to the open Relationships root.
    auto rel = [&](std::string_view id, const char* type, std::string_view target) {
        w.Start("Relationship").Attr("Id", id).Attr("Type", type).Attr("Target", target).End();
    };
    // The styles and theme ids are fixed at rId3 and rId2. SheetRelId skips over them, so these
    // two ids must not change without it.
    rel("rId3", kRelStyles, "styles.xml");
    rel("rId2", kRelTheme, "theme/theme1.xml");
    // Sheet 1 keeps rId1; the further sheets follow the styles' rId3.
    for (int i = 1; i <= sheets; ++i)
        rel(SheetRelId(i), kRelWorksheet, "worksheets/sheet" + std::to_string(i) + ".xml");
    // With a sheet count of zero or less, only the styles and theme relationships are written.
    WriteDocument(stream, w);
}

void ToApp(Stream& stream) {
    // The overloads funnel into the list form: no count means 1, and a count becomes numbered
    // names through NumberedSheets.
    ToApp(stream, 1);
}

void ToApp(Stream& stream, int sheets) {
    ToApp(stream, NumberedSheets(sheets));
}

void ToApp(Stream& stream, const std::vector<SheetEntry>& sheets) {
    // Fixed extended properties, each written in this order as one simple element holding its
    // text, whatever the sheets are.
    static const char* const kSimple[][2] = {
        {"Application", "Microsoft Excel"},
        {"DocSecurity", "0"},
        {"ScaleCrop", "false"},
        {"Company", "Velmora"},
        {"LinksUpToDate", "false"},
        {"SharedDoc", "false"},
        {"HyperlinksChanged", "false"},
        {"AppVersion", "14.0300"},
    };
    XmlWriter w;
    w.Start("Properties").Attr("xmlns", kNsExtendedProps).Attr("xmlns:vt", kNsDocPropsVTypes);
    for (const auto& e : kSimple) w.Element(e[0], e[1]);
    // HeadingPairs holds two variants, a "Sheets" label and the sheet count. Both this count and
    // the size of TitlesOfParts below come from sheets.size(), so they always agree.
    w.Start("HeadingPairs").Start("vt:vector").Attr("size", "2").Attr("baseType", "variant");
    w.Start("vt:variant").Element("vt:lpstr", "Sheets").End();
    w.Start("vt:variant").Element("vt:i4", std::to_string(sheets.size())).End();
    // Closes vt:vector, then HeadingPairs.
    w.End().End();
    // TitlesOfParts lists each sheet name in the same order as the workbook's sheet entries.
    w.Start("TitlesOfParts")
        .Start("vt:vector")
        .Attr("size", static_cast<std::int64_t>(sheets.size()))
        .Attr("baseType", "lpstr");
    for (const SheetEntry& sheet : sheets) w.Element("vt:lpstr", sheet.name);
    // Closes vt:vector, then TitlesOfParts, leaving only the root open for Finish.
    w.End().End();
    WriteDocument(stream, w);
}

void ToCore(Stream& stream) {
    // Stamps the part with the current clock time; ToCoreAt takes an explicit time instead, which
    // gives repeatable output.
    ToCoreAt(stream, std::time(nullptr));
}

void ToCoreAt(Stream& stream, std::time_t created_utc) {
    // Civil date from the day count by hand: no time zone, locale or platform gmtime involved.
    const std::int64_t t = static_cast<std::int64_t>(created_utc);
    // Floor division so that times before day 0 land on the earlier day. For t = -1, truncation
    // gives days 0 and secs -1, and the correction turns that into days -1 and secs 86399, i.e.
    // 23:59:59.
    std::int64_t days = t / 86400;
    std::int64_t secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    const DateTimeValue d = DateFromDays(days);
    // Only four-digit years fit the "%04d" stamp; anything else throws Error before any XML is
    // built.
    if (d.year < 1 || d.year > 9999) {
        throw Error("The workbook creation time is outside the years 1 to 9999.");
    }
    char created[32];
    // For years 1 to 9999 the stamp is always 20 characters, e.g. "2024-03-01T08:05:09Z", which
    // fits the 32-byte buffer with its terminator.
    std::snprintf(created, sizeof created, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year, d.month, d.day,
                  static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60));

    XmlWriter w;
    w.Start("cp:coreProperties")
        .Attr("xmlns:cp", kNsCoreProps)
        .Attr("xmlns:dc", kNsDcElements)
        .Attr("xmlns:dcterms", kNsDcTerms)
        .Attr("xmlns:dcmitype", kNsDcmiType)
        .Attr("xmlns:xsi", kNsXsi);
    // Creator and last modifier are fixed text, not taken from the environment.
    w.Element("dc:creator", "QuerySheet");
    w.Element("cp:lastModifiedBy", "QuerySheet");
    // The creation time is typed as a W3C date-time through the xsi namespace declared on the
    // root.
    w.Start("dcterms:created").Attr("xsi:type", "dcterms:W3CDTF").Text(created).End();
    WriteDocument(stream, w);
}

void ToWorkbook(Stream& stream) {
    ToWorkbook(stream, 1);
}

void ToWorkbook(Stream& stream, int sheets) {
    ToWorkbook(stream, NumberedSheets(sheets));
}

// The single-stream and count forms reach here with "Sheet1" to "SheetN" and no filters.
void ToWorkbook(Stream& stream, const std::vector<SheetEntry>& sheets) {
    XmlWriter w;
    w.Start("workbook").Attr("xmlns", kNsSpreadsheetMain).Attr("xmlns:r", kNsOfficeDocRels);
    // Fixed values, written unchanged for every export.
    w.Start("fileVersion")
        .Attr("appName", "xl")
        .Attr("lastEdited", "5")
        .Attr("lowestEdited", "5")
        .Attr("rupBuild", "9303")
        .End();
    w.Start("workbookPr").Attr("defaultThemeVersion", "124226").End();
    w.Start("bookViews");
    w.Start("workbookView")
        .Attr("xWindow", "480")
        .Attr("yWindow", "120")
        .Attr("windowWidth", "27795")
        .Attr("windowHeight", "12585")
        .End();
    w.End();
    w.Start("sheets");
    // sheetId is the 1-based position, and r:id comes from SheetRelId, so it matches what
    // ToRelsWorkbook writes for the same number of sheets.
    for (int i = 1; i <= static_cast<int>(sheets.size()); ++i) {
        w.Start("sheet")
            .Attr("name", sheets[static_cast<std::size_t>(i - 1)].name)
            .Attr("sheetId", i)
            .Attr("r:id", SheetRelId(i))
            .End();
    }
    w.End();
    // A filter's range is a hidden name local to its sheet, which is how readers find it.
    bool any_filter = false;
    // definedNames is written only when at least one sheet has a filter range.
    for (const SheetEntry& sheet : sheets) any_filter |= !sheet.filter_range.empty();
    if (any_filter) {
        w.Start("definedNames");
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (sheets[i].filter_range.empty()) continue;
            // localSheetId is the 0-based index into the sheet list, unlike the 1-based sheetId
            // above. A sheet "Q1" with range "A1:C10" gives the text 'Q1'!$A$1:$C$10.
            w.Start("definedName")
                .Attr("name", "_xlnm._FilterDatabase")
                .Attr("localSheetId", static_cast<std::int64_t>(i))
                .Attr("hidden", "1")
                .Text(QuotedSheetName(sheets[i].name) + "!" + AbsoluteRange(sheets[i].filter_range))
                .End();
        }
        w.End();
    }
    // Fixed value, written for every export.
    w.Start("calcPr").Attr("calcId", "145621").End();
    WriteDocument(stream, w);
}

void ToContentTypes(Stream& stream) {
    ToContentTypes(stream, 1);
}

// Maps each part to a content type: Defaults cover every ".rels" and ".xml" part, and Overrides
// name specific parts with a leading '/'.
void ToContentTypes(Stream& stream, int sheets) {
    static const char* const kOverrides[][2] = {
        {"/xl/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
        {"/xl/styles.xml",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"},
        {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
        {"/docProps/app.xml",
         "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
    };
    XmlWriter w;
    w.Start("Types").Attr("xmlns", kNsContentTypes);
    w.Start("Default").Attr("Extension", "rels").Attr("ContentType", kCtRelationships).End();
    w.Start("Default").Attr("Extension", "xml").Attr("ContentType", "application/xml").End();
    // The workbook needs its own Override, since the generic ".xml" Default would otherwise apply
    // to it.
    w.Start("Override").Attr("PartName", "/xl/workbook.xml");
    w.Attr("ContentType",
           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")
        .End();
    // One Override per worksheet, numbered 1 to 'sheets'. These names must match the
    // "worksheets/sheetN.xml" targets under xl/ written by ToRelsWorkbook.
    for (int i = 1; i <= sheets; ++i) {
        w.Start("Override").Attr("PartName", "/xl/worksheets/sheet" + std::to_string(i) + ".xml");
        w.Attr("ContentType",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml")
            .End();
    }
    // Overrides for the theme, styles and the two property parts, written after the worksheets.
    for (const auto& o : kOverrides) {
        w.Start("Override").Attr("PartName", o[0]).Attr("ContentType", o[1]).End();
    }
    WriteDocument(stream, w);
}

// Entry i builds the part whose path is entry i of kFixedPartNames, so both tables must keep the
// same order. Each static_cast picks the overload that takes only a Stream, which writes the
// one-sheet form.
const PartBuilder kFixedPartBuilders[kFixedPartCount] = {
    ToTheme,
    ToRels,
    static_cast<PartBuilder>(ToApp),
    ToCore,
    static_cast<PartBuilder>(ToRelsWorkbook),
    static_cast<PartBuilder>(ToWorkbook),
    static_cast<PartBuilder>(ToContentTypes),
};

// Paths inside the package, written without the leading '/' that the content type Overrides use.
const char* const kFixedPartNames[kFixedPartCount] = {
    "xl/theme/theme1.xml",        "_rels/.rels",     "docProps/app.xml",    "docProps/core.xml",
    "xl/_rels/workbook.xml.rels", "xl/workbook.xml", "[Content_Types].xml",
};

}  // namespace qs
