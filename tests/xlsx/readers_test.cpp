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
    MemoryDataset ds({{"ID", ftInteger},
                      {"CODE", ftLargeint},
                      {"AMOUNT", ftFloat},
                      {"PRICE", ftBCD},
                      {"NAME", ftString},
                      {"BORN", ftDate},
                      {"STAMP", ftTimeStamp},
                      {"ACTIVE", ftBoolean}});
    ds.AddRow({StoredValue::Int(1), StoredValue::Int(9007199254740993LL),
               StoredValue::Float(-1000.5), StoredValue::Decimal("12.50"),
               StoredValue::Text("A&B <c> \"q\" 'a'"), StoredValue::Date(2000, 1, 31),
               StoredValue::Stamp(2024, 1, 1, 0, 0, 0), StoredValue::Bool(true)});
    ds.AddRow({StoredValue::Int(-2), StoredValue::Int(-5), StoredValue::Float(1e20),
               StoredValue::Float(3), StoredValue::Text(std::string("bell\x01nul\0", 9) + "สวัสดี"),
               StoredValue::Null(), StoredValue::Stamp(2024, 2, 29, 13, 5, 9),
               StoredValue::Bool(false)});
    ds.AddRow({StoredValue::Null(), StoredValue::Null(), StoredValue::Float(0.1),
               StoredValue::Null(), StoredValue::Text("bad \xC3 utf8"),
               StoredValue::Date(1999, 12, 31), StoredValue::Null(), StoredValue::Null()});
    MemoryGrid grid(&ds);
    const std::string path = dir.File("fixture.xlsx");
    SaveGridToExportFile(ExportClassOf<GridExportAsXlsx>(), grid, path, true);
    return path;
}

TEST(Readers, OpenpyxlReadsValuesAndCellKinds) {
    test::TempDir dir;
    const std::string path = WriteFixture(dir);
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
    test::TempDir dir;
    const std::string path = WriteFixture(dir);
    test::Run r = test::Shell(test::ReaderScript("libreoffice_csv.sh") + " " + path);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string expected =
        "\"ID\",\"CODE\",\"AMOUNT\",\"PRICE\",\"NAME\",\"BORN\",\"STAMP\",\"ACTIVE\"\n"
        "1,\"9007199254740993\",-1000.5,12.5,\"A&B <c> \"\"q\"\" 'a'\",\"2000-01-31\","
        "\"2024-01-01\",\"True\"\n"
        "-2,\"-5\",1E+020,3,\"bell nul สวัสดี\",,\"2024-02-29 13:05:09\",\"False\"\n"
        ",,0.1,,\"bad \xEF\xBF\xBD utf8\",\"1999-12-31\",,\n";
    EXPECT_EQ(r.output, expected);
}

}  // namespace
