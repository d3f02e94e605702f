// SPDX-License-Identifier: Apache-2.0
// Workbooks we write, opened by real spreadsheet readers: openpyxl and LibreOffice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/grid_export.h"
#include "export/memory_grid.h"
#include "tests/test_util.h"
#include "xlsx/grid_export_as_xlsx.h"

using namespace qs;

namespace {

// A small result with every kind of cell the writer makes, including text that would break XML.
std::string WriteFixture(const test::TempDir& dir) {
    // One column per field type exercised; in the default mode the expected reads show integers,
    // floats and decimals as numbers, and large integers, dates and booleans as text.
    MemoryDataset ds({{"ID", ftInteger},
                      {"CODE", ftLargeint},
                      {"AMOUNT", ftFloat},
                      {"PRICE", ftBCD},
                      {"NAME", ftString},
                      {"BORN", ftDate},
                      {"STAMP", ftTimeStamp},
                      {"ACTIVE", ftBoolean}});
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it reads back as text with
    // every digit; the name carries all five characters XML escapes.
    ds.AddRow({StoredValue::Int(1), StoredValue::Int(9007199254740993LL),
               StoredValue::Float(-1000.5), StoredValue::Decimal("12.50"),
               StoredValue::Text("A&B <c> \"q\" 'a'"), StoredValue::Date(2000, 1, 31),
               StoredValue::Stamp(2024, 1, 1, 0, 0, 0), StoredValue::Bool(true)});
    // The 9-byte string keeps its trailing NUL; the expected reads show each of the two control
    // bytes as a space, with the Thai text after them unchanged.
    ds.AddRow({StoredValue::Int(-2), StoredValue::Int(-5), StoredValue::Float(1e20),
               StoredValue::Float(3), StoredValue::Text(std::string("bell\x01nul\0", 9) + "สวัสดี"),
               StoredValue::Null(), StoredValue::Stamp(2024, 2, 29, 13, 5, 9),
               StoredValue::Bool(false)});
    // The lone 0xC3 byte is not valid UTF-8, and readers see U+FFFD in its place; this row's NULLs
    // come back as empty cells.
    ds.AddRow({StoredValue::Null(), StoredValue::Null(), StoredValue::Float(0.1),
               StoredValue::Null(), StoredValue::Text("bad \xC3 utf8"),
               StoredValue::Date(1999, 12, 31), StoredValue::Null(), StoredValue::Null()});
    MemoryGrid grid(&ds);
    const std::string path = dir.File("fixture.xlsx");
    SaveGridToExportFile(ExportClassOf<GridExportAsXlsx>(), grid, path, true);
    return path;
}

TEST(Readers, OpenpyxlReadsValuesAndCellKinds) {
    QS_NEEDS_LINUX_TOOLS();
    test::TempDir dir;
    const std::string path = WriteFixture(dir);
    // The script prints the sheet names, then each row as pairs of value and cell type.
    test::Run r =
        test::Shell(test::kPython + " " + test::ReaderScript("xlsx_cells.py") + " " + path);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string expected =
        R"({"sheets": ["Sheet1"]})"
        "\n"
        R"([["ID", "s"], ["CODE", "s"], ["AMOUNT", "s"], ["PRICE", "s"], ["NAME", "s"], ["BORN", "s"], ["STAMP", "s"], ["ACTIVE", "s"]])"
        "\n"
        R"([[1, "n"], ["9007199254740993", "s"], [-1000.5, "n"], [12.5, "n"], ["A&B <c> \"q\" 'a'", "s"], ["2000-01-31", "s"], ["2024-01-01", "s"], ["True", "s"]])"
        "\n"
        R"([[-2, "n"], ["-5", "s"], [1e+20, "n"], [3, "n"], ["bell nul สวัสดี", "s"], [null, "n"], ["2024-02-29 13:05:09", "s"], ["False", "s"]])"
        "\n"
        R"([[null, "n"], [null, "n"], [0.1, "n"], [null, "n"], ["bad � utf8", "s"], ["1999-12-31", "s"], [null, "n"], [null, "n"]])"
        "\n";
    EXPECT_EQ(r.output, expected);
}

TEST(Readers, LibreOfficeConvertsToTheSameValues) {
    QS_NEEDS_LINUX_TOOLS();
    test::TempDir dir;
    const std::string path = WriteFixture(dir);
    test::Run r = test::Shell(test::ReaderScript("libreoffice_csv.sh") + " " + path);
    ASSERT_EQ(r.status, 0) << r.output;
    // Quoted fields are text and bare ones numbers; the midnight stamp reads as a date alone, and
    // 1e20 comes back in LibreOffice's 1E+020 spelling.
    const std::string expected =
        "\"ID\",\"CODE\",\"AMOUNT\",\"PRICE\",\"NAME\",\"BORN\",\"STAMP\",\"ACTIVE\"\n"
        "1,\"9007199254740993\",-1000.5,12.5,\"A&B <c> \"\"q\"\" 'a'\",\"2000-01-31\","
        "\"2024-01-01\",\"True\"\n"
        "-2,\"-5\",1E+020,3,\"bell nul สวัสดี\",,\"2024-02-29 13:05:09\",\"False\"\n"
        ",,0.1,,\"bad \xEF\xBF\xBD utf8\",\"1999-12-31\",,\n";
    EXPECT_EQ(r.output, expected);
}

// Turns typed cells on in the constructor, so every instance of this class writes typed cells.
class TypedXlsx : public GridExportAsXlsx {
  public:
    TypedXlsx() { SetTypedCells(true); }
};

// Typed cells: numbers that sum, dates that filter, nothing rounded, NULL as no cell.
std::string WriteTyped(const test::TempDir& dir) {
    MemoryDataset ds({{"ID", ftInteger},
                      {"BIG", ftLargeint},
                      {"AMOUNT", ftFMTBcd},
                      {"BORN", ftDate},
                      {"AT", ftTime},
                      {"STAMP", ftTimeStamp},
                      {"ACTIVE", ftBoolean},
                      {"NOTE", ftString}});
    // 123456789012345 fits a double exactly and reads back as a number; the decimal 12.345 does
    // too.
    ds.AddRow({StoredValue::Int(1), StoredValue::Int(123456789012345),
               StoredValue::Decimal("12.345"), StoredValue::Date(2000, 1, 31),
               StoredValue::Stamp(1899, 12, 30, 10, 20, 30),
               StoredValue::Stamp(2024, 2, 29, 13, 5, 9), StoredValue::Bool(true),
               StoredValue::Text("x")});
    // 1234567890123456789 is beyond 2^53 and 0.10000000000000001 has more digits than a double
    // keeps, so both come back as text instead of rounded; a time on 1899-12-30 reads as a time of
    // day alone.
    ds.AddRow({StoredValue::Int(-2), StoredValue::Int(1234567890123456789),
               StoredValue::Decimal("0.10000000000000001"), StoredValue::Date(1900, 3, 1),
               StoredValue::Stamp(1899, 12, 30, 23, 59, 59),
               StoredValue::Stamp(1999, 12, 31, 0, 0, 0), StoredValue::Bool(false),
               StoredValue::Null()});
    MemoryGrid grid(&ds);
    const std::string path = dir.File("typed.xlsx");
    SaveGridToExportFile(ExportClassOf<TypedXlsx>(), grid, path, true);
    return path;
}

TEST(Readers, TypedCellsReadBackAsTheirTypes) {
    QS_NEEDS_LINUX_TOOLS();
    test::TempDir dir;
    const std::string path = WriteTyped(dir);
    test::Run r = test::RunReader("xlsx_sheets.py", {path});
    ASSERT_EQ(r.status, 0) << r.output;
    // Dates and times read with type d and booleans with type b; the NULL note reads as null with
    // type n, meaning no cell.
    EXPECT_EQ(
        r.output,
        R"({"sheets": ["Sheet1"]})"
        "\n"
        R"({"sheet": "Sheet1"})"
        "\n"
        R"([["ID", "s"], ["BIG", "s"], ["AMOUNT", "s"], ["BORN", "s"], ["AT", "s"], ["STAMP", "s"], ["ACTIVE", "s"], ["NOTE", "s"]])"
        "\n"
        R"([[1, "n"], [123456789012345, "n"], [12.345, "n"], ["2000-01-31T00:00:00", "d"], ["10:20:30", "d"], ["2024-02-29T13:05:09", "d"], [true, "b"], ["x", "s"]])"
        "\n"
        R"([[-2, "n"], ["1234567890123456789", "s"], ["0.10000000000000001", "s"], ["1900-03-01T00:00:00", "d"], ["23:59:59", "d"], ["1999-12-31T00:00:00", "d"], [false, "b"], [null, "n"]])"
        "\n");

    // LibreOffice agrees: numbers, dates and booleans come back unquoted, and the two values kept
    // as text come back quoted.
    test::Run lo = test::Shell(test::ReaderScript("libreoffice_csv.sh") + " " + path);
    ASSERT_EQ(lo.status, 0) << lo.output;
    EXPECT_EQ(lo.output,
              "\"ID\",\"BIG\",\"AMOUNT\",\"BORN\",\"AT\",\"STAMP\",\"ACTIVE\",\"NOTE\"\n"
              "1,123456789012345,12.345,2000-01-31,10:20:30,2024-02-29 13:05:09,TRUE,\"x\"\n"
              "-2,\"1234567890123456789\",\"0.10000000000000001\",1900-03-01,23:59:59,"
              "1999-12-31 00:00:00,FALSE,\n");
}

// Texts that readers used to change or refuse, and a used range that read-only readers trust.
std::string WriteTraps(const test::TempDir& dir, std::int64_t* truncated) {
    // The title has spaces at both ends, and the texts carry CR, LF, a tab and leading or trailing
    // spaces that must survive as written; the last text is past the 32767-character cell limit.
    MemoryDataset ds({{" ID ", ftInteger}, {"TEXT", ftString}});
    ds.AddRow({StoredValue::Int(1), StoredValue::Text("line\r\nbreak\rend")});
    ds.AddRow({StoredValue::Int(2), StoredValue::Text("  two leading")});
    ds.AddRow({StoredValue::Int(3), StoredValue::Text("trailing\t ")});
    ds.AddRow({StoredValue::Int(4), StoredValue::Text(std::string(40000, 'y'))});
    MemoryGrid grid(&ds);
    const std::string path = dir.File("traps.xlsx");
    GridExportAsXlsx writer;
    writer.SetGrid(&grid);
    // Used directly, not through SaveGridToExportFile, so that the truncation count can be read
    // afterwards.
    writer.ExportToFile(path, true);
    *truncated = writer.TruncatedCells();
    return path;
}

TEST(Readers, TextSurvivesAndReadOnlyReadersSeeEveryRow) {
    QS_NEEDS_LINUX_TOOLS();
    test::TempDir dir;
    std::int64_t truncated = 0;
    const std::string path = WriteTraps(dir, &truncated);
    // Only the 40000-character text is cut, to 32767 characters, as the expected rows show.
    EXPECT_EQ(truncated, 1);
    const std::string y32767 = std::string(32767, 'y');
    const std::string expected = R"({"sheets": ["Sheet1"]})"
                                 "\n"
                                 R"({"sheet": "Sheet1"})"
                                 "\n"
                                 R"([[" ID ", "s"], ["TEXT", "s"]])"
                                 "\n"
                                 R"([[1, "n"], ["line\r\nbreak\rend", "s"]])"
                                 "\n"
                                 R"([[2, "n"], ["  two leading", "s"]])"
                                 "\n"
                                 R"([[3, "n"], ["trailing\t ", "s"]])"
                                 "\n"
                                 R"([[4, "n"], [")" +
                                 y32767 + R"(", "s"]])" + "\n";
    // Both modes must see all four rows, and each text unchanged.
    for (const char* mode : {"--normal", "--read-only"}) {
        SCOPED_TRACE(mode);
        test::Run r = test::RunReader("xlsx_sheets.py", {path, mode});
        ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
        EXPECT_EQ(r.output, expected);
    }

    test::Run lo = test::Shell(test::ReaderScript("libreoffice_csv.sh") + " " + path);
    ASSERT_EQ(lo.status, 0) << lo.output;
    EXPECT_EQ(lo.output,
              "\" ID \",\"TEXT\"\n"
              "1,\"line\r\nbreak\rend\"\n"
              "2,\"  two leading\"\n"
              "3,\"trailing\t \"\n"
              "4,\"" +
                  y32767 + "\"\n");
}

// A result past one worksheet, size known and unknown: openpyxl's streaming mode reads every
// sheet whole, each starting with the titles.
TEST(Readers, FurtherSheetsReadWhole) {
    QS_NEEDS_LINUX_TOOLS();
    class SmallSheets : public GridExportAsXlsx {
      public:
        // Four rows per sheet, one title and three records, so seven records fill sheets of 3, 3
        // and 1 records: 4, 4 and 2 rows with their titles.
        SmallSheets() { SetSheetRowLimit(4); }
    };
    for (bool known : {true, false}) {
        SCOPED_TRACE(known ? "size known" : "size unknown");
        test::TempDir dir;
        MemoryDataset ds({{"ID", ftInteger}, {"NAME", ftString}});
        for (int i = 1; i <= 7; ++i)
            ds.AddRow({StoredValue::Int(i), StoredValue::Text("n" + std::to_string(i))});
        // With the count unknown the writer cannot tell ahead of time how many sheets it needs,
        // yet the workbook must come out the same.
        ds.count_known = known;
        MemoryGrid grid(&ds);
        const std::string path = dir.File("sheets.xlsx");
        SaveGridToExportFile(ExportClassOf<SmallSheets>(), grid, path, true);
        test::Run r = test::RunReader("xlsx_sheets.py", {path, "--read-only", "--summary"});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(
            r.output,
            R"({"sheets": ["Sheet1", "Sheet2", "Sheet3"]})"
            "\n"
            R"({"sheet": "Sheet1", "rows": 4, "first": [["ID", "s"], ["NAME", "s"]], "last": [[3, "n"], ["n3", "s"]]})"
            "\n"
            R"({"sheet": "Sheet2", "rows": 4, "first": [["ID", "s"], ["NAME", "s"]], "last": [[6, "n"], ["n6", "s"]]})"
            "\n"
            R"({"sheet": "Sheet3", "rows": 2, "first": [["ID", "s"], ["NAME", "s"]], "last": [[7, "n"], ["n7", "s"]]})"
            "\n");
    }
}

// At full size: the first record past a worksheet's last row opens Sheet2.
TEST(Readers, FullSizeResultContinuesOnSheet2) {
    QS_NEEDS_LINUX_TOOLS();
    test::TempDir dir;
    // IDs run from 1 to kMaxSheetRows, made by the callback for each row instead of stored.
    MemoryDataset ds({{"ID", ftInteger}}, kMaxSheetRows,
                     [](std::int64_t i, int, std::string&) { return FieldValue::MakeInt(i + 1); });
    ds.count_known = false;  // as the streaming exporter reads
    MemoryGrid grid(&ds);
    const std::string path = dir.File("full.xlsx");
    GridExportAsXlsx writer;
    writer.SetGrid(&grid);
    writer.ExportToFile(path, true);
    // Sheet1 holds the title and 1048575 records, filling its 1048576 rows; the last record,
    // 1048576, opens Sheet2 under its own title, making two rows there.
    EXPECT_EQ(writer.SheetCount(), 2);
    test::Run r = test::RunReader("xlsx_sheets.py", {path, "--read-only", "--summary"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(
        r.output,
        R"({"sheets": ["Sheet1", "Sheet2"]})"
        "\n"
        R"({"sheet": "Sheet1", "rows": 1048576, "first": [["ID", "s"]], "last": [[1048575, "n"]]})"
        "\n"
        R"({"sheet": "Sheet2", "rows": 2, "first": [["ID", "s"]], "last": [[1048576, "n"]]})"
        "\n");
}

}  // namespace
