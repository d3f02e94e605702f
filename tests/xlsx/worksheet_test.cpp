// SPDX-License-Identifier: Apache-2.0
// The worksheet and styles parts that an export writes, and how values become cells.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "export/grid_export.h"
#include "export/memory_grid.h"
#include "tests/test_util.h"
#include "tests/xlsx/forward_only_stream.h"
#include "xlsx/grid_export_as_xlsx.h"

using namespace qs;

namespace {

// The opening of a worksheet whose used range is `range`.
std::string Opening(const std::string& range) {
    // Tests compare whole parts byte for byte, so the runs of three spaces between the root's
    // namespace attributes and the CRLF after the declaration must match the writer exactly. Every
    // sheet the default writer makes here starts with this text, including tabSelected on the
    // view.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"   "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"   "
           "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"   "
           "mc:Ignorable=\"x14ac\"   "
           "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">"
           "<dimension ref=\"" +
           range +
           "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
           "</sheetViews><sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/>";
}
// Everything after the last row. Tests append it to an expected sheet, so the fixed page margins
// are part of every byte-for-byte comparison.
const std::string kClosing =
    "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
    "header=\"0.3\" footer=\"0.3\"/></worksheet>";

// The workbook's parts as Writer writes grid.
template <class Writer = GridExportAsXlsx>
std::vector<test::ZipEntry> Export(Grid& grid) {
    // The whole archive is built in memory and then split by test::ReadZip into entries. ReadZip
    // keeps the archive's order, which ResultsLargerThanASheet compares name by name.
    MemoryStream out;
    WriteGridToExportStream(ExportClassOf<Writer>(), grid, out, true);
    return test::ReadZip(std::string(out.View()));
}

// Only the first worksheet is returned; tests that make several sheets read each entry through
// test::EntryText themselves.
std::string Sheet(Grid& grid) {
    return test::EntryText(Export(grid), "xl/worksheets/sheet1.xml");
}

// The text between <sheetData> and </sheetData>.
std::string SheetData(Grid& grid) {
    std::string s = Sheet(grid);
    // 11 is the length of "<sheetData>", so a is the first byte after the opening tag; the part is
    // assumed to contain both tags.
    auto a = s.find("<sheetData>") + 11;
    return s.substr(a, s.find("</sheetData>") - a);
}

// Shows how each kind of cell is written. Title cells put s before t, and data cells put t before
// s. Integers use style 2 and text uses style 1. The null integer still gets an empty <v></v>. The
// range A1:B3 is the title row plus the two records.
TEST(Worksheet, WorkedExampleByteForByte) {
    MemoryDataset ds({{"ID", ftInteger}, {"NAME", ftString}});
    ds.AddRow({StoredValue::Int(1), StoredValue::Text("A&B")});
    ds.AddRow({StoredValue::Null(), StoredValue::Text("x")});
    MemoryGrid grid(&ds);
    // Widths are in pixels and come out divided by 7 with 15 significant digits: 40 gives
    // 5.71428571428571 and 64 gives 9.14285714285714.
    grid.ColumnAt(0).width = 40;
    grid.ColumnAt(1).width = 64;
    const std::string expected =
        Opening("A1:B3") +
        "<cols><col min=\"1\" max=\"1\" width=\"5.71428571428571\" customWidth=\"1\"/>"
        "<col min=\"2\" max=\"2\" width=\"9.14285714285714\" customWidth=\"1\"/></cols>"
        "<sheetData>"
        "<row r=\"1\" spans=\"1:2\" x14ac:dyDescent=\"0.25\"><c r=\"A1\" s=\"1\" t=\"str\">"
        "<v>ID</v></c><c r=\"B1\" s=\"1\" t=\"str\"><v>NAME</v></c></row>"
        "<row r=\"2\" spans=\"1:2\" x14ac:dyDescent=\"0.25\"><c r=\"A2\" s=\"2\"><v>1</v></c>"
        "<c r=\"B2\" t=\"str\" s=\"1\"><v>A&amp;B</v></c></row>"
        "<row r=\"3\" spans=\"1:2\" x14ac:dyDescent=\"0.25\"><c r=\"A3\" s=\"2\"><v></v></c>"
        "<c r=\"B3\" t=\"str\" s=\"1\"><v>x</v></c></row>" +
        kClosing;
    EXPECT_EQ(Sheet(grid), expected);
}

// The template part plus what one integer and one text column register. There are two fonts (the
// template's and the grid's) and three fills, the last one solid white. There are two borders, the
// second thin on all four sides. The cellXfs are the default xf 0, the left-aligned xf 1 that
// titles and text use, and the right-aligned xf 2 that numbers use.
TEST(Styles, WorkedExampleByteForByte) {
    MemoryDataset ds({{"ID", ftInteger}, {"NAME", ftString}});
    ds.AddRow({StoredValue::Int(1), StoredValue::Text("a")});
    MemoryGrid grid(&ds);
    const std::string styles = test::EntryText(Export(grid), "xl/styles.xml");
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<fonts count=\"2\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
        "<family val=\"2\"/><charset val=\"204\"/><scheme val=\"minor\"/></font>"
        "<font><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Tahoma\"/>"
        "<family val=\"2\"/><charset val=\"204\"/></font></fonts>"
        "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFFFF\"/>"
        "<bgColor index=\"0\"/></patternFill></fill></fills>"
        "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
        "<border><left style=\"thin\"><color rgb=\"FF000000\"/></left>"
        "<right style=\"thin\"><color rgb=\"FF000000\"/></right>"
        "<top style=\"thin\"><color rgb=\"FF000000\"/></top>"
        "<bottom style=\"thin\"><color rgb=\"FF000000\"/></bottom></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
        "xfId=\"0\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" "
        "applyAlignment=\"1\" applyFill=\"1\" applyBorder=\"1\"><alignment horizontal=\"left\"/>"
        "</xf>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" "
        "applyAlignment=\"1\" applyFill=\"1\" applyBorder=\"1\"><alignment horizontal=\"right\"/>"
        "</xf></cellXfs>"
        "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
        "</cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\" "
        "defaultTableStyle=\"TableStyleMedium2\" defaultPivotStyle=\"PivotStyleLight16\"/>"
        "<extLst><ext uri=\"{EB79DEF2-80B8-43e5-95BD-54CBDDF9020C}\" "
        "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
        "<x14:slicerStyles defaultSlicerStyle=\"SlicerStyleLight1\"/></ext></extLst>"
        "</styleSheet>";
    EXPECT_EQ(styles, expected);
}

// One record, one column of the given kind: the cell as written.
std::string Cell(FieldType type, StoredValue value, std::string display = {}) {
    // Builds one column named V with a single record.
    MemoryDataset ds({{"V", type}});
    ds.AddRow({std::move(value)});
    // An empty display means no display callback at all, so this helper cannot test a callback
    // that returns empty text.
    if (!display.empty()) ds.FieldAt(0).display = [display](const FieldValue&) { return display; };
    MemoryGrid grid(&ds);
    std::string data = SheetData(grid);
    // Row 1 holds the title, so the record's cell is always A2; the 4 added below is the length of
    // "</c>".
    auto at = data.find("<c r=\"A2\"");
    return data.substr(at, data.find("</c>", at) + 4 - at);
}

// The default writer, without typed cells. Integer kinds are number cells up to 2^53 in size, and
// ftLargeint is always text. Floats get 15 significant digits with an uppercase E and no plus
// sign. Fixed-point values given as floats round to four decimals, for example 1.23456 to 1.2346.
// Booleans, dates and binary data become text.
TEST(Worksheet, ValueConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        FieldType type;
        StoredValue value;
        // The expected text is compared after "<c r=\"A2\"" is put in front of it.
        std::string expected;  // without the common <c r="A2" prefix
        // When set, this is the text the field's display callback returns, used in place of the
        // value's own text.
        std::string display = {};
    };
    // Some cases worth tracing: 99.99999 rounds at four decimals to 100.0000 and is written as
    // 100. The value 1234567890123456 needs 16 digits, so it switches to 1.23456789012346E15. The
    // value -0.0 is written as 0. A float stored as 0.1f shows its widened value to 15 digits. A
    // midnight timestamp keeps only its date, and ftBlob and ftBytes differ in whether t="str" is
    // written.
    const std::vector<Case> cases = {
        {ftInteger, StoredValue::Int(42), " s=\"2\"><v>42</v></c>"},
        {ftSmallint, StoredValue::Int(-7), " s=\"2\"><v>-7</v></c>"},
        {ftLargeint, StoredValue::Int(42), " t=\"str\" s=\"2\"><v>42</v></c>"},
        // Past 2^53 a number cell would hold a neighbour of the integer: text.
        {ftInteger, StoredValue::Int(9007199254740992), " s=\"2\"><v>9007199254740992</v></c>"},
        {ftInteger, StoredValue::Int(-9007199254740993),
         " t=\"str\" s=\"2\"><v>-9007199254740993</v></c>"},
        {ftBCD, StoredValue::Decimal("9007199254740993.00"),
         " t=\"str\" s=\"2\"><v>9007199254740993.00</v></c>"},
        {ftFMTBcd, StoredValue::Decimal("-123456789012345678901"),
         " t=\"str\" s=\"2\"><v>-123456789012345678901</v></c>"},
        {ftBoolean, StoredValue::Bool(true), " t=\"str\" s=\"1\"><v>True</v></c>"},
        {ftBoolean, StoredValue::Bool(false), " t=\"str\" s=\"1\"><v>False</v></c>"},
        {ftFloat, StoredValue::Float(1.5), " s=\"2\"><v>1.5</v></c>"},
        {ftFloat, StoredValue::Float(1e20), " s=\"2\"><v>1E20</v></c>"},
        {ftFloat, StoredValue::Float(1.5e-7), " s=\"2\"><v>1.5E-7</v></c>"},
        {ftFloat, StoredValue::Float(0.00001), " s=\"2\"><v>0.00001</v></c>"},
        {ftFloat, StoredValue::Float(123456789012345.0), " s=\"2\"><v>123456789012345</v></c>"},
        {ftFloat, StoredValue::Float(1234567890123456.0),
         " s=\"2\"><v>1.23456789012346E15</v></c>"},
        {ftFloat, StoredValue::Float(1.0 / 3), " s=\"2\"><v>0.333333333333333</v></c>"},
        {ftFloat, StoredValue::Float(-0.0), " s=\"2\"><v>0</v></c>"},
        {ftSingle, StoredValue::Float(static_cast<double>(0.1f)),
         " s=\"2\"><v>0.100000001490116</v></c>"},
        {ftCurrency, StoredValue::Float(2.75), " s=\"2\"><v>2.75</v></c>"},
        {ftBCD, StoredValue::Float(12.5), " s=\"2\"><v>12.5</v></c>"},
        {ftBCD, StoredValue::Float(3), " s=\"2\"><v>3</v></c>"},
        {ftBCD, StoredValue::Float(1.23456), " s=\"2\"><v>1.2346</v></c>"},
        {ftBCD, StoredValue::Decimal("-12.34565"), " s=\"2\"><v>-12.3457</v></c>"},
        {ftBCD, StoredValue::Decimal("99.99999"), " s=\"2\"><v>100</v></c>"},
        {ftFMTBcd, StoredValue::Decimal("123456789012345678.1230"),
         " s=\"2\"><v>123456789012345678.123</v></c>"},
        {ftFloat, StoredValue::Text("2.50"), " s=\"2\"><v>2.5</v></c>"},
        // A value that has no number text stays readable as text.
        {ftFloat, StoredValue::Float(nan), " t=\"str\" s=\"2\"><v>NAN</v></c>"},
        {ftInteger, StoredValue::Text("n/a"), " t=\"str\" s=\"2\"><v>n/a</v></c>"},
        {ftInteger, StoredValue::Null(), " s=\"2\"><v></v></c>"},
        {ftString, StoredValue::Null(), " s=\"1\"><v></v></c>"},
        {ftString, StoredValue::Text("a<b & c>d \"q\" 'a'"),
         " t=\"str\" s=\"1\"><v>a&lt;b &amp; c&gt;d \"q\" 'a'</v></c>"},
        {ftDate, StoredValue::Date(2024, 2, 29), " t=\"str\" s=\"1\"><v>2024-02-29</v></c>"},
        {ftDate, StoredValue::Date(2024, 2, 29), " t=\"str\" s=\"1\"><v>29.02.2024</v></c>",
         "29.02.2024"},
        {ftDateTime, StoredValue::Stamp(2024, 2, 29, 1, 2, 3),
         " t=\"str\" s=\"1\"><v>shown</v></c>", "shown"},
        {ftTime, StoredValue::Stamp(1899, 12, 30, 10, 20, 30),
         " t=\"str\" s=\"1\"><v>1899-12-30 10:20:30</v></c>"},
        {ftTimeStamp, StoredValue::Stamp(2024, 1, 1, 0, 0, 0),
         " t=\"str\" s=\"1\"><v>2024-01-01</v></c>"},
        {ftTimeStamp, StoredValue::Stamp(2024, 1, 1, 23, 59, 5),
         " t=\"str\" s=\"1\"><v>2024-01-01 23:59:05</v></c>"},
        {ftMemo, StoredValue::Text("memo text"), " t=\"str\" s=\"1\"><v>memo text</v></c>"},
        {ftBlob, StoredValue::Bytes("\x01\x02"), " t=\"str\" s=\"1\"><v></v></c>"},
        {ftBytes, StoredValue::Bytes("\x01\x02"), " s=\"1\"><v></v></c>"},
        {ftGuid, StoredValue::Text("{0A}"), " t=\"str\" s=\"1\"><v>{0A}</v></c>"},
    };
    for (const Case& c : cases) {
        // Many cases share a field type, so the expected text is what identifies a failing case.
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Cell(c.type, c.value, c.display), "<c r=\"A2\"" + c.expected);
    }
}

// Characters XML cannot carry never reach a part; broken UTF-8 becomes U+FFFD, one for each
// character that breaks off. Each replaced character is counted.
TEST(Worksheet, TextEscaping) {
    // in is the raw text, out is the expected escaped text, and replaced is how many characters
    // the writer had to substitute.
    struct Case {
        std::string in, out;
        int replaced;
    };
    // Control characters below 0x20, other than tab and line feed, become one space each and are
    // counted. 0x7F passes through. CR becomes &#13; and is not counted. Quotes and apostrophes
    // stay literal, and text that already looks like an entity is escaped again.
    const std::vector<Case> cases = {
        {"a<b & c>d", "a&lt;b &amp; c&gt;d", 0},
        {std::string("nul\0x", 5), "nul x", 1},
        {"bell\x01 esc\x1B del\x7F", "bell  esc  del\x7F", 2},
        // A parser turns a literal CR into a line feed; a reference survives.
        {"tab\tlf\ncr\r", "tab\tlf\ncr&#13;", 0},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "  ", 2},
        {"bad \xC3 end", "bad \xEF\xBF\xBD end", 1},
        {"a\xE2\x82"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         1},
        {"\x80", "\xEF\xBF\xBD", 1},
        {"cut \xF0\x9F\x98", "cut \xEF\xBF\xBD", 1},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD", 2},
        {"big \xF4\x90\x80\x80", "big \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 4},
        {"thai สวัสดี 😀", "thai สวัสดี 😀", 0},
        {"&amp;", "&amp;amp;", 0},
        // The cell texts of 8 to 16 bytes tested as two overlapping words, at their edges.
        {"12345678", "12345678", 0},
        {"1234567&", "1234567&amp;", 0},
        {"<2345678", "&lt;2345678", 0},
        {"abcd\x01"
         "fghi",
         "abcd fghi", 1},
        {"abcdefgh\xC3\xA9", "abcdefgh\xC3\xA9", 0},
        {"123456789012345>", "123456789012345&gt;", 0},
        {"12345678\r0123456", "12345678&#13;0123456", 0},
        {"12345678901234567", "12345678901234567", 0},
    };
    for (const Case& c : cases) {
        for (const bool cell : {false, true}) {
            // The writers take only a start pointer and return where they stopped, so the buffer
            // is sized beforehand for the largest growth per input byte, then cut back to the
            // returned end.
            std::string out(c.in.size() * kXMLValueGrowth, '\0');
            std::int64_t replaced = 0;
            // The plain writer and the cell writer must give the same bytes and the same count for
            // every case.
            const char* end = cell ? WriteCellXMLValue(out.data(), c.in, &replaced)
                                   : WriteXMLValue(out.data(), c.in, &replaced);
            out.resize(static_cast<std::size_t>(end - out.data()));
            EXPECT_EQ(out, c.out) << c.in << (cell ? " (cell)" : "");
            EXPECT_EQ(replaced, c.replaced) << c.in;
        }
        // The string form must agree with both pointer writers; it reports no count.
        EXPECT_EQ(StrToXMLValue(c.in), c.out) << c.in;
    }
}

TEST(Worksheet, ColumnLettersAndWidths) {
    // With true the index is zero-based: 0 is A, 26 is AA and 16383 is XFD. A negative index gives
    // an empty string.
    const std::vector<std::pair<int, std::string>> letters = {
        {0, "A"},    {25, "Z"},    {26, "AA"},     {27, "AB"},
        {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}, {-1, ""}};
    for (auto& [n, s] : letters) EXPECT_EQ(GetA1ByCol(n, true), s) << n;
    // With false the same letters start from 1, so 1 is also A.
    EXPECT_EQ(GetA1ByCol(1, false), "A");

    // Each width is the pixel count divided by 7. 70 gives exactly 10, which is written without a
    // fraction, and 0 stays 0.
    const std::vector<std::pair<int, std::string>> widths = {{64, "9.14285714285714"},
                                                             {70, "10"},
                                                             {100, "14.2857142857143"},
                                                             {1, "0.142857142857143"},
                                                             {0, "0"}};
    for (auto& [px, w] : widths) {
        MemoryDataset ds({{"A", ftInteger}});
        MemoryGrid grid(&ds);
        grid.ColumnAt(0).width = px;
        // Only the col element is checked, because the rest of the sheet is covered by the worked
        // example.
        EXPECT_NE(
            Sheet(grid).find("<col min=\"1\" max=\"1\" width=\"" + w + "\" customWidth=\"1\"/>"),
            std::string::npos)
            << px;
    }
}

TEST(Worksheet, ManyColumnsGetLongLetters) {
    std::vector<MemoryDataset::FieldDef> defs;
    std::vector<StoredValue> row;
    // 703 columns reach index 702, the first column with three letters (AAA). The cell values
    // equal their column index, so each cell shows which letters it received.
    for (int i = 0; i < 703; ++i) {
        defs.push_back({"C" + std::to_string(i), ftInteger});
        row.push_back(StoredValue::Int(i));
    }
    MemoryDataset ds(defs);
    ds.AddRow(row);
    MemoryGrid grid(&ds);
    const std::string data = SheetData(grid);
    EXPECT_NE(data.find("<c r=\"AA2\" s=\"2\"><v>26</v></c><c r=\"AB2\" s=\"2\"><v>27</v></c>"),
              std::string::npos);
    EXPECT_NE(data.find("<c r=\"AAA1\" s=\"1\" t=\"str\"><v>C702</v></c>"), std::string::npos);
    EXPECT_NE(data.find("<c r=\"AAA2\" s=\"2\"><v>702</v></c>"), std::string::npos);
}

TEST(Worksheet, EmptyColumnListAndEmptyResult) {
    MemoryDataset ds({{"A", ftInteger}});
    ds.AddRow({StoredValue::Int(1)});
    ds.AddRow({StoredValue::Int(2)});
    MemoryGrid grid(&ds);
    grid.ColumnAt(0).GetField()->Visible();
    // The field is hidden directly on the dataset, and RebuildVisibleColumns must run afterwards
    // or the grid would keep its old column list.
    ds.FieldAt(0).visible_ = false;
    grid.RebuildVisibleColumns();
    std::string sheet = Sheet(grid);
    // With no visible columns the range is just A1. Each record still gets a row with spans 1:0
    // and no cells.
    EXPECT_NE(sheet.find("<dimension ref=\"A1\"/>"), std::string::npos);
    EXPECT_NE(sheet.find("<cols></cols><sheetData><row r=\"1\" spans=\"1:0\" "
                         "x14ac:dyDescent=\"0.25\"></row><row r=\"2\" spans=\"1:0\" "
                         "x14ac:dyDescent=\"0.25\"></row>" +
                         kClosing),
              std::string::npos);

    // A dataset with no records still writes the title row, and the range is A1:A1 instead of A1.
    // The column was never sized, so it gets the 64-pixel default of 9.14285714285714. The archive
    // still has all 9 entries.
    MemoryDataset empty({{"A", ftInteger}});
    MemoryGrid empty_grid(&empty);
    auto entries = Export(empty_grid);
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(test::EntryText(entries, "xl/worksheets/sheet1.xml"),
              Opening("A1:A1") +
                  "<cols><col min=\"1\" max=\"1\" width=\"9.14285714285714\" customWidth=\"1\"/>"
                  "</cols><sheetData><row r=\"1\" spans=\"1:1\" x14ac:dyDescent=\"0.25\">"
                  "<c r=\"A1\" s=\"1\" t=\"str\"><v>A</v></c></row>" +
                  kClosing);
}

// Numbers never depend on the process locale.
TEST(Worksheet, NumbersIgnoreTheLocale) {
    // A null name only queries the current locale. The name is copied because a later setlocale
    // call may overwrite the returned buffer.
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    bool comma = false;
    // Installed locale names differ between systems, so several spellings are tried; the first one
    // that succeeds stays active for the export.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name)) {
            comma = true;
            break;
        }
    // Without a decimal-comma locale the test would prove nothing, so it is skipped rather than
    // passed.
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string cell = Cell(ftFloat, StoredValue::Float(1.5));
    // The old locale is restored before the check so that later tests run under the locale they
    // started with.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(cell, "<c r=\"A2\" s=\"2\"><v>1.5</v></c>");
}

std::string StylesOf(Grid& grid) {
    return test::EntryText(Export(grid), "xl/styles.xml");
}

std::string Between(const std::string& s, const std::string& open, const std::string& close) {
    // Returns the text from open up to and including close. When open is absent, the returned text
    // names it, so a failed EXPECT_EQ shows what was missing.
    auto a = s.find(open);
    if (a == std::string::npos) return "<missing " + open + ">";
    return s.substr(a, s.find(close, a) + close.size() - a);
}

// Font 0 is the template's font, and font 1 is the grid's.
TEST(Styles, RegistryEdgeCases) {
    // Two cells differing only in alignment share font, fill and border; a font equal to the
    // template's is font 0; a charset-only difference shares a font.
    {
        MemoryDataset ds({{"N", ftInteger}, {"S", ftString}, {"T", ftString}});
        ds.AddRow({StoredValue::Int(1), StoredValue::Text("a"), StoredValue::Text("b")});
        MemoryGrid grid(&ds);
        // A default Font whose only change is its name is equal to the template's font, so column
        // S gets xf 3, which points to fontId 0.
        Font calibri;
        calibri.name = "Calibri";
        grid.ColumnAt(1).font = calibri;
        // This copy of the grid font differs only in charset. It shares font 1 and xf 1, which
        // keeps the counts at 2 fonts and 4 xfs rather than 3 and 5.
        Font tahoma_thai = grid.font;
        tahoma_thai.charset = 222;
        grid.ColumnAt(2).font = tahoma_thai;
        const std::string styles = StylesOf(grid);
        EXPECT_NE(styles.find("<fonts count=\"2\">"), std::string::npos);
        EXPECT_EQ(Between(styles, "<cellXfs", "</cellXfs>"),
                  "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                  "borderId=\"0\" xfId=\"0\"/>"
                  "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" "
                  "applyFont=\"1\" applyAlignment=\"1\" applyFill=\"1\" applyBorder=\"1\">"
                  "<alignment horizontal=\"left\"/></xf>"
                  "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" "
                  "applyFont=\"1\" applyAlignment=\"1\" applyFill=\"1\" applyBorder=\"1\">"
                  "<alignment horizontal=\"right\"/></xf>"
                  "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\" borderId=\"1\" xfId=\"0\" "
                  "applyFont=\"1\" applyAlignment=\"1\" applyFill=\"1\" applyBorder=\"1\">"
                  "<alignment horizontal=\"left\"/></xf></cellXfs>");
    }
    // A black background is no fill; lines only one way give a border with only those sides;
    // bold italic fonts carry their flags; system colours come out as the resolver says.
    {
        struct Dark : SystemColors {
            // Index 8 resolves to 0x0000FF and every other index to 0x102030. Written out, those
            // are FF0000 and 302010, so the FFFF0000 in the font and in the side lines can only
            // have come from index 8.
            Color Rgb(int index) const override { return index == 8 ? 0x0000FF : 0x102030; }
        } dark;
        MemoryDataset ds({{"S", ftString}});
        ds.AddRow({StoredValue::Text("a")});
        MemoryGrid grid(&ds);
        grid.colors = &dark;
        // A black grid background registers no solid fill, which leaves only the template's two
        // fills.
        grid.color = clBlack;
        // With horizontal lines off and vertical ones on, the data border has only left and right
        // sides, in the colour clWindowText resolves to. With title verticals off, the title
        // border has only top and bottom, in black.
        grid.lines.data_horz = false;
        grid.lines.data_vert = true;
        grid.lines.title_vert = false;
        grid.lines.data_vert_color = clWindowText;
        Font bold = grid.font;
        bold.style.bold = true;
        bold.style.italic = true;
        bold.style.underline = true;
        bold.style.strike_out = true;
        // The font element lists b, i, u and strike before sz, and sz carries this size of 14.
        bold.size = 14;
        grid.ColumnAt(0).font = bold;
        const std::string styles = StylesOf(grid);
        EXPECT_NE(styles.find("<fills count=\"2\">"), std::string::npos);
        EXPECT_NE(styles.find("<font><b/><i/><u/><strike/><sz val=\"14\"/>"
                              "<color rgb=\"FFFF0000\"/><name val=\"Tahoma\"/>"),
                  std::string::npos);
        EXPECT_EQ(Between(styles, "<borders", "</borders>"),
                  "<borders count=\"3\"><border><left/><right/><top/><bottom/><diagonal/>"
                  "</border><border><top style=\"thin\"><color rgb=\"FF000000\"/></top>"
                  "<bottom style=\"thin\"><color rgb=\"FF000000\"/></bottom></border>"
                  "<border><left style=\"thin\"><color rgb=\"FFFF0000\"/></left>"
                  "<right style=\"thin\"><color rgb=\"FFFF0000\"/></right></border></borders>");
    }
    // Nothing registered beyond the template: counts 1, 2, 1, 1 and nothing appended.
    {
        MemoryDataset ds({{"S", ftString}});
        MemoryGrid grid(&ds);
        // With the title row off and no records, nothing is registered. The styles part keeps only
        // the template's single font, its two fills, one border and one xf.
        grid.options &= ~dgTitles;
        const std::string styles = StylesOf(grid);
        for (const char* s :
             {"<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/>"
              "<name val=\"Calibri\"/><family val=\"2\"/><charset val=\"204\"/>"
              "<scheme val=\"minor\"/></font></fonts>",
              "<fills count=\"2\">", "<borders count=\"1\">", "<cellXfs count=\"1\">"})
            EXPECT_NE(styles.find(s), std::string::npos) << s;
    }
}

// Writers with the settings under test.
class TypedXlsx : public GridExportAsXlsx {
  public:
    // Export<TypedXlsx> builds the writer through ExportClassOf, so the setting has to be made in
    // the constructor.
    TypedXlsx() { SetTypedCells(true); }
};
class SmallSheets : public GridExportAsXlsx {
  public:
    // The limit counts the title row, so three rows hold two records. The first sheet takes
    // records 1 and 2, the second takes 3 and 4, and so on.
    SmallSheets() { SetSheetRowLimit(3); }  // a title row and two records per sheet
};

// One record, one column of the given kind, written with typed cells.
std::string TypedCell(FieldType type, StoredValue value) {
    MemoryDataset ds({{"V", type}});
    ds.AddRow({std::move(value)});
    MemoryGrid grid(&ds);
    // Same single-record grid as Cell, but written with typed cells.
    const std::string sheet = test::EntryText(Export<TypedXlsx>(grid), "xl/worksheets/sheet1.xml");
    const auto row = sheet.find("<row r=\"2\"");
    const auto at = sheet.find("<c ", row);
    const auto end = sheet.find("</row>", row);
    // A typed null writes no cell, so the row has no "<c " before its "</row>". This also catches
    // a find that fails, since npos is larger than any position.
    if (at > end) return "(absent)";
    return sheet.substr(at, sheet.find("</c>", at) + 4 - at);
}

// Numbers stay number cells while they have at most 15 significant digits. 999999999999999 and
// 1000000000000000000 pass, while 1234567890123456 (16 digits) and the int64 minimum become text.
// Floats use the shortest text that reads back the same, so 0.1f is written as 0.1. Day 0 is
// 1899-12-30, so 1900-03-01 is 61 and 2024-01-01 06:00 is 45292.25.
TEST(Worksheet, TypedCells) {
    struct Case {
        FieldType type;
        StoredValue value;
        std::string expected;
    };
    // Decimals are trimmed of leading and trailing zeros, so -00123.4500 becomes -123.45.
    // 1234567890.1234567 has 17 significant digits and stays text. In typed mode a timestamp
    // before the cutoff keeps its full time text, even 00:00:00.
    const std::vector<Case> cases = {
        {ftInteger, StoredValue::Null(), "(absent)"},
        {ftString, StoredValue::Null(), "(absent)"},
        {ftBoolean, StoredValue::Bool(true), "<c r=\"A2\" t=\"b\" s=\"1\"><v>1</v></c>"},
        {ftBoolean, StoredValue::Bool(false), "<c r=\"A2\" t=\"b\" s=\"1\"><v>0</v></c>"},
        // Integers of any width are numbers while a spreadsheet holds them exactly.
        {ftLargeint, StoredValue::Int(999999999999999),
         "<c r=\"A2\" s=\"2\"><v>999999999999999</v></c>"},
        {ftLargeint, StoredValue::Int(1000000000000000000),
         "<c r=\"A2\" s=\"2\"><v>1000000000000000000</v></c>"},
        {ftLargeint, StoredValue::Int(1234567890123456),
         "<c r=\"A2\" t=\"str\" s=\"2\"><v>1234567890123456</v></c>"},
        {ftLargeint, StoredValue::Int(-9223372036854775807LL - 1),
         "<c r=\"A2\" t=\"str\" s=\"2\"><v>-9223372036854775808</v></c>"},
        {ftFMTBcd, StoredValue::Decimal("-00123.4500"), "<c r=\"A2\" s=\"2\"><v>-123.45</v></c>"},
        {ftFMTBcd, StoredValue::Decimal("0.000000000000001"),
         "<c r=\"A2\" s=\"2\"><v>0.000000000000001</v></c>"},
        {ftFMTBcd, StoredValue::Decimal("1234567890.1234567"),
         "<c r=\"A2\" t=\"str\" s=\"2\"><v>1234567890.1234567</v></c>"},
        // Fixed point keeps every digit it has instead of four decimals.
        {ftBCD, StoredValue::Decimal("12.34565"), "<c r=\"A2\" s=\"2\"><v>12.34565</v></c>"},
        {ftFloat, StoredValue::Float(0.1), "<c r=\"A2\" s=\"2\"><v>0.1</v></c>"},
        {ftFloat, StoredValue::Float(1.0 / 3), "<c r=\"A2\" s=\"2\"><v>0.3333333333333333</v></c>"},
        {ftFloat, StoredValue::Float(std::numeric_limits<double>::max()),
         "<c r=\"A2\" s=\"2\"><v>1.7976931348623157e+308</v></c>"},
        {ftSingle, StoredValue::Float(static_cast<double>(0.1f)),
         "<c r=\"A2\" s=\"2\"><v>0.1</v></c>"},
        {ftFloat, StoredValue::Float(std::numeric_limits<double>::infinity()),
         "<c r=\"A2\" t=\"str\" s=\"2\"><v>INF</v></c>"},
        {ftInteger, StoredValue::Text("n/a"), "<c r=\"A2\" t=\"str\" s=\"2\"><v>n/a</v></c>"},
        // Dates are serial numbers with a date, time or date-time format.
        {ftDate, StoredValue::Date(2024, 2, 29), "<c r=\"A2\" s=\"2\"><v>45351</v></c>"},
        {ftDate, StoredValue::Date(1900, 3, 1), "<c r=\"A2\" s=\"2\"><v>61</v></c>"},
        // Before 1900-03-01 readers count serial numbers differently: text, whatever the
        // day; a time of day alone is a fraction of serial 0 all the same.
        {ftDate, StoredValue::Date(1900, 1, 1),
         "<c r=\"A2\" t=\"str\" s=\"1\"><v>1900-01-01</v></c>"},
        {ftDate, StoredValue::Date(1900, 2, 28),
         "<c r=\"A2\" t=\"str\" s=\"1\"><v>1900-02-28</v></c>"},
        {ftDate, StoredValue::Date(1899, 12, 30),
         "<c r=\"A2\" t=\"str\" s=\"1\"><v>1899-12-30</v></c>"},
        {ftTimeStamp, StoredValue::Stamp(1900, 2, 28, 23, 59, 59),
         "<c r=\"A2\" t=\"str\" s=\"1\"><v>1900-02-28 23:59:59</v></c>"},
        // The database's own text keeps a timestamp's time, midnight too.
        {ftTimeStamp, StoredValue::Stamp(1900, 1, 1, 0, 0, 0),
         "<c r=\"A2\" t=\"str\" s=\"1\"><v>1900-01-01 00:00:00</v></c>"},
        // Far days leave a time eight of the 15 digits readers keep, never reaching the next day.
        {ftTimeStamp, StoredValue::Stamp(9999, 12, 31, 23, 59, 59),
         "<c r=\"A2\" s=\"2\"><v>2958465.99998843</v></c>"},
        {ftTime, StoredValue::Stamp(1899, 12, 30, 12, 0, 0), "<c r=\"A2\" s=\"2\"><v>0.5</v></c>"},
        {ftTimeStamp, StoredValue::Stamp(2024, 1, 1, 6, 0, 0),
         "<c r=\"A2\" s=\"2\"><v>45292.25</v></c>"},
        // Before the first serial number: the date as text.
        {ftDate, StoredValue::Date(1899, 12, 1),
         "<c r=\"A2\" t=\"str\" s=\"1\"><v>1899-12-01</v></c>"},
        {ftString, StoredValue::Text("x"), "<c r=\"A2\" t=\"str\" s=\"1\"><v>x</v></c>"},
    };
    // Each case is its own one-record export.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(TypedCell(c.type, c.value), c.expected);
    }
}

TEST(Styles, TypedDateFormatsOnlyWhenUsed) {
    // One column of each date kind plus an integer. Only the three date kinds should register a
    // format.
    MemoryDataset ds({{"D", ftDate}, {"T", ftTime}, {"S", ftTimeStamp}, {"I", ftInteger}});
    ds.AddRow({StoredValue::Date(2024, 1, 2), StoredValue::Stamp(1899, 12, 30, 1, 2, 3),
               StoredValue::Stamp(2024, 1, 2, 3, 4, 5), StoredValue::Int(1)});
    MemoryGrid grid(&ds);
    const auto entries = Export<TypedXlsx>(grid);
    const std::string styles = test::EntryText(entries, "xl/styles.xml");
    // Custom formats are numbered from 164 in the order the columns first use them: date, then
    // time, then timestamp. The integer column adds none.
    EXPECT_EQ(Between(styles, "<numFmts", "</numFmts>"),
              "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
              "<numFmt numFmtId=\"165\" formatCode=\"hh:mm:ss\"/>"
              "<numFmt numFmtId=\"166\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/></numFmts>");
    // The first child of the root.
    EXPECT_EQ(styles.find("<numFmts"), styles.find('>', styles.find("<styleSheet")) + 1);
    // The timestamp format is combined with the grid's font 1 in its xf.
    EXPECT_NE(styles.find("<xf numFmtId=\"166\" fontId=\"1\""), std::string::npos);
    const std::string data = test::EntryText(entries, "xl/worksheets/sheet1.xml");
    // 2024-01-02 is serial 45293. The time column uses a different xf (3) from the date column
    // (2).
    EXPECT_NE(data.find("<c r=\"A2\" s=\"2\"><v>45293</v></c><c r=\"B2\" s=\"3\">"),
              std::string::npos);
    // Without typed cells nothing about number formats changes.
    EXPECT_EQ(StylesOf(grid).find("<numFmts"), std::string::npos);
}

// A time or timestamp with a fraction of a second gets a format that shows it: without one,
// readers round the seconds or cut them.
TEST(Styles, TypedFractionsShowInTheirFormat) {
    const auto with_fraction = [](int y, int m, int d, int hh, int mm, int ss, int ns) {
        // The last field holds nanoseconds, so 789000000 is .789 of a second.
        DateTimeValue v{y, m, d, hh, mm, ss, ns};
        return StoredValue::DateTime(v);
    };
    MemoryDataset ds({{"T", ftTime}, {"S", ftTimeStamp}});
    // Row 1 carries fractions and row 2 whole seconds. Formats are numbered as they are first met,
    // row by row and column by column: the fractional time and timestamp formats get 164 and 165,
    // and the plain ones get 166 and 167.
    ds.AddRow({with_fraction(1899, 12, 30, 12, 34, 56, 789000000),
               with_fraction(2024, 1, 2, 3, 4, 5, 500000000)});
    ds.AddRow(
        {StoredValue::Stamp(1899, 12, 30, 12, 34, 56), StoredValue::Stamp(2024, 1, 2, 3, 4, 5)});
    MemoryGrid grid(&ds);
    const auto entries = Export<TypedXlsx>(grid);
    const std::string styles = test::EntryText(entries, "xl/styles.xml");
    EXPECT_EQ(Between(styles, "<numFmts", "</numFmts>"),
              "<numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"hh:mm:ss.000\"/>"
              "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd hh:mm:ss.000\"/>"
              "<numFmt numFmtId=\"166\" formatCode=\"hh:mm:ss\"/>"
              "<numFmt numFmtId=\"167\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/></numFmts>");
}

// Cell text is limited to 32767 units. Longer text is cut and counted in TruncatedCells. Text that
// starts or ends with whitespace is written as an inline string with xml:space="preserve", so
// readers keep that whitespace. A CR is always written as &#13;.
TEST(Worksheet, TextThatReadersWouldChange) {
    // The longest text that is kept whole.
    const std::string longest(32767, 'x');
    const std::string pair_at_end = std::string(32766, 'x') + "\xF0\x9F\x98\x80";  // 32768 units
    // 32766 single units plus two three-byte characters of one unit each make 32768. Only the last
    // character is dropped, so 32767 units remain.
    const std::string thai = std::string(32766, 'x') + "\xE0\xB8\xAA\xE0\xB8\xA7";
    struct Case {
        std::string text;
        std::string expected;  // after <c r="A2"
        int truncated;
    };
    const std::vector<Case> cases = {
        {"a\r\nb", " t=\"str\" s=\"1\"><v>a&#13;\nb</v></c>", 0},
        {" lead", " t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\"> lead</t></is></c>", 0},
        {"trail\t", " t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">trail\t</t></is></c>",
         0},
        {"in side", " t=\"str\" s=\"1\"><v>in side</v></c>", 0},
        {"\r", " t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">&#13;</t></is></c>", 0},
        {longest, " t=\"str\" s=\"1\"><v>" + longest + "</v></c>", 0},
        {longest + "y", " t=\"str\" s=\"1\"><v>" + longest + "</v></c>", 1},
        // A character is never split: not a surrogate pair, not a UTF-8 sequence.
        {pair_at_end, " t=\"str\" s=\"1\"><v>" + std::string(32766, 'x') + "</v></c>", 1},
        {thai, " t=\"str\" s=\"1\"><v>" + std::string(32766, 'x') + "\xE0\xB8\xAA</v></c>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 80));
        MemoryDataset ds({{"S", ftString}});
        ds.AddRow({StoredValue::Text(c.text)});
        MemoryGrid grid(&ds);
        // The writer is used directly so that TruncatedCells can be read after the export.
        GridExportAsXlsx writer;
        writer.SetGrid(&grid);
        MemoryStream out;
        writer.ExportToStream(out, true);
        const std::string data =
            test::EntryText(test::ReadZip(std::string(out.View())), "xl/worksheets/sheet1.xml");
        const auto at = data.find("<c r=\"A2\"");
        EXPECT_EQ(data.substr(at, data.find("</c>", at) + 4 - at), "<c r=\"A2\"" + c.expected);
        // The count is per writer: 1 for each cut cell and 0 when nothing was cut.
        EXPECT_EQ(writer.TruncatedCells(), c.truncated);
    }
    // Title cells take the same care, with their own attribute order.
    MemoryDataset ds({{" ID", ftInteger}});
    MemoryGrid grid(&ds);
    // The leading space sends the title to an inline string too, with s before t as in all title
    // cells.
    EXPECT_NE(SheetData(grid).find("<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is>"
                                   "<t xml:space=\"preserve\"> ID</t></is></c>"),
              std::string::npos);
}

TEST(Worksheet, LargestDoublesReadBackFinite) {
    // Rounding the largest double to 15 digits would give 1.79769313486232E308, which is above the
    // maximum and reads back as infinity. The expected texts end in ...231 instead, and strtod
    // confirms that each reads back finite.
    const double max = std::numeric_limits<double>::max();
    const std::vector<std::pair<double, std::string>> cases = {
        {max, "1.79769313486231E308"},
        {-max, "-1.79769313486231E308"},
        {1.797693134862315e308, "1.79769313486231E308"},
        {1.79769313486231e308, "1.79769313486231E308"},
        {1.7976931348623e308, "1.7976931348623E308"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(Cell(ftFloat, StoredValue::Float(v)),
                  "<c r=\"A2\" s=\"2\"><v>" + text + "</v></c>");
        EXPECT_TRUE(std::isfinite(std::strtod(text.c_str(), nullptr))) << text;
    }
}

// The used range: exact when the size is known before the sheet; when it is not, filled in at
// the sheet's end where the archive can be sought, absent where it goes out as it is made.
TEST(Worksheet, Dimension) {
    // records is the record count. known and sequenced are set on the dataset, and titles switches
    // the title row. expected is the dimension element, or empty when there is none.
    struct Case {
        const char* name;
        int records;
        bool known;
        bool sequenced;
        bool titles;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"known", 3, true, true, true, "<dimension ref=\"A1:B4\"/>"},
        {"no titles", 3, true, true, false, "<dimension ref=\"A1:B3\"/>"},
        {"no rows at all", 0, true, true, false, "<dimension ref=\"A1\"/>"},
        {"read forward once", 3, false, true, true, "<dimension ref=\"A1:B4\"/>"},
        {"read forward once, nothing", 0, false, true, false, "<dimension ref=\"A1\"/>"},
        {"count not trusted", 3, true, false, true, "<dimension ref=\"A1:B4\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDataset ds({{"A", ftInteger}, {"B", ftInteger}});
        for (int i = 0; i < c.records; ++i) ds.AddRow({StoredValue::Int(i), StoredValue::Int(i)});
        ds.count_known = c.known;
        ds.sequenced = c.sequenced;
        MemoryGrid grid(&ds);
        if (!c.titles) grid.options &= ~dgTitles;
        const std::string sheet = Sheet(grid);
        const auto at = sheet.find("<dimension");
        // An absent element compares as an empty string, so such a case would fail against its
        // expected text.
        EXPECT_EQ(at == std::string::npos ? "" : sheet.substr(at, sheet.find("/>", at) + 2 - at),
                  c.expected);
        // The element order around sheetData must stay the same whatever happens to the dimension.
        EXPECT_LT(sheet.find("<sheetViews>"), sheet.find("<sheetData>"));
    }
    MemoryDataset ds({{"A", ftInteger}});
    ds.AddRow({StoredValue::Int(1)});
    ds.count_known = false;
    MemoryGrid grid(&ds);
    // The forward-only sink cannot be sought. With the count unknown, the range can be neither
    // known up front nor filled in later, so no dimension element is written.
    test::ForwardOnlyStream sink;
    GridExportAsXlsx writer;
    // This call sequence drives the writer without ExportToStream. The stream is given first, then
    // the grid, then each result is appended, and the workbook is ended last.
    writer.BeginWorkbookStream(sink);
    writer.SetGrid(&grid);
    writer.AppendResult();
    writer.EndWorkbook();
    EXPECT_EQ(
        test::EntryText(test::ReadZip(sink.bytes), "xl/worksheets/sheet1.xml").find("<dimension"),
        std::string::npos);
}

// Past the last row of a sheet the result continues on the next, each sheet with the titles.
TEST(Worksheet, ResultsLargerThanASheet) {
    struct Case {
        const char* name;
        // records is the number of records, and known is whether the dataset knows its count.
        // sheets is the expected number of sheets.
        int records;
        bool known;
        std::vector<std::string> names;  // the archive's entries in order
        int sheets;
    };
    const std::vector<std::string>& one_sheet = test::kOneSheetPackageOrder;
    // The order used when sheets are written first and the parts that list them come after. That
    // is every case here except a single sheet whose size is known.
    auto listed_last = [](std::vector<std::string> sheets) {
        std::vector<std::string> names = {"xl/theme/theme1.xml", "_rels/.rels",
                                          "docProps/core.xml"};
        names.insert(names.end(), sheets.begin(), sheets.end());
        for (const char* n : {"xl/styles.xml", "docProps/app.xml", "xl/_rels/workbook.xml.rels",
                              "xl/workbook.xml", "[Content_Types].xml"})
            names.push_back(n);
        return names;
    };
    const std::vector<Case> cases = {
        {"fits exactly", 2, true, one_sheet, 1},
        {"one more", 3, true, listed_last({"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}),
         2},
        {"three sheets", 5, true,
         listed_last(
             {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"}),
         3},
        {"size unknown, one sheet", 2, false, listed_last({"xl/worksheets/sheet1.xml"}), 1},
        {"size unknown, two sheets", 4, false,
         listed_last({"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDataset ds({{"ID", ftInteger}});
        for (int i = 1; i <= c.records; ++i) ds.AddRow({StoredValue::Int(i)});
        // An unknown count changes the archive order even when everything fits on one sheet.
        ds.count_known = c.known;
        MemoryGrid grid(&ds);
        SmallSheets writer;
        writer.SetGrid(&grid);
        MemoryStream out;
        writer.ExportToStream(out, true);
        EXPECT_EQ(writer.SheetCount(), c.sheets);
        const auto entries = test::ReadZip(std::string(out.View()));
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        EXPECT_EQ(names, c.names);

        // Every record once, in order, each sheet opening with the title row.
        int next = 1;
        for (int sheet = 1; sheet <= c.sheets; ++sheet) {
            const std::string text =
                test::EntryText(entries, "xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
            EXPECT_NE(text.find("<row r=\"1\" spans=\"1:1\" x14ac:dyDescent=\"0.25\"><c r=\"A1\" "
                                "s=\"1\" t=\"str\"><v>ID</v></c></row>"),
                      std::string::npos);
            // Only the first sheet is marked as the selected tab.
            EXPECT_EQ(text.find("tabSelected") != std::string::npos, sheet == 1);
            // Rows 2 and 3 of each sheet take the next records. next carries over from one sheet
            // to the next, so the records must continue without a gap or repeat.
            for (int row = 2; row <= 3 && next <= c.records; ++row, ++next) {
                EXPECT_NE(text.find("<c r=\"A" + std::to_string(row) + "\" s=\"2\"><v>" +
                                    std::to_string(next) + "</v></c>"),
                          std::string::npos)
                    << sheet << " " << row;
            }
            // The limit of 3 rows means no sheet has a fourth row.
            EXPECT_EQ(text.find("<row r=\"4\""), std::string::npos);
        }
        EXPECT_EQ(next, c.records + 1);

        // The parts that list the sheets name each of them.
        std::string workbook_sheets, overrides, titles;
        for (int sheet = 1; sheet <= c.sheets; ++sheet) {
            const std::string n = std::to_string(sheet);
            // Sheet 1 is rId1, and later sheets are numbered from rId4: sheet 2 is rId4 and sheet
            // 3 is rId5.
            const std::string rid = sheet == 1 ? "rId1" : "rId" + std::to_string(sheet + 2);
            workbook_sheets +=
                "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"" + rid + "\"/>";
            overrides += "<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\"";
            titles += "<vt:lpstr>Sheet" + n + "</vt:lpstr>";
            EXPECT_NE(test::EntryText(entries, "xl/_rels/workbook.xml.rels")
                          .find("<Relationship Id=\"" + rid +
                                "\" Type=\"http://schemas."
                                "openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                                "Target=\"worksheets/sheet" +
                                n + ".xml\"/>"),
                      std::string::npos);
            EXPECT_NE(test::EntryText(entries, "[Content_Types].xml")
                          .find("<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\""),
                      std::string::npos);
        }
        EXPECT_NE(test::EntryText(entries, "xl/workbook.xml")
                      .find("<sheets>" + workbook_sheets + "</sheets>"),
                  std::string::npos);
        const std::string app = test::EntryText(entries, "docProps/app.xml");
        // app.xml gives the sheet count and lists each title, Sheet1 to SheetN, in order.
        EXPECT_NE(app.find("<vt:i4>" + std::to_string(c.sheets) + "</vt:i4>"), std::string::npos);
        EXPECT_NE(app.find("<vt:vector size=\"" + std::to_string(c.sheets) +
                           "\" baseType=\"lpstr\">" + titles + "</vt:vector>"),
                  std::string::npos);
    }
}

// Rows never refuse a result any more (it continues on further sheets); columns still do.
TEST(Worksheet, OnlyColumnsCanOverflow) {
    // The first argument is rows and the second is columns. Ten times the row limit is accepted,
    // because rows now continue on further sheets. One column past the limit throws Error.
    EXPECT_NO_THROW(CheckFitsWorksheet(10 * kMaxSheetRows, kMaxSheetColumns));
    EXPECT_THROW(CheckFitsWorksheet(0, kMaxSheetColumns + 1), Error);
}

TEST(Styles, ColorToHex) {
    struct Grey : SystemColors {
        // Index 15 resolves to 0xC0C0C0, and every other index to 0x112233.
        Color Rgb(int index) const override { return index == 15 ? 0xC0C0C0 : 0x112233; }
    } grey;
    // The colour's low byte comes first in the text: 0x00336699 has 99 as its lowest byte and is
    // written 996633.
    EXPECT_EQ(ColorToHex(0x00336699), "996633");
    EXPECT_EQ(ColorToHex(clDefault), "000000");
    // Without a resolver, clNone and clWindow come out white, and clDefault and clWindowText come
    // out black.
    EXPECT_EQ(ColorToHex(clNone), "FFFFFF");
    EXPECT_EQ(ColorToHex(clWindow), "FFFFFF");
    EXPECT_EQ(ColorToHex(clWindowText), "000000");
    EXPECT_EQ(ColorToHex(clBtnFace, grey), "C0C0C0");
    // With a resolver, clWindow goes through it instead: 0x112233 is written 332211.
    EXPECT_EQ(ColorToHex(clWindow, grey), "332211");
}

}  // namespace
