// SPDX-License-Identifier: Apache-2.0
// Whole exports to files and streams: the package layout, and that a failed export never
// damages its target.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/grid_export.h"
#include "export/memory_grid.h"
#include "export/safe_file.h"
#include "export/stream.h"
#include "tests/test_util.h"
#include "tests/xlsx/export_file_util.h"
#include "xlsx/grid_export_as_xlsx.h"
#include "xlsx/zip_provider.h"

using namespace qs;
using namespace qs::test::exports;

namespace {

// Both an empty and a three-row dataset give the same nine entries in the same order, each
// compressed with ZIP method 8 (deflate).
TEST(ExportFile, NineDeflatedEntriesInPackageOrder) {
    test::TempDir dir;
    for (int records : {0, 3}) {
        MemoryDataset ds({{"ID", ftInteger}});
        for (int i = 0; i < records; ++i) ds.AddRow({StoredValue::Int(i)});
        MemoryGrid grid(&ds);
        Save(grid, dir.File("out.xlsx"));
        auto entries = test::ReadZip(test::ReadFile(dir.File("out.xlsx")));
        EXPECT_EQ(Names(entries), test::kOneSheetPackageOrder);
        for (const auto& e : entries) EXPECT_EQ(e.method, 8) << e.name;
    }
    // Only the workbook remains: no temporary file is left in the folder.
    EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"out.xlsx"});
}

// Every way an export can fail leaves an existing target byte for byte as it was and no
// temporary file behind.
TEST(ExportFile, FailureLeavesTheTargetUntouched) {
    // name labels the trace, run performs the export to the given path, and message is the Error
    // text it must produce.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> run;
        std::string message;
    };
    // Builds a one-row dataset, open or closed, that the case's grid reads.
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
             // RegisterZipProviderClass returns the class it replaces; the old one is restored on
             // both the throwing and the normal path so later tests still have a provider.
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.File("keep.xlsx");
        // The length of 23 keeps the embedded NUL; the bytes start with the ZIP local header
        // signature, like a real workbook.
        const std::string old = std::string("PK\x03\x04\0 an older workbook", 23);
        test::WriteFile(path, old);
        EXPECT_EQ(ErrorText([&] { c.run(path); }), c.message);
        // The old content must survive byte for byte.
        EXPECT_EQ(test::ReadFile(path), old);
        EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"keep.xlsx"});
    }
}

TEST(ExportFile, SheetLimits) {
    // The last row a sheet holds is still written.
    {
        // Data rows i = 0 to kMaxSheetRows - 2 follow the header row, so the last value, 1048574,
        // lands in row 1048576, the sheet's last row.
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
        // One more than a worksheet holds: 16385 columns.
        std::vector<MemoryDataset::FieldDef> defs(kMaxSheetColumns + 1, {"C", ftInteger});
        MemoryDataset ds(defs);
        MemoryGrid grid(&ds);
        // The stream holds "prefix" with its position at the end; a refused export must not add or
        // change a byte.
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

TEST(ExportStream, AppendsAtThePositionOrNothingOnFailure) {
    MemoryDataset ds({{"ID", ftInteger}});
    ds.AddRow({StoredValue::Int(1)});
    MemoryGrid grid(&ds);
    MemoryStream out("HEAD");
    // Positioned after "HEAD", so the workbook is appended there.
    out.Seek(4);
    WriteGridToExportStream(ExportClassOf<GridExportAsXlsx>(), grid, out, true);
    EXPECT_EQ(out.View().substr(0, 4), "HEAD");
    // The position is left at the end of what was written.
    EXPECT_EQ(out.Position(), out.Size());
    EXPECT_EQ(Names(test::ReadZip(std::string(out.View().substr(4)))), test::kOneSheetPackageOrder);

    MemoryStream failed("HEAD");
    failed.Seek(4);
    // A closed dataset makes the second export fail; its stream must still hold only "HEAD".
    ds.SetActive(false);
    EXPECT_THROW(WriteGridToExportStream(ExportClassOf<GridExportAsXlsx>(), grid, failed, true),
                 Error);
    EXPECT_EQ(failed.View(), "HEAD");
}

}  // namespace
