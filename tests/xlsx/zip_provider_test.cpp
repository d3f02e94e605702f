// SPDX-License-Identifier: Apache-2.0
#include "xlsx/zip_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>

#include "export/os/file.h"
#include "export/types.h"
#include "tests/xlsx/zip_test_util.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

using test::Contents;
using test::ReadContentsWithPython;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Wraps the text in a MemoryStream and hands it to AddFile as one whole part named name.
void AddText(CustomZipProvider& p, const std::string& name, const std::string& text) {
    MemoryStream s(text);
    p.AddFile(s, name);
}

// Returns the message of a thrown qs Error, or "(no error)" when nothing is thrown, so EXPECT_EQ
// can show both messages. Exceptions of other types pass through.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// ---- the registry ----

TEST(ZipProvider, RegistryStartsWithTheSystemProviderAndSwapsExactly) {
    // By default the registry holds the system provider's class, and each CreateInstance call
    // makes a new provider.
    const CustomZipProviderClass* initial = ZipProviderClass();
    ASSERT_EQ(initial, &SystemZipProvider::Class());
    auto provider = initial->CreateInstance();
    ASSERT_NE(provider, nullptr);
    EXPECT_NE(dynamic_cast<SystemZipProvider*>(provider.get()), nullptr);
    EXPECT_NE(initial->CreateInstance().get(), provider.get()) << "a new provider each time";

    const CustomZipProviderClass base;
    // The base class creates no provider.
    EXPECT_EQ(base.CreateInstance(), nullptr);

    // RegisterZipProviderClass returns the class it replaces and accepts nullptr. The test puts
    // the initial class back at the end so later code sees the default again.
    EXPECT_EQ(RegisterZipProviderClass(nullptr), initial);
    EXPECT_EQ(ZipProviderClass(), nullptr);
    EXPECT_EQ(RegisterZipProviderClass(&base), nullptr);
    EXPECT_EQ(ZipProviderClass(), &base);
    EXPECT_EQ(RegisterZipProviderClass(initial), &base);
    EXPECT_EQ(ZipProviderClass(), initial);
}

// ---- the file target ----

TEST(ZipProvider, FileArchiveReplacesTheTargetOnlyWhenFinalized) {
    TempDir dir;
    const std::string target = dir / "book.xlsx";
    WriteFile(target, "old content");
    SystemZipProvider p;
    // The stream returned by InitZipFile gets the archive while it is built, but the target keeps
    // its old bytes until FinalizeZipFile.
    Stream* working = p.InitZipFile(target);
    ASSERT_NE(working, nullptr);
    AddText(p, "[Content_Types].xml", "<Types/>");
    MemoryStream mid("skipped|kept");
    // AddFile reads from the stream's current position, so the 8 bytes "skipped|" are left out and
    // only "kept" is stored.
    mid.Seek(8);
    p.AddFile(mid, "xl/mid.xml");
    p.BeginFile("xl/worksheets/sheet1.xml");
    std::string sheet;
    // About 50000 short row elements are written in 4096-byte slices. The last slice is shorter,
    // sized by std::min.
    for (int r = 1; r <= 50000; ++r) sheet += "<row r=\"" + std::to_string(r) + "\"/>";
    for (std::size_t at = 0; at < sheet.size(); at += 4096)
        p.WriteFileData(sheet.data() + at, std::min<std::size_t>(4096, sheet.size() - at));
    p.EndFile();
    EXPECT_GT(working->Size(), 0u) << "the returned stream is the one receiving the archive";
    EXPECT_EQ(ReadFile(target), "old content") << "untouched until finalized";

    p.FinalizeZipFile();
    EXPECT_EQ(ReadContentsWithPython(target), (Contents{{"[Content_Types].xml", "<Types/>"},
                                                        {"xl/mid.xml", "kept"},
                                                        {"xl/worksheets/sheet1.xml", sheet}}));
    // After finalizing, the target is the only name in the folder.
    EXPECT_EQ(dir.Names(), std::set<std::string>{"book.xlsx"}) << "no temporary file left";

    // Idle again: finalizing does nothing, and the same provider can make another archive.
    p.FinalizeZipFile();
    MemoryStream untouched("abc");
    p.FinalizeZipFile(untouched);
    EXPECT_EQ(untouched.View(), "abc");
    const std::string second = dir / "second.xlsx";
    p.InitZipFile(second);
    AddText(p, "a", "b");
    p.FinalizeZipFile();
    EXPECT_EQ(ReadContentsWithPython(second), (Contents{{"a", "b"}}));
}

TEST(ZipProvider, UnfinishedArchiveNeverReplacesTheTarget) {
    // The ways to end without finishing are an explicit discard, destruction with only whole parts
    // added, and destruction while a piecewise part is still open.
    enum class End { Discard, Destroy, DestroyMidPart };
    for (End end : {End::Discard, End::Destroy, End::DestroyMidPart}) {
        SCOPED_TRACE(static_cast<int>(end));
        TempDir dir;
        const std::string target = dir / "book.xlsx";
        // The explicit length of 24 keeps the NUL and the byte after it, where a C-string
        // constructor would stop at the NUL.
        const std::string old = std::string("PK\x03\x04 an older workbook\0\xff", 24);
        WriteFile(target, old);
        {
            SystemZipProvider p;
            p.InitZipFile(target);
            AddText(p, "docProps/app.xml", "<Properties/>");
            if (end == End::DestroyMidPart) {
                p.BeginFile("xl/worksheets/sheet1.xml");
                // 3 << 20 is 3145728 bytes written into the part that is never ended.
                std::string rows(3 << 20, 'r');
                p.WriteFileData(rows.data(), rows.size());
            }
            if (end == End::Discard) {
                p.DiscardZipFile();
                p.FinalizeZipFile();  // idle now: nothing to rename
                p.DiscardZipFile();   // and discarding twice is harmless
            }
        }
        // In every case the old bytes survive and no working file stays behind.
        EXPECT_EQ(ReadFile(target), old);
        EXPECT_EQ(dir.Names(), std::set<std::string>{"book.xlsx"});
    }
}

TEST(ZipProvider, SecondInitFailsAndLeavesTheOpenArchiveAlone) {
    TempDir dir;
    const std::string target = dir / "book.xlsx";
    SystemZipProvider p;
    Stream* working = p.InitZipFile(target);
    AddText(p, "first", "1");
    // A second InitZipFile throws whatever the name: another file, an empty name for the in-memory
    // target, or the same target.
    for (const std::string& name : {dir / "other.xlsx", std::string(), target}) {
        EXPECT_EQ(ErrorOf([&] { p.InitZipFile(name); }), "ZipFile is already Initialized.");
    }
    // No file is created for the refused name.
    EXPECT_FALSE(fs::exists(dir / "other.xlsx"));
#ifdef __linux__
    EXPECT_TRUE(dir.Names().empty()) << "the unfinished archive has no name yet";
#else
    // rfind(prefix, 0) == 0 is a starts-with test, so every listed file must carry the temporary
    // prefix.
    for (const std::string& name : dir.Names())  // a temporary name, never the target's
        EXPECT_EQ(name.rfind(SafeFile::kTempPrefix, 0), 0u) << name;
#endif
    // The open archive still accepts parts after the refused call, and both parts end up in the
    // target.
    AddText(p, "second", "2");
    EXPECT_GT(working->Size(), 0u);
    p.FinalizeZipFile();
    EXPECT_EQ(ReadContentsWithPython(target), (Contents{{"first", "1"}, {"second", "2"}}));
}

// The message is "Cannot create file "<target>". <reason>" with the platform's own reason text,
// for a missing parent folder and for a target that is a folder.
TEST(ZipProvider, TargetThatCannotBeCreatedNamesTheFile) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    struct Case {
        std::string target;
        std::string reason;
    };
    const Case cases[] = {
#ifdef _WIN32
        {dir / "missing/book.xlsx", os::Reason(3)},  // ERROR_PATH_NOT_FOUND
        {dir / "folder", "It is a folder"},
#else
        {dir / "missing/book.xlsx", "No such file or directory"},
        {dir / "folder", "Is a directory"},
#endif
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target);
        SystemZipProvider p;
        EXPECT_EQ(ErrorOf([&] { p.InitZipFile(k.target); }),
                  "Cannot create file \"" + k.target + "\". " + k.reason);
        // Nothing was opened: finalizing does nothing and a later attempt may succeed.
        p.FinalizeZipFile();
        MemoryStream s;
        p.FinalizeZipFile(s);
        EXPECT_EQ(s.Size(), 0u);
        // A failed InitZipFile leaves the provider idle, so a new InitZipFile with a good path
        // succeeds.
        p.InitZipFile(dir / "fine.xlsx");
        p.FinalizeZipFile();
        EXPECT_TRUE(fs::exists(dir / "fine.xlsx"));
    }
    // The folder used as a target is left as it was, empty.
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// On an idle provider, AddFile, BeginFile and EndFile throw "ZipFile is not Initialized.", while
// FinalizeZipFile and DiscardZipFile do nothing.
TEST(ZipProvider, OperationsOnAnIdleProviderAreRefusedOrIgnored) {
    SystemZipProvider p;
    MemoryStream data("x");
    EXPECT_EQ(ErrorOf([&] { p.AddFile(data, "a"); }), "ZipFile is not Initialized.");
    EXPECT_EQ(ErrorOf([&] { p.BeginFile("a"); }), "ZipFile is not Initialized.");
    EXPECT_EQ(ErrorOf([&] { p.EndFile(); }), "ZipFile is not Initialized.");
    p.FinalizeZipFile();
    p.DiscardZipFile();
}

// ---- the in-memory target ----

TEST(ZipProvider, MemoryArchiveIsCopiedToTheStreamAtItsPosition) {
    struct Case {
        std::string existing;
        std::uint64_t position;
    };
    // The cases write at the start of an empty stream, at the end of existing bytes, and at
    // position 5 inside a stream of 100000 bytes.
    const Case cases[] = {
        {"", 0},
        {"PREFIX", 6},                  // appended after what is there
        {std::string(100000, 'Z'), 5},  // overwrites in place, the rest stays
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.position);
        SystemZipProvider p;
        // An empty name selects the in-memory target, and the returned working stream holds the
        // archive while it is built.
        Stream* working = p.InitZipFile("");
        ASSERT_NE(working, nullptr);
        AddText(p, "xl/workbook.xml", "<workbook/>");
        p.BeginFile("xl/worksheets/sheet1.xml");
        p.WriteFileData("<sheet", 6);
        std::span<char> room = p.ReserveFileData(6);  // in place, inside the compressor's chunk
        ASSERT_GE(room.size(), 6u);
        std::memcpy(room.data(), "Data/>", 6);
        // CommitFileData(6) counts the six bytes copied into the reserved span, so the part
        // becomes "<sheetData/>".
        p.CommitFileData(6);
        p.EndFile();
        const std::uint64_t archive_size = working->Size();
        MemoryStream out(k.existing);
        out.Seek(k.position);
        p.FinalizeZipFile(out);

        // The archive is complete only now; the working stream was bigger by its directory.
        const std::string_view all = out.View();
        ASSERT_GT(out.Position(), k.position + archive_size);
        const std::uint64_t end = out.Position();
        EXPECT_EQ(all.substr(0, k.position), k.existing.substr(0, k.position));
        // The size is the larger of the old size and the archive's end. Appending grows the
        // stream, while writing inside the long stream keeps its 100000 bytes.
        EXPECT_EQ(out.Size(), std::max<std::uint64_t>(k.existing.size(), end));
        if (k.existing.size() > end) {
            EXPECT_EQ(all.substr(end), k.existing.substr(end));
        }

        TempDir dir;
        // Only the range written by FinalizeZipFile is saved and read back, which shows it is a
        // complete archive by itself.
        WriteFile(dir / "a.zip", all.substr(k.position, end - k.position));
        EXPECT_EQ(ReadContentsWithPython(dir / "a.zip"),
                  (Contents{{"xl/workbook.xml", "<workbook/>"},
                            {"xl/worksheets/sheet1.xml", "<sheetData/>"}}));
        EXPECT_EQ(dir.Names(), std::set<std::string>{"a.zip"});

        MemoryStream again("again");
        p.FinalizeZipFile(again);  // idle: nothing more is copied
        EXPECT_EQ(again.View(), "again");
    }
}

TEST(ZipProvider, EmptyArchiveIsOnlyTheEndRecord) {
    SystemZipProvider p;
    p.InitZipFile("");
    MemoryStream out;
    p.FinalizeZipFile(out);
    // With no parts, finalizing writes exactly these 22 bytes.
    EXPECT_EQ(out.View(), std::string_view("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22));
}

TEST(ZipProvider, FailingDestinationStreamSurfacesAndDropsTheArchive) {
    // Full throws on every Write, standing for a destination that runs out of space.
    class Full final : public Stream {
      public:
        std::size_t Read(void*, std::size_t) override { return 0; }
        void Write(const void*, std::size_t) override {
            throw Error("Cannot write file \"out\". No space left on device");
        }
        std::uint64_t Position() const override { return 0; }
        void Seek(std::uint64_t) override {}
        std::uint64_t Size() const override { return 0; }
    } full;
    SystemZipProvider p;
    p.InitZipFile("");
    AddText(p, "a", "b");
    // The stream's own error comes out of FinalizeZipFile unchanged.
    EXPECT_EQ(ErrorOf([&] { p.FinalizeZipFile(full); }),
              "Cannot write file \"out\". No space left on device");
    // The provider is idle afterwards, ready for a new archive.
    p.InitZipFile("");
    MemoryStream out;
    p.FinalizeZipFile(out);
    EXPECT_EQ(out.Size(), 22u);
}

// The in-memory archive lives in blocks: the writer seeks back to finish headers and may move
// data forward, so every access across block edges must behave as a flat stream would.
TEST(ZipProvider, BlockStreamBehavesAsAFlatStreamAndMovesOut) {
    // The offsets below are set relative to the block size so each write lands at or across block
    // edges.
    const std::size_t B = BlockStream::kBlock;
    struct Op {
        std::uint64_t at;
        std::size_t size;
    };
    const Op ops[] = {
        {0, 100},           // start
        {B - 10, 20},       // across the first edge
        {3 * B + 5, 7},     // past the end: the gap reads as zeros
        {50, 2 * B + 100},  // back over existing bytes, across two edges
        {4 * B, 0},         // nothing
        {3 * B + 8, B},     // the tail, growing again
    };
    BlockStream blocks;
    MemoryStream flat;
    char fill = 'a';
    // Each write uses a new fill letter, and the same write goes to a MemoryStream as the
    // reference. Size and position must agree after every step.
    for (const Op& op : ops) {
        const std::string bytes(op.size, fill++);
        blocks.Seek(op.at);
        blocks.Write(bytes.data(), bytes.size());
        flat.Seek(op.at);
        flat.Write(bytes.data(), bytes.size());
        ASSERT_EQ(blocks.Size(), flat.Size());
        ASSERT_EQ(blocks.Position(), flat.Position());
    }
    // The buffer is 10 bytes larger than the data, so Read must stop at the end and return only
    // the bytes that exist.
    std::string read(flat.Size() + 10, '?');
    blocks.Seek(0);
    ASSERT_EQ(blocks.Read(read.data(), read.size()), flat.Size());
    read.resize(flat.Size());
    EXPECT_TRUE(read == flat.View());
    // Reading 6 bytes from B - 3 crosses the first block edge.
    blocks.Seek(B - 3);
    char six[6];
    ASSERT_EQ(blocks.Read(six, 6), 6u);
    EXPECT_EQ(std::string_view(six, 6), flat.View().substr(B - 3, 6));

    MemoryStream out("HEAD");
    out.Seek(4);
    // MoveTo writes every byte at out's current position, after "HEAD". It leaves out's position
    // at its end and empties the block stream.
    blocks.MoveTo(out);
    EXPECT_EQ(blocks.Size(), 0u) << "the bytes moved out";
    EXPECT_EQ(out.View().substr(0, 4), "HEAD");
    EXPECT_TRUE(out.View().substr(4) == flat.View());
    EXPECT_EQ(out.Position(), out.Size());
}

// ---- the default piecewise parts of a custom provider ----

TEST(ZipProvider, CustomProviderCollectsPiecewisePartsForAddFile) {
    // Recorder overrides only the whole-part and whole-archive calls. BeginFile, WriteFileData,
    // ReserveFileData, CommitFileData and EndFile are the CustomZipProvider defaults, which
    // collect a part's bytes and pass them to AddFile as one stream read from its start.
    class Recorder final : public CustomZipProvider {
      public:
        Stream* InitZipFile(const std::string&) override { return nullptr; }
        void AddFile(Stream& data, const std::string& name) override {
            EXPECT_EQ(data.Position(), 0u) << "handed over from its start";
            // The whole part is read at once, sized by the stream's Size.
            std::string content(data.Size(), '\0');
            data.Read(content.data(), content.size());
            parts.emplace_back(name, content);
        }
        void FinalizeZipFile() override {}
        void FinalizeZipFile(Stream&) override {}
        void DiscardZipFile() override {}
        Contents parts;
    } r;
    r.BeginFile("xl/worksheets/sheet1.xml");
    r.WriteFileData("<worksheet>", 11);
    std::span<char> room = r.ReserveFileData(12);
    ASSERT_GE(room.size(), 12u);
    std::memcpy(room.data(), "</worksheet>", 12);
    r.CommitFileData(12);
    r.EndFile();
    // A part begun and ended with no data still reaches AddFile as empty content.
    r.BeginFile("empty.xml");
    r.EndFile();
    EXPECT_EQ(r.parts, (Contents{{"xl/worksheets/sheet1.xml", "<worksheet></worksheet>"},
                                 {"empty.xml", ""}}));
    // With no part begun, WriteFileData, ReserveFileData and EndFile all throw Error.
    EXPECT_THROW(r.WriteFileData("x", 1), Error) << "no part begun";
    EXPECT_THROW(r.ReserveFileData(1), Error);
    EXPECT_THROW(r.EndFile(), Error);
}

}  // namespace
}  // namespace qs
