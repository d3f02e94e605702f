// SPDX-License-Identifier: Apache-2.0
// Workbooks of several results: sheet names and their rules, the sheets a long result continues
// on, frozen title rows and filters, and a workbook streamed into a stream that cannot seek.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/memory_grid.h"
#include "tests/test_util.h"
#include "tests/xlsx/forward_only_stream.h"
#include "xlsx/grid_export_as_xlsx.h"
#include "xlsx/sheet_names.h"

using namespace qs;

namespace {

TEST(SheetNames, Rules) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"Sales", true},
        {"Sales 2024-01", true},
        {std::string(31, 'x'), true},
        {std::string(32, 'x'), false},
        // 31 characters of two bytes each: characters count, not bytes.
        {[] {
             std::string s;
             for (int i = 0; i < 31; ++i) s += "\xC3\xA9";
             return s;
         }(),
         true},
        {"", false},
        {"a[b", false},
        {"a]b", false},
        {"a:b", false},
        {"a*b", false},
        {"a?b", false},
        {"a/b", false},
        {"a\\b", false},
        {"'quoted", false},
        {"quoted'", false},
        {"it's", true},
        {"tab\there", false},
        // workbook.xml holds the name as it is: only characters XML allows, as UTF-8.
        {"a\xEF\xBF\xBE"
         "b",
         false},  // U+FFFE
        {"a\xEF\xBF\xBF"
         "b",
         false},  // U+FFFF
        {"a\xEF\xBF\xBD"
         "b",
         true},                       // U+FFFD
        {"a\xF0\x9F\x98\x80", true},  // U+1F600, two UTF-16 units
        {"a\xED\xA0\x80", false},     // a surrogate
        {"a\xC0\xAF", false},         // overlong
        {"a\x80", false},
        {"a\xE2\x82", false},  // cut short
        {"History", false},
        {"HISTORY", false},
        {"History 1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(SheetNameProblem(c.name).empty(), c.valid) << c.name;
}

TEST(SheetNames, ContinuationsFitAndCompareWithoutCase) {
    EXPECT_EQ(ContinuationSheetName("Sales", 2), "Sales (2)");
    EXPECT_EQ(ContinuationSheetName("Sales", 12), "Sales (12)");
    const std::string full(31, 'x');
    EXPECT_EQ(ContinuationSheetName(full, 2), std::string(27, 'x') + " (2)");
    EXPECT_EQ(ContinuationSheetName(full, 10), std::string(26, 'x') + " (10)");
    // Cut at a character, never inside one.
    std::string accents;
    for (int i = 0; i < 31; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(ContinuationSheetName(accents, 2), accents.substr(0, 54) + " (2)");
    EXPECT_TRUE(SheetNameProblem(ContinuationSheetName(accents, 2)).empty());
    EXPECT_TRUE(SameSheetName("Sales", "sALES"));
    EXPECT_FALSE(SameSheetName("Sales", "Sales (2)"));
}

// Writes each dataset in turn into one workbook with the names given.
class ThreeResults {
  public:
    ThreeResults() {
        sales_.count_known = false;
        for (int i = 1; i <= 5; ++i)
            sales_.AddRow({StoredValue::Int(i), StoredValue::Text("s" + std::to_string(i))});
        staff_.AddRow({StoredValue::Text("Ann")});
        total_.AddRow({StoredValue::Int(42)});
    }
    // Sheets of three rows (title and two records), so that the five sales rows need three.
    void Write(GridExportAsXlsx& writer, const std::vector<std::string>& names) {
        writer.SetSheetRowLimit(3);
        MemoryDataset* sets[] = {&sales_, &staff_, &total_};
        for (int i = 0; i < 3; ++i) {
            MemoryGrid grid(sets[i]);
            writer.SetGrid(&grid);
            writer.SetSheetName(names[static_cast<std::size_t>(i)]);
            writer.AppendResult();
        }
        writer.EndWorkbook();
    }

  private:
    MemoryDataset sales_{{{"ID", ftInteger}, {"NAME", ftString}}};
    MemoryDataset staff_{{{"WHO", ftString}}};
    MemoryDataset total_{{{"TOTAL", ftInteger}}};
};

TEST(Workbook, NamedResultsContinueFrozenAndFiltered) {
    QS_NEEDS_LINUX_TOOLS();
    test::TempDir dir;
    const std::string path = dir.File("report.xlsx");
    GridExportAsXlsx writer;
    writer.SetSheetLook({true, true});
    writer.BeginWorkbook(path);
    ThreeResults().Write(writer, {"Sales", "Bob's staff", ""});

    test::Run r = test::RunReader("xlsx_layout.py", {path});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              R"j({"sheet": "Sales", "freeze": "A2", "filter": "A1:B3", "rows": 3})j"
              "\n"
              R"j({"sheet": "Sales (2)", "freeze": "A2", "filter": "A1:B3", "rows": 3})j"
              "\n"
              R"j({"sheet": "Sales (3)", "freeze": "A2", "filter": "A1:B2", "rows": 2})j"
              "\n"
              R"j({"sheet": "Bob's staff", "freeze": "A2", "filter": "A1:A2", "rows": 2})j"
              "\n"
              R"j({"sheet": "Sheet5", "freeze": "A2", "filter": "A1:A2", "rows": 2})j"
              "\n");
    // Each filter's range is also the sheet's hidden filter name, which some readers go by.
    const std::string workbook =
        test::EntryText(test::ReadZip(test::ReadFile(path)), "xl/workbook.xml");
    EXPECT_NE(workbook.find("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"3\" "
                            "hidden=\"1\">'Bob''s staff'!$A$1:$A$2</definedName>"),
              std::string::npos)
        << workbook;
    ASSERT_EQ(writer.Sheets().size(), 5u);
    EXPECT_EQ(writer.Sheets()[2].records, 1);

    // LibreOffice reads every sheet.
    const test::Run lo = test::Shell(
        "sh " + test::Quote(std::string(QS_SOURCE_DIR) + "/tests/readers/libreoffice_csv.sh") +
        " " + test::Quote(path) + " 4");
    EXPECT_EQ(lo.status, 0) << lo.output;
}

TEST(Workbook, PlainSheetsHaveNoPaneOrFilter) {
    QS_NEEDS_LINUX_TOOLS();
    test::TempDir dir;
    const std::string path = dir.File("plain.xlsx");
    GridExportAsXlsx writer;
    writer.BeginWorkbook(path);
    ThreeResults().Write(writer, {"", "", ""});
    test::Run r = test::RunReader("xlsx_layout.py", {path});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("\"freeze\": \"A2\""), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\"filter\": \"A"), std::string::npos) << r.output;
    const std::string workbook =
        test::EntryText(test::ReadZip(test::ReadFile(path)), "xl/workbook.xml");
    EXPECT_EQ(workbook.find("definedName"), std::string::npos);
}

// A name already taken fails the workbook and leaves the target as it was.
TEST(Workbook, SameNameTwiceFailsAndKeepsTheTarget) {
    test::TempDir dir;
    const std::string path = dir.File("report.xlsx");
    test::WriteFile(path, "old");
    GridExportAsXlsx writer;
    writer.BeginWorkbook(path);
    try {
        ThreeResults().Write(writer, {"Sales (2)", "sales (2) (3)", "x"});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\"sales (2) (3)\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadFile(path), "old");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"report.xlsx"});
    EXPECT_THROW(writer.SetSheetName("a/b"), Error);
}

TEST(Workbook, StreamsWithoutSeeking) {
    QS_NEEDS_LINUX_TOOLS();
    test::ForwardOnlyStream sink;
    GridExportAsXlsx writer;
    writer.SetSheetLook({true, true});
    writer.BeginWorkbookStream(sink);
    ThreeResults().Write(writer, {"Sales", "Staff", "Total"});

    test::TempDir dir;
    const std::string path = dir.File("piped.xlsx");
    test::WriteFile(path, sink.bytes);
    // zipfile checks every CRC and size against the data descriptors' values.
    const test::Run zip =
        test::Capture(test::kPython +
                      " -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                      "print(z.testzip(), all(i.flag_bits & 8 for i in z.infolist()))' " +
                      test::Quote(path));
    EXPECT_EQ(zip.output, "None True\n");
    test::Run r = test::RunReader("xlsx_sheets.py", {path, "--read-only", "--summary"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
              R"j({"sheets": ["Sales", "Sales (2)", "Sales (3)", "Staff", "Total"]})j");
}

// A workbook abandoned half way leaves no central directory behind in the stream: a reader
// sees a broken archive, never a short complete-looking one.
TEST(Workbook, AbandonedStreamIsNoArchive) {
    test::ForwardOnlyStream sink;
    {
        GridExportAsXlsx writer;
        writer.BeginWorkbookStream(sink);
        MemoryDataset ds({{"ID", ftInteger}});
        ds.AddRow({StoredValue::Int(1)});
        MemoryGrid grid(&ds);
        writer.SetGrid(&grid);
        writer.AppendResult();
    }  // destroyed before EndWorkbook
    EXPECT_FALSE(sink.bytes.empty());
    EXPECT_EQ(sink.bytes.find("PK\x05\x06"), std::string::npos);
}

}  // namespace
