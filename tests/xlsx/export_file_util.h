// SPDX-License-Identifier: Apache-2.0
// What the tests of whole exports to files share: saving a grid, looking at the folder and at the
// workbook that was written.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "export/grid_export.h"
#include "export/memory_grid.h"
#include "tests/test_util.h"
#include "xlsx/grid_export_as_xlsx.h"

namespace qs::test::exports {

inline std::vector<std::string> Names(const std::vector<test::ZipEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

inline std::vector<std::string> FolderListing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(U8Path(folder)))
        names.push_back(PathText(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

inline void Save(Grid& grid, const std::string& path) {
    SaveGridToExportFile(ExportClassOf<GridExportAsXlsx>(), grid, path, true);
}

inline std::string SaveOneRecord(const std::string& path) {
    MemoryDataset ds({{"ID", ftInteger}});
    ds.AddRow({StoredValue::Int(42)});
    MemoryGrid grid(&ds);
    Save(grid, path);
    return "saved";
}

// The message of the Error that f throws, or "<no error>".
template <class F>
std::string ErrorText(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

inline bool IsWorkbook(const std::string& path) {
    const std::string bytes = test::ReadFile(path);
    return test::EntryText(test::ReadZip(bytes), "xl/worksheets/sheet1.xml").find("<v>42</v>") !=
           std::string::npos;
}

inline const std::string kOld = "an older workbook";

}  // namespace qs::test::exports
