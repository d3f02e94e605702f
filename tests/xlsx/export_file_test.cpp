// Whole exports to files and streams: the package layout, and that a failed export never
// damages its target.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/grid_export.h"
#include "export/memory_grid.h"
#include "tests/test_util.h"
#include "xlsx/grid_export_as_xlsx.h"
#include "xlsx/zip_provider.h"

using namespace qs;

namespace {

const std::vector<std::string> kPackageOrder = {"xl/theme/theme1.xml",
                                                "_rels/.rels",
                                                "docProps/app.xml",
                                                "docProps/core.xml",
                                                "xl/_rels/workbook.xml.rels",
                                                "xl/workbook.xml",
                                                "[Content_Types].xml",
                                                "xl/worksheets/sheet1.xml",
                                                "xl/styles.xml"};

std::vector<std::string> Names(const std::vector<test::ZipEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

std::vector<std::string> FolderListing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void Save(Grid& grid, const std::string& path) {
    SaveGridToExportFile(ExportClassOf<GridExportAsXlsx>(), grid, path, true);
}

TEST(ExportFile, NineDeflatedEntriesInPackageOrder) {
    test::TempDir dir;
    for (int records : {0, 3}) {
        MemoryDataset ds({{"ID", ftInteger}});
        for (int i = 0; i < records; ++i) ds.AddRow({StoredValue::Int(i)});
        MemoryGrid grid(&ds);
        Save(grid, dir.File("out.xlsx"));
        auto entries = test::ReadZip(test::ReadFile(dir.File("out.xlsx")));
        EXPECT_EQ(Names(entries), kPackageOrder);
        for (const auto& e : entries) EXPECT_EQ(e.method, 8) << e.name;
    }
    EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"out.xlsx"});
}

TEST(ExportFile, ReplacesAnExistingFileAndKeepsItsPermissions) {
    test::TempDir dir;
    const std::string path = dir.File("out.xlsx");
    test::WriteFile(path, "old content");
    ::chmod(path.c_str(), 0640);
    MemoryDataset ds({{"ID", ftInteger}});
    ds.AddRow({StoredValue::Int(7)});
    MemoryGrid grid(&ds);
    Save(grid, path);
    EXPECT_EQ(test::ReadZip(test::ReadFile(path)).size(), 9u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Every way an export can fail leaves an existing target byte for byte as it was and no
// temporary file behind.
TEST(ExportFile, FailureLeavesTheTargetUntouched) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> run;
        std::string message;
    };
    auto one_record = [](bool active) {
        auto ds = std::make_shared<MemoryDataset>(
            std::vector<MemoryDataset::FieldDef>{{"ID", ftInteger}});
        ds->AddRow({StoredValue::Int(1)});
        ds->SetActive(active);
        return ds;
    };
    const std::vector<Case> cases = {
        {"closed dataset",
         [&](const std::string& path) {
             auto ds = one_record(false);
             MemoryGrid grid(ds.get());
             Save(grid, path);
         },
         "Cannot perform this operation on a closed dataset"},
        {"no provider registered",
         [&](const std::string& path) {
             auto ds = one_record(true);
             MemoryGrid grid(ds.get());
             const CustomZipProviderClass* saved = RegisterZipProviderClass(nullptr);
             try {
                 Save(grid, path);
             } catch (...) {
                 RegisterZipProviderClass(saved);
                 throw;
             }
             RegisterZipProviderClass(saved);
         },
         "ZipProviderClass is not assigned"},
        {"one record past the last sheet row",
         [](const std::string& path) {
             MemoryDataset big(
                 {{"ID", ftInteger}}, kMaxSheetRows,
                 [](std::int64_t i, int, std::string&) { return FieldValue::MakeInt(i); });
             MemoryGrid grid(&big);
             Save(grid, path);
         },
         "The result has more records than a worksheet holds: at most 1048576 rows, the title "
         "row included."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.File("keep.xlsx");
        const std::string old = std::string("PK\x03\x04\0 an older workbook", 23);
        test::WriteFile(path, old);
        try {
            c.run(path);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(test::ReadFile(path), old);
        EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"keep.xlsx"});
    }
}

TEST(ExportFile, SheetLimits) {
    // The last row a sheet holds is still written.
    {
        MemoryDataset ds({{"ID", ftInteger}}, kMaxSheetRows - 1,
                         [](std::int64_t i, int, std::string&) { return FieldValue::MakeInt(i); });
        MemoryGrid grid(&ds);
        MemoryStream out;
        WriteGridToExportStream(ExportClassOf<GridExportAsXlsx>(), grid, out, true);
        const std::string sheet =
            test::EntryText(test::ReadZip(std::string(out.View())), "xl/worksheets/sheet1.xml");
        EXPECT_NE(sheet.find("<row r=\"1048576\" spans=\"1:1\" x14ac:dyDescent=\"0.25\">"
                             "<c r=\"A1048576\" s=\"2\"><v>1048574</v></c></row></sheetData>"),
                  std::string::npos);
    }
    // One column too many fails before anything is written.
    {
        std::vector<MemoryDataset::FieldDef> defs(kMaxSheetColumns + 1, {"C", ftInteger});
        MemoryDataset ds(defs);
        MemoryGrid grid(&ds);
        MemoryStream out("prefix");
        out.Seek(6);
        try {
            WriteGridToExportStream(ExportClassOf<GridExportAsXlsx>(), grid, out, true);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The result has 16385 columns; a worksheet holds at most 16384 columns.");
        }
        EXPECT_EQ(out.View(), "prefix");
    }
}

TEST(ExportFile, UnwritableFolderNamesTheTarget) {
    if (::geteuid() == 0) {
        // root writes anywhere; a path under a regular file can never be created.
        test::TempDir dir;
        test::WriteFile(dir.File("plain"), "x");
        MemoryDataset ds({{"ID", ftInteger}});
        MemoryGrid grid(&ds);
        const std::string target = dir.File("plain") + "/out.xlsx";
        try {
            Save(grid, target);
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot create file \"" + target + "\". Not a directory");
        }
        return;
    }
    test::TempDir dir;
    ::chmod(dir.Path().c_str(), 0500);
    MemoryDataset ds({{"ID", ftInteger}});
    MemoryGrid grid(&ds);
    const std::string target = dir.File("out.xlsx");
    try {
        Save(grid, target);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + target + "\". Permission denied");
    }
}

TEST(ExportStream, AppendsAtThePositionOrNothingOnFailure) {
    MemoryDataset ds({{"ID", ftInteger}});
    ds.AddRow({StoredValue::Int(1)});
    MemoryGrid grid(&ds);
    MemoryStream out("HEAD");
    out.Seek(4);
    WriteGridToExportStream(ExportClassOf<GridExportAsXlsx>(), grid, out, true);
    EXPECT_EQ(out.View().substr(0, 4), "HEAD");
    EXPECT_EQ(out.Position(), out.Size());
    EXPECT_EQ(Names(test::ReadZip(std::string(out.View().substr(4)))), kPackageOrder);

    MemoryStream failed("HEAD");
    failed.Seek(4);
    ds.SetActive(false);
    EXPECT_THROW(WriteGridToExportStream(ExportClassOf<GridExportAsXlsx>(), grid, failed, true),
                 Error);
    EXPECT_EQ(failed.View(), "HEAD");
}

}  // namespace
