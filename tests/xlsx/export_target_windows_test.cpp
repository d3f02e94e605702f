// SPDX-License-Identifier: Apache-2.0
// Whole exports to files on Windows: any file name, attributes, read-only files, long paths,
// files that other programs hold open, and the temporary file beside the target.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/grid_export.h"
#include "export/memory_grid.h"
#include "export/os/file.h"
#include "export/os/wide_path.h"
#include "export/safe_file.h"
#include "export/stream.h"
#include "export/types.h"
#include "tests/test_util.h"
#include "tests/xlsx/export_file_util.h"
#include "xlsx/grid_export_as_xlsx.h"

using namespace qs;
using namespace qs::test::exports;

namespace {

std::wstring W(const std::string& utf8) {
    return test::U8Path(utf8).wstring();
}

DWORD AttributesOf(const std::string& path) {
    return ::GetFileAttributesW(W(path).c_str());
}

std::string ErrorOf(const std::string& target) {
    try {
        SaveOneRecord(target);
    } catch (const Error& e) {
        return e.what();
    }
    return "saved";
}

TEST(ExportTargetWindows, NamesInAnyScript) {
    test::TempDir dir;
    for (const std::string name : {"รายงาน ยอดขาย.xlsx", "report 😀.xlsx", "Ünïcödé €.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string target = dir.File(name);
        SaveOneRecord(target);  // new
        EXPECT_TRUE(IsWorkbook(target));
        test::WriteFile(target, kOld);
        SaveOneRecord(target);  // replacing
        EXPECT_TRUE(IsWorkbook(target));
    }
    EXPECT_EQ(FolderListing(dir.Path()),
              (std::vector<std::string>{"report 😀.xlsx", "Ünïcödé €.xlsx", "รายงาน ยอดขาย.xlsx"}));
}

TEST(ExportTargetWindows, ReplacedFileKeepsItsAttributes) {
    test::TempDir dir;
    const std::string target = dir.File("hidden.xlsx");
    test::WriteFile(target, kOld);
    ASSERT_TRUE(
        ::SetFileAttributesW(W(target).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    SaveOneRecord(target);
    EXPECT_TRUE(IsWorkbook(target));
    EXPECT_TRUE(AttributesOf(target) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"hidden.xlsx"});
}

// A file with several names stays one file: each name sees the new workbook.
TEST(ExportTargetWindows, HardLinkedFileKeepsItsLinks) {
    test::TempDir dir;
    const std::string first = dir.File("first.xlsx");
    const std::string second = dir.File("second.xlsx");
    test::WriteFile(first, kOld);
    ASSERT_TRUE(::CreateHardLinkW(W(second).c_str(), W(first).c_str(), nullptr));
    SaveOneRecord(second);
    EXPECT_TRUE(IsWorkbook(first));
    EXPECT_TRUE(IsWorkbook(second));
    const HANDLE h = ::CreateFileW(W(first).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(::GetFileInformationByHandle(h, &info));
    ::CloseHandle(h);
    EXPECT_EQ(info.nNumberOfLinks, 2u);
    EXPECT_EQ(FolderListing(dir.Path()), (std::vector<std::string>{"first.xlsx", "second.xlsx"}));
}

// Refusals name the target, keep its content and leave no temporary file behind.
TEST(ExportTargetWindows, RefusedTargetsStayAsTheyWere) {
    test::TempDir dir;
    const std::string read_only = dir.File("read-only.xlsx");
    test::WriteFile(read_only, kOld);
    ASSERT_TRUE(::SetFileAttributesW(W(read_only).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ErrorOf(read_only),
              "Cannot create file \"" + read_only + "\". The file is read-only");
    EXPECT_EQ(test::ReadFile(read_only), kOld);
    EXPECT_TRUE(AttributesOf(read_only) & FILE_ATTRIBUTE_READONLY);

    const std::string folder = dir.File("folder.xlsx");
    std::filesystem::create_directory(test::U8Path(folder));
    EXPECT_EQ(ErrorOf(folder), "Cannot create file \"" + folder + "\". It is a folder");
    EXPECT_EQ(ErrorOf(""), "Cannot create file \"\". No file name was given.");

    EXPECT_EQ(FolderListing(dir.Path()),
              (std::vector<std::string>{"folder.xlsx", "read-only.xlsx"}));
    ::SetFileAttributesW(W(read_only).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program holds the target open: Windows replaces no open file, so the export is refused
// (before it starts when the holder lets nobody write), says why and changes nothing; once the
// file is closed, the export goes through.
TEST(ExportTargetWindows, TargetOpenInAnotherProgram) {
    struct Case {
        const char* name;
        DWORD share;
        std::string reason;
    };
    const std::string in_use = "The file is open in another program";
    const std::string may_be_open =
        os::Reason(ERROR_ACCESS_DENIED) + "; the file may be open in another program";
    const Case cases[] = {
        {"shared for reading only", FILE_SHARE_READ, in_use},
        {"shared for reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, may_be_open},
        {"shared for everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         may_be_open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string target = dir.File("open.xlsx");
        test::WriteFile(target, kOld);
        const HANDLE held = ::CreateFileW(W(target).c_str(), GENERIC_READ, c.share, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(ErrorOf(target), "Cannot create file \"" + target + "\". " + c.reason);
        ::CloseHandle(held);
        EXPECT_EQ(test::ReadFile(target), kOld);
        EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"open.xlsx"});
        EXPECT_EQ(ErrorOf(target), "saved");
        EXPECT_TRUE(IsWorkbook(target));
    }
}

// What a folder holds, read through the system: the long paths below are out of the standard
// library's reach here.
std::vector<std::string> ListFolder(const std::wstring& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(os::Utf8(name));
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return names;
}

std::string ReadWhole(const std::wstring& path) {
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the long path");
    std::string bytes;
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
    ::CloseHandle(h);
    return bytes;
}

// Past the old limit of 260 characters, given with either separator.
TEST(ExportTargetWindows, LongPaths) {
    test::TempDir dir;
    std::string folder = dir.Path();
    std::wstring prefixed = L"\\\\?\\" + W(folder);
    for (char c = 'a'; folder.size() < 300; ++c) {
        folder += "\\" + std::string(40, c);
        prefixed += L"\\" + std::wstring(40, static_cast<wchar_t>(c));
        ASSERT_TRUE(::CreateDirectoryW(prefixed.c_str(), nullptr));
    }
    for (const std::string separator : {"\\", "/"}) {
        SCOPED_TRACE(separator);
        const std::string target = folder + separator + "long.xlsx";
        ASSERT_GT(target.size(), 300u);
        SaveOneRecord(target);
        SaveOneRecord(target);  // replacing
        const std::string bytes = ReadWhole(prefixed + L"\\long.xlsx");
        EXPECT_NE(
            test::EntryText(test::ReadZip(bytes), "xl/worksheets/sheet1.xml").find("<v>42</v>"),
            std::string::npos);
        EXPECT_EQ(ListFolder(prefixed), std::vector<std::string>{"long.xlsx"});
    }
    ::DeleteFileW((prefixed + L"\\long.xlsx").c_str());
    while (prefixed.size() > 4 + W(dir.Path()).size()) {  // TempDir's clean-up stops at 260
        ::RemoveDirectoryW(prefixed.c_str());
        prefixed.resize(prefixed.find_last_of(L'\\'));
    }
}

// The temporary file lands beside the target, whichever separator the path uses, and a live
// export's temporary file is locked against the clean-up of the next one.
TEST(ExportTargetWindows, TemporaryFileBesideTheTargetAndLockedWhileInUse) {
    for (const std::string separator : {"\\", "/"}) {
        SCOPED_TRACE(separator);
        test::TempDir dir;
        std::filesystem::create_directory(test::U8Path(dir.File("sub")));
        test::WriteFile(dir.File("sub/.qs-0000dead.tmp"), "left by a killed export");
        const std::string target = dir.Path() + separator + "sub" + separator + "book.xlsx";
        SafeFile first(target);
        const std::string piece(1 << 20, 'p');
        first.stream().Write(piece.data(), piece.size());
        std::vector<std::string> names = FolderListing(dir.File("sub"));
        ASSERT_EQ(names.size(), 1u);  // the stale one is gone, the live one is there
        EXPECT_EQ(names[0].rfind(SafeFile::kTempPrefix, 0), 0u);
        EXPECT_EQ(FolderListing(dir.Path()), std::vector<std::string>{"sub"});

        SaveOneRecord(dir.File("sub/other.xlsx"));  // cleans up, but not a locked file
        EXPECT_EQ(FolderListing(dir.File("sub")).size(), 2u);
        first.Commit();
        EXPECT_EQ(test::ReadFile(dir.File("sub/book.xlsx")).size(), piece.size());
        EXPECT_EQ(FolderListing(dir.File("sub")),
                  (std::vector<std::string>{"book.xlsx", "other.xlsx"}));
    }
}

// Offsets are 64-bit: a file stream writes and reads back past 4 GiB.
TEST(ExportTargetWindows, FileStreamPastFourGiB) {
    test::TempDir dir;
    const std::string path = dir.File("big.bin");
    const std::uint64_t beyond = (std::uint64_t{5} << 30) + 3;
    {
        FileStream file(path, FileStream::Mode::Create);
        file.Seek(beyond);
        file.Write("end", 3);
        file.Close();
    }
    FileStream file(path, FileStream::Mode::Open);
    EXPECT_EQ(file.Size(), beyond + 3);
    file.Seek(beyond);
    char back[3] = {};
    EXPECT_EQ(file.Read(back, 3), 3u);
    EXPECT_EQ(std::string(back, 3), "end");
}

}  // namespace
