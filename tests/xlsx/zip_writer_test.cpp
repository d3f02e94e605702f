// SPDX-License-Identifier: Apache-2.0
#include "xlsx/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <ctime>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "export/types.h"
#include "tests/xlsx/zip_test_util.h"
#include "xlsx/deflate_backend.h"

namespace qs {
namespace {

using test::Contents;
using test::Le;
using test::ReadFile;
using test::ReadWithPython;
using test::TempDir;
using test::WriteFile;
using test::ZipInfo;

// ---- fixtures: a second reader, the raw records of an archive, content to fill it with ----

bool HaveUnzip() {
    // `command -v` exits with status 0 only when the program is on the search path, so a zero
    // status means unzip can be run.
    return test::Shell("command -v unzip").status == 0;
}

// `unzip -t`: an independent reader that also checks the local headers.
void ExpectUnzipAccepts(const std::string& archive) {
    // Without unzip the check is skipped silently, so the test still passes on a machine that
    // lacks it.
    if (!HaveUnzip()) return;
    // `-t` tests every member's data against its CRC without extracting it, and `-qq` keeps the
    // output empty unless something fails, so `r.output` only carries a reason.
    const test::Run r = test::Shell("unzip -tqq " + test::Quote(archive));
    EXPECT_EQ(r.status, 0) << "unzip -t rejects " << archive << ": " << r.output;
}

// The fields that the local and the central header share, in the same order.
struct RawHeader {
    // Every field is held as 64 bits whatever its width on disk, so one struct serves both header
    // kinds and comparisons with expected values need no casts.
    std::uint64_t version_needed, flags, method, time, date, crc, compressed, size, name_len,
        extra_len;
    std::string name, extra;
};

struct RawLocal : RawHeader {
    // The 4-byte signature is kept so a test can check that the central directory's offset really
    // lands on a local header.
    std::uint64_t signature;
    // The local header has 30 fixed bytes (the signature plus the 26 shared bytes), so the data
    // starts at `at + 30 + name_len + extra_len`.
    std::uint64_t data_at;  // absolute
};

struct RawCentral : RawHeader {
    // `offset` counts from the archive's first byte, not from the stream's start; ParseArchive
    // adds `start` to it.
    std::uint64_t version_made, comment_len, disk, internal, external, offset;
    // After resolving the ZIP64 extra field.
    std::uint64_t real_size, real_compressed, real_offset;
    // The local header found at real_offset, so a test can compare both headers of one entry.
    RawLocal local;
};

struct RawArchive {
    std::vector<RawCentral> entries;
    // The classic end record's fields, in their on-disk order after the signature.
    std::uint64_t disk, cd_disk, count_disk, count, cd_size, cd_offset, comment_len;
    // True only when a ZIP64 locator sits right before the end record; the z_ and locator fields
    // are filled only in that case.
    bool zip64_end = false;
    std::uint64_t z_size, z_made, z_needed, z_disk, z_cd_disk, z_count_disk, z_count, z_cd_size,
        z_cd_offset, locator_disk, locator_offset, locator_disks;
    std::uint64_t cd_at;   // absolute, as found
    std::uint64_t end_at;  // absolute offset of the classic end record
};

// Consecutive little-endian fields of widths W... from `at`, in the order a record's table
// lists them.
template <int... W>
auto Fields(std::string_view b, std::uint64_t at) {
    constexpr std::array<int, sizeof...(W)> width{W...};
    std::array<std::uint64_t, sizeof...(W)> offset{};
    // The offsets are running sums of the widths: Fields<4, 8, 4> reads at 0, 4 and 12 bytes past
    // `at`.
    for (std::size_t i = 1; i < offset.size(); ++i) offset[i] = offset[i - 1] + width[i - 1];
    // A lambda templated on an index pack expands to one Le call per field, so the result is a
    // tuple that std::tie can unpack into named members.
    auto read = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::tuple{Le(b, at + offset[I], width[I])...};
    };
    return read(std::make_index_sequence<sizeof...(W)>{});
}

// The shared fields start at `at` (version needed); the name and extra field at `name_at`.
void ParseHeader(std::string_view b, std::uint64_t at, std::uint64_t name_at, RawHeader& h) {
    // The ten shared fields take 2+2+2+2+2+4+4+4+2+2 = 26 bytes; in a local header they follow the
    // 4-byte signature and end at 30, where the name begins.
    std::tie(h.version_needed, h.flags, h.method, h.time, h.date, h.crc, h.compressed, h.size,
             h.name_len, h.extra_len) = Fields<2, 2, 2, 2, 2, 4, 4, 4, 2, 2>(b, at);
    h.name = std::string(b.substr(name_at, h.name_len));
    h.extra = std::string(b.substr(name_at + h.name_len, h.extra_len));
}

RawLocal ParseLocal(std::string_view b, std::uint64_t at) {
    // Callers fill `at` from a central offset, so a wrong offset shows up as a wrong signature
    // rather than an exception here.
    RawLocal l;
    l.signature = Le(b, at, 4);
    ParseHeader(b, at + 4, at + 30, l);
    l.data_at = at + 30 + l.name_len + l.extra_len;
    return l;
}

// Walks the archive from its end record, as a reader does; start is where it begins in b.
RawArchive ParseArchive(std::string_view b, std::uint64_t start = 0) {
    RawArchive a;
    // ParseArchive assumes an archive without a comment, so the 22-byte end record must be exactly
    // the buffer's last 22 bytes.
    if (b.size() < start + 22) throw std::runtime_error("too short for an end record");
    a.end_at = b.size() - 22;
    if (Le(b, a.end_at, 4) != 0x06054b50) throw std::runtime_error("no end record at the end");
    std::tie(a.disk, a.cd_disk, a.count_disk, a.count, a.cd_size, a.cd_offset, a.comment_len) =
        Fields<2, 2, 2, 2, 4, 4, 2>(b, a.end_at + 4);
    // These start from the classic values; a ZIP64 end record, when one is present, overrides all
    // three.
    std::uint64_t count = a.count, cd_offset = a.cd_offset, cd_size = a.cd_size;
    // A ZIP64 locator is 20 bytes (signature, disk, 8-byte offset, disk count) and must sit
    // immediately before the end record.
    if (a.end_at >= start + 20 && Le(b, a.end_at - 20, 4) == 0x07064b50) {
        const std::uint64_t loc = a.end_at - 20;
        a.zip64_end = true;
        std::tie(a.locator_disk, a.locator_offset, a.locator_disks) = Fields<4, 8, 4>(b, loc + 4);
        // The locator's offset, like every offset in the archive, counts from `start`.
        const std::uint64_t rec = start + a.locator_offset;
        if (Le(b, rec, 4) != 0x06064b50) throw std::runtime_error("locator misses the record");
        // A ZIP64 end record without extensible data is 56 bytes (4 for the signature, 8 for its
        // size field, 44 more), so it must end exactly where the locator begins.
        if (rec + 56 != loc) throw std::runtime_error("ZIP64 end record not before its locator");
        std::tie(a.z_size, a.z_made, a.z_needed, a.z_disk, a.z_cd_disk, a.z_count_disk, a.z_count,
                 a.z_cd_size, a.z_cd_offset) = Fields<8, 2, 2, 4, 4, 8, 8, 8, 8>(b, rec + 4);
        count = a.z_count;
        cd_size = a.z_cd_size;
        cd_offset = a.z_cd_offset;
    }
    a.cd_at = start + cd_offset;
    std::uint64_t at = a.cd_at;
    for (std::uint64_t i = 0; i < count; ++i) {
        RawCentral c;
        // Each central header starts with its signature, so a wrong directory offset or count
        // fails here first.
        if (Le(b, at, 4) != 0x02014b50) throw std::runtime_error("bad central header");
        c.version_made = Le(b, at + 4, 2);
        // The 2-byte version-made field follows the signature, so the shared fields start at +6
        // and end at +32, and the name starts at +46, which is the central header's fixed size.
        ParseHeader(b, at + 6, at + 46, c);
        std::tie(c.comment_len, c.disk, c.internal, c.external, c.offset) =
            Fields<2, 2, 2, 4, 4>(b, at + 32);
        c.real_size = c.size;
        c.real_compressed = c.compressed;
        c.real_offset = c.offset;
        if (!c.extra.empty()) {
            // The ZIP64 extra starts with a 2-byte id and a 2-byte size, so the values begin at 4.
            // They appear only for escaped fields, in the order size, compressed size, offset. `(p
            // += 8) - 8` reads at the current p and then moves past the value. With only the
            // offset escaped, the offset is read at 4.
            std::uint64_t p = 4;
            if (c.size == 0xFFFFFFFF) c.real_size = Le(c.extra, (p += 8) - 8, 8);
            if (c.compressed == 0xFFFFFFFF) c.real_compressed = Le(c.extra, (p += 8) - 8, 8);
            if (c.offset == 0xFFFFFFFF) c.real_offset = Le(c.extra, (p += 8) - 8, 8);
        }
        // The local header is parsed at the resolved offset, so a ZIP64 offset is followed as a
        // reader would follow it.
        c.local = ParseLocal(b, start + c.real_offset);
        // The next central header follows the 46 fixed bytes and the three variable-length parts.
        at += 46 + c.name_len + c.extra_len + c.comment_len;
        a.entries.push_back(std::move(c));
    }
    // The summed header lengths must equal the declared directory size, which catches a miscounted
    // name, extra or comment length.
    if (at - a.cd_at != cd_size) throw std::runtime_error("central directory size is wrong");
    return a;
}

// Raw Deflate decoding of exactly `compressed` bytes, which must end the stream.
std::string Inflate(std::string_view b, std::uint64_t at, std::uint64_t compressed) {
    // Value-initialising leaves zalloc, zfree and opaque null, which makes zlib use its default
    // allocator.
    z_stream zs{};
    // Negative window bits (-15) select raw Deflate with no zlib header or trailer, which is how
    // ZIP stores entry data.
    if (inflateInit2(&zs, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    std::string out;
    std::vector<unsigned char> buf(1 << 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data() + at));
    // The input is limited to `compressed` bytes, so inflate cannot read on into the next local
    // header or the central directory.
    zs.avail_in = static_cast<uInt>(compressed);
    int rc;
    do {
        zs.next_out = buf.data();
        zs.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buf.data()), buf.size() - zs.avail_out);
    } while (rc == Z_OK);
    const uInt left = zs.avail_in;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("Deflate data does not end its stream");
    // Bytes left unused after the final block mean the recorded compressed size is larger than the
    // Deflate stream itself.
    if (left != 0) throw std::runtime_error("bytes left over after the Deflate stream");
    return out;
}

std::uint32_t Crc(std::string_view s) {
    // crc32_z started from 0 gives the CRC-32 that ZIP headers carry; it is the reference that
    // every back end and every header is checked against.
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

// Content that exercises every Deflate path: markup that repeats near and far, runs, and
// stretches that do not compress at all.
std::string Varied(std::size_t n, std::uint32_t seed) {
    // A fixed seed gives the same content on every run, so a failure can be reproduced.
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(n + 4096);
    while (s.size() < n) {
        switch (rng() % 4) {
            case 0:
                for (int r = 0; r < 20; ++r) {
                    auto row = std::to_string(rng() % 100000);
                    s += "<row r=\"" + row + "\"><c r=\"A" + row + "\" s=\"2\"><v>" +
                         std::to_string(rng()) + "</v></c></row>";
                }
                break;
            case 1:
                // 3000 random bytes, which Deflate cannot shrink.
                for (int i = 0; i < 3000; ++i) s.push_back(static_cast<char>(rng()));
                break;
            case 2:
                // A run of one letter, 0 to 4999 bytes long.
                s.append(rng() % 5000, static_cast<char>('a' + rng() % 26));
                break;
            default:
                if (s.size() > 70000) {  // a copy from well beyond one chunk back
                    // `from` is below `size - 60000`, so the copied stretch starts more than 60000
                    // bytes back from the current end.
                    std::size_t from = rng() % (s.size() - 60000);
                    s += s.substr(from, 2000 + rng() % 4000);
                }
                break;
        }
    }
    // Every case can overshoot n, so the string is cut to exactly n bytes.
    s.resize(n);
    return s;
}

std::uint32_t DosStampOf(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    // The DOS date packs years since 1980 from bit 9, the month (1 to 12) from bit 5, and the day
    // into the low 5 bits. It uses local time, the same clock the writer's stamps are compared
    // against.
    std::uint32_t date = ((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday;
    // The DOS time keeps seconds in 2-second steps: 14:30:45 gives (14<<11)|(30<<5)|22 = 29654.
    std::uint32_t time = (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2);
    // With the date in the high half, a later time gives a larger number, so plain comparisons can
    // bound a header's stamp between two readings.
    return (date << 16) | time;
}

// A small archive that uses every way in: Add from the start and from the middle of a stream,
// empty entries both ways, a UTF-8 name, a streamed entry of several chunks.
Contents WriteSample(ZipWriter& zip) {
    Contents expect;
    MemoryStream text("<?xml version=\"1.0\"?><root/>");
    zip.Add(text, "docProps/app.xml");
    expect.emplace_back("docProps/app.xml", "<?xml version=\"1.0\"?><root/>");

    MemoryStream empty;
    zip.Add(empty, "empty.bin");
    expect.emplace_back("empty.bin", "");

    MemoryStream mid("0123456789abcdef");
    // Add reads from the stream's current position, so only the last six bytes are stored; the
    // Position check then shows Add consumed the source to its end.
    mid.Seek(10);
    zip.Add(mid, "xl/mid.txt");
    expect.emplace_back("xl/mid.txt", "abcdef");
    EXPECT_EQ(mid.Position(), 16u);

    const std::string big = Varied(3 * 1024 * 1024 + 12345, 7);
    zip.BeginEntry("xl/worksheets/sheet1.xml");
    // The write sizes run 1, 4, 13, 40, 121, 364, 1093, ... and wrap modulo 70001, so writes from
    // one byte to about 70 KB fall across chunk edges at many offsets; the min keeps the last
    // write inside `big`.
    for (std::size_t at = 0, step = 1; at < big.size(); at += step, step = step * 3 % 70001 + 1)
        zip.Write(big.data() + at, std::min(step, big.size() - at));
    zip.EndEntry();
    expect.emplace_back("xl/worksheets/sheet1.xml", big);

    zip.BeginEntry("streamed-empty");
    zip.EndEntry();
    expect.emplace_back("streamed-empty", "");

    MemoryStream unicode("Größe, 名前");
    zip.Add(unicode, "ünïcode/名前.xml");
    expect.emplace_back("ünïcode/名前.xml", "Größe, 名前");
    return expect;
}

void ExpectMembers(const std::vector<ZipInfo>& got, const Contents& expect) {
    // Members are compared by position, so the directory must list entries in the order they were
    // added.
    ASSERT_EQ(got.size(), expect.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expect[i].first);
        EXPECT_EQ(got[i].name, expect[i].first);
        EXPECT_EQ(got[i].size, expect[i].second.size());
        EXPECT_EQ(got[i].crc, Crc(expect[i].second));
        // Method 8 is Deflate; every entry, empty ones included, is expected to be deflated.
        EXPECT_EQ(got[i].method, 8);
        // Comparing with == inside EXPECT_TRUE keeps a multi-megabyte mismatch from being printed
        // in full.
        EXPECT_TRUE(got[i].content == expect[i].second) << "content differs";
    }
}

// Every test runs once per Deflate back end built in: the archive must not depend on it.
class ZipWriterTest : public ::testing::TestWithParam<DeflateBackend> {
  protected:
    void SetUp() override {
        // The process-wide default is saved before switching, so TearDown can hand the same back
        // end to any test that runs later.
        saved_ = DefaultDeflateBackend();
        SetDeflateBackend(GetParam());
    }
    void TearDown() override { SetDeflateBackend(saved_); }

  private:
    DeflateBackend saved_ = DeflateBackend::Zlib;
};

// One instantiation per back end that is built in, each named by DeflateBackendName so a failure
// shows which back end produced it.
INSTANTIATE_TEST_SUITE_P(Deflate, ZipWriterTest, ::testing::ValuesIn(AvailableDeflateBackends()),
                         [](const auto& info) { return DeflateBackendName(info.param); });

// ---- archives as readers see them ----

TEST_P(ZipWriterTest, SampleArchiveReadsBackIdentically) {
    QS_NEEDS_LINUX_TOOLS();
    TempDir dir;
    Contents expect;
    {
        // The inner scope destroys the writer and the file stream before Python opens the file.
        FileStream file(dir / "sample.zip", FileStream::Mode::Create);
        ZipWriter zip(file);
        expect = WriteSample(zip);
        zip.Close();
        EXPECT_FALSE(zip.IsOpen());
    }
    auto members = ReadWithPython(dir / "sample.zip");
    ExpectMembers(members, expect);
    for (const auto& m : members) {
        // Exactly the UTF-8 name flag: a seekable file gets no data-descriptor bit, unlike the
        // streamed archives.
        EXPECT_EQ(m.flags, 0x0800);
        EXPECT_EQ(m.create_version, 20);
        EXPECT_EQ(m.create_system, 0);
        EXPECT_EQ(m.extract_version, 20);
        // Nothing in the sample reaches the ZIP64 threshold, so no entry carries an extra field.
        EXPECT_EQ(m.extra_hex, "");
    }
    ExpectUnzipAccepts(dir / "sample.zip");
}

TEST_P(ZipWriterTest, HeaderFieldsAreExactlyTheDocumentedOnes) {
    QS_NEEDS_LINUX_TOOLS();
    // The archive starts after bytes that are already in the stream: offsets count from it.
    const std::string before = "bytes that belong to someone else";
    MemoryStream out(before);
    // Writing starts at the position after the foreign bytes, which must come through untouched.
    out.Seek(before.size());
    // Stamps read before and after the writing bound the one the writer puts in each header.
    const std::uint32_t earliest = DosStampOf(std::time(nullptr));
    Contents expect;
    {
        ZipWriter zip(out);
        expect = WriteSample(zip);
        zip.Close();
    }
    const std::uint32_t latest = DosStampOf(std::time(nullptr));
    const std::string_view b = out.View();
    ASSERT_EQ(b.substr(0, before.size()), before);

    // Archive offsets count from the archive's first byte, so the parser is told where the foreign
    // bytes end.
    RawArchive a = ParseArchive(b, before.size());
    ASSERT_EQ(a.entries.size(), expect.size());
    EXPECT_FALSE(a.zip64_end);
    EXPECT_EQ(a.disk, 0u);
    EXPECT_EQ(a.cd_disk, 0u);
    EXPECT_EQ(a.count_disk, expect.size());
    EXPECT_EQ(a.count, expect.size());
    EXPECT_EQ(a.comment_len, 0u);
    EXPECT_EQ(a.end_at, a.cd_at + a.cd_size) << "the end record follows the central directory";

    std::uint64_t next_local = before.size();  // entries are back to back, in call order
    for (std::size_t i = 0; i < expect.size(); ++i) {
        const RawCentral& c = a.entries[i];
        const RawLocal& l = c.local;
        SCOPED_TRACE(expect[i].first);
        EXPECT_EQ(c.name, expect[i].first);
        EXPECT_EQ(c.version_made, 0x0014u);
        EXPECT_EQ(c.version_needed, 20u);
        EXPECT_EQ(c.flags, 0x0800u);
        EXPECT_EQ(c.method, 8u);
        EXPECT_EQ(c.crc, Crc(expect[i].second));
        EXPECT_EQ(c.size, expect[i].second.size());
        EXPECT_EQ(c.extra_len, 0u);
        EXPECT_EQ(c.comment_len, 0u);
        EXPECT_EQ(c.disk, 0u);
        EXPECT_EQ(c.internal, 0u);
        EXPECT_EQ(c.external, 0u);
        // Each central offset plus the prefix must land exactly where the previous entry's data
        // ended.
        EXPECT_EQ(before.size() + c.offset, next_local);
        // Combined the same way as in DosStampOf, so it compares directly with `earliest` and
        // `latest`.
        const std::uint32_t stamp = (c.date << 16) | c.time;
        EXPECT_GE(stamp, earliest);
        EXPECT_LE(stamp, latest);

        EXPECT_EQ(l.signature, 0x04034b50u);
        EXPECT_EQ(l.version_needed, 20u);
        EXPECT_EQ(l.flags, 0x0800u) << "no data descriptor, UTF-8 name";
        EXPECT_EQ(l.method, 8u);
        EXPECT_EQ(l.time, c.time);
        EXPECT_EQ(l.date, c.date);
        EXPECT_EQ(l.crc, c.crc);
        EXPECT_EQ(l.compressed, c.compressed);
        EXPECT_EQ(l.size, c.size);
        EXPECT_EQ(l.name, c.name);
        EXPECT_EQ(l.extra_len, 0u);
        EXPECT_TRUE(Inflate(b, l.data_at, c.compressed) == expect[i].second);
        // The next local header must follow the compressed data directly: nothing, not even a data
        // descriptor, lies between entries.
        next_local = l.data_at + c.compressed;
    }
    EXPECT_EQ(next_local, a.cd_at) << "the central directory follows the last entry's data";
    EXPECT_EQ(a.cd_at, before.size() + a.cd_offset);

    // Python finds the archive behind the foreign bytes too.
    TempDir dir;
    WriteFile(dir / "prefixed.zip", b);
    ExpectMembers(ReadWithPython(dir / "prefixed.zip"), expect);
}

TEST_P(ZipWriterTest, ArchiveWithoutEntriesIsOnlyTheEndRecord) {
    QS_NEEDS_LINUX_TOOLS();
    // The exact 22 bytes expected for an archive with no entries, whatever precedes it in the
    // stream.
    const std::string end_record("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    // An empty prefix and a non-empty one, which must stay intact in front of the record.
    for (std::string before : {"", "xyz"}) {
        MemoryStream out(before);
        out.Seek(before.size());
        ZipWriter zip(out);
        zip.Close();
        EXPECT_EQ(out.View(), before + end_record);
    }
    TempDir dir;
    {
        FileStream file(dir / "empty.zip", FileStream::Mode::Create);
        ZipWriter zip(file);
    }  // closed by the destructor
    EXPECT_EQ(ReadFile(dir / "empty.zip"), end_record);
    EXPECT_TRUE(ReadWithPython(dir / "empty.zip").empty());
}

TEST_P(ZipWriterTest, StreamedEntriesDecodeWhateverTheChunking) {
    QS_NEEDS_LINUX_TOOLS();
    struct Case {
        std::size_t chunk;
        unsigned threads;
        int level;
        std::size_t size;
        std::size_t write;  // bytes per Write call
    };
    const Case cases[] = {
        {1000, 2, 1, 200000, 777},                    // chunks smaller than the Deflate window
        {64 * 1024, 1, 1, 1 << 20, 4096},             // one worker; the last chunk is exactly full
        {64 * 1024, 4, 6, 3 << 20, 100000},           // more workers than cores, writes over chunks
        {1 << 20, 0, 1, 5 * 1024 * 1024 + 1, 65536},  // the default chunk, one byte over
        {4096, 3, 0, 50000, 1},                       // stored blocks, byte by byte
        {64 * 1024, 2, 9, 64 * 1024, 64 * 1024},      // exactly one chunk
    };
    TempDir dir;
    // `n` both seeds each case's content and names its file.
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE("chunk " + std::to_string(k.chunk) + ", threads " + std::to_string(k.threads));
        const std::string data = Varied(k.size, 100 + n);
        const std::string path = dir / ("case" + std::to_string(n++) + ".zip");
        {
            FileStream file(path, FileStream::Mode::Create);
            ZipWriter::Options o;
            o.chunk = k.chunk;
            o.threads = k.threads;
            o.level = k.level;
            ZipWriter zip(file, o);
            for (int e = 0; e < 2; ++e) {  // the second entry reuses the pipeline
                zip.BeginEntry("entry" + std::to_string(e));
                for (std::size_t at = 0; at < data.size(); at += k.write)
                    zip.Write(data.data() + at, std::min(k.write, data.size() - at));
                zip.EndEntry();
            }
            zip.Close();
        }
        ExpectMembers(ReadWithPython(path), {{"entry0", data}, {"entry1", data}});
        const std::string bytes = ReadFile(path);
        // The raw parse also checks the local headers and that the compressed size ends the
        // Deflate stream exactly.
        RawArchive a = ParseArchive(bytes);
        for (const auto& e : a.entries)
            EXPECT_TRUE(Inflate(bytes, e.local.data_at, e.compressed) == data);
    }
}

TEST_P(ZipWriterTest, EachChunkCanReferToThePreviousOne) {
    // A random 16 KiB block over and over: only a chunk that sees the previous chunk's tail
    // encodes its copies as back references; alone, each chunk would pay for the block again.
    std::mt19937 rng(3);
    std::string block(16 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(rng());
    std::string data;
    // 64 copies of a 16 KiB block make 1 MiB, four blocks in each 64 KiB chunk.
    for (int i = 0; i < 64; ++i) data += block;
    MemoryStream out;
    ZipWriter::Options o;
    o.chunk = 64 * 1024;  // sixteen chunks
    o.threads = 2;
    {
        ZipWriter zip(out, o);
        zip.BeginEntry("repeated");
        zip.Write(data.data(), data.size());
        zip.EndEntry();
        zip.Close();
    }
    RawArchive a = ParseArchive(out.View());
    ASSERT_EQ(a.entries.size(), 1u);
    // Without the history each chunk would pay for the block again: sixteen blocks. ISA-L's
    // fast level finds fewer of the copies than zlib's, but still most.
    const std::size_t blocks = GetParam() == DeflateBackend::Zlib ? 2 : 6;
    // The limits in bytes: under 32 KiB for zlib and under 96 KiB for the others, against about
    // 256 KiB if every chunk started without history.
    EXPECT_LT(a.entries[0].compressed, blocks * block.size());
    EXPECT_TRUE(Inflate(out.View(), a.entries[0].local.data_at, a.entries[0].compressed) == data);
}

TEST_P(ZipWriterTest, PlaceholderIsReplacedWhereverItStands) {
    // Repeated random blocks, so that the data after the placeholder would refer back into it
    // if it could; the placeholder first, in the middle of a chunk, on a chunk's edge, last.
    std::mt19937 rng(5);
    std::string block(8 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(rng());
    // Both strings are 40 bytes, because a replacement must be exactly as long as the placeholder.
    const std::string first(40, 'a'), last(40, 'b');
    const struct {
        const char* name;
        std::size_t before;  // bytes of the blocks written before the placeholder
        std::size_t after;
    } cases[] = {{"first", 0, 200 * 1024},
                 {"inside a chunk", 100 * 1024, 100 * 1024},
                 {"on a chunk's edge", 64 * 1024, 100 * 1024},
                 {"last", 200 * 1024, 0}};
    // Each case writes one entry with its own writer and output stream.
    for (const auto& c : cases) {
        std::string before, after;
        while (before.size() < c.before) before += block;
        before.resize(c.before);
        while (after.size() < c.after) after += first + block;
        after.resize(c.after);
        MemoryStream out;
        ZipWriter::Options o;
        o.chunk = 64 * 1024;
        o.threads = 2;
        {
            ZipWriter zip(out, o);
            zip.BeginEntry("sheet");
            zip.Write(before.data(), before.size());
            zip.WritePlaceholder(first);
            zip.Write(after.data(), after.size());
            // The replacement comes after more data has been written; the expected content has
            // `last` where the placeholder stood.
            zip.ReplacePlaceholder(last);
            zip.EndEntry();
            zip.Close();
        }
        RawArchive a = ParseArchive(out.View());
        ASSERT_EQ(a.entries.size(), 1u) << c.name;
        const std::string expect = before + last + after;
        EXPECT_TRUE(Inflate(out.View(), a.entries[0].local.data_at, a.entries[0].compressed) ==
                    expect)
            << c.name;
        // Both headers must carry the CRC of the replaced bytes, not of the placeholder as first
        // written.
        EXPECT_EQ(a.entries[0].crc, Crc(expect)) << c.name;
        EXPECT_EQ(a.entries[0].local.crc, Crc(expect)) << c.name;
    }
    // A streamed archive cannot go back; a replacement must be as long; one per entry.
    MemoryStream sink;
    ZipWriter::Options streamed;
    streamed.streamed = true;
    ZipWriter piped(sink, streamed);
    piped.BeginEntry("x");
    // A streamed writer cannot go back to rewrite bytes, so it refuses to take a placeholder at
    // all.
    EXPECT_THROW(piped.WritePlaceholder(first), Error);
    MemoryStream out;
    ZipWriter zip(out);
    zip.BeginEntry("x");
    zip.WritePlaceholder(first);
    // Five bytes against a 40-byte placeholder.
    EXPECT_THROW(zip.ReplacePlaceholder("short"), Error);
    // A second placeholder in the same entry is refused.
    EXPECT_THROW(zip.WritePlaceholder(first), Error);
}

TEST_P(ZipWriterTest, Zip64RecordsAboveTheThreshold) {
    QS_NEEDS_LINUX_TOOLS();
    TempDir dir;
    const std::string path = dir / "zip64.zip";
    std::mt19937 rng(11);
    // Random bytes compress to slightly more than their own size, so both sizes of this entry
    // exceed the threshold.
    std::string noise(3 * 1024 * 1024, '\0');  // compresses to more than it is
    for (char& c : noise) c = static_cast<char>(rng());
    const std::string markup = Varied(5000, 5);
    const Contents expect = {
        {"small-first", "fits in every field"},  // offset 0, sizes small: no ZIP64
        {"markup", markup},                      // uncompressed size over, compressed maybe not
        {"noise", noise},                        // both sizes over; moved in several pieces
        {"small-late", "offset over"},           // only the offset is over
    };
    {
        FileStream file(path, FileStream::Mode::Create);
        ZipWriter::Options o;
        // With a 1000-byte threshold, the later entries cross it in different fields.
        o.zip64_threshold = 1000;
        o.chunk = 256 * 1024;
        ZipWriter zip(file, o);
        for (const auto& [name, content] : expect) {
            // `noise` goes through BeginEntry and Write; the others go through Add, so both paths
            // are checked for ZIP64 records.
            if (name == "noise") {  // streamed
                zip.BeginEntry(name);
                zip.Write(content.data(), content.size());
                zip.EndEntry();
            } else {
                MemoryStream s(content);
                zip.Add(s, name);
            }
        }
        zip.Close();
    }
    ExpectMembers(ReadWithPython(path), expect);
    ExpectUnzipAccepts(path);

    const std::string b = ReadFile(path);
    RawArchive a = ParseArchive(b);
    ASSERT_EQ(a.entries.size(), 4u);
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const RawCentral& c = a.entries[i];
        SCOPED_TRACE(c.name);
        // Each field is escaped on its own, judged against the real values read from the extra
        // field.
        const bool big_u = c.real_size > 1000, big_c = c.real_compressed > 1000,
                   big_o = c.real_offset > 1000;
        const bool zip64 = big_u || big_c || big_o;
        EXPECT_EQ(c.real_size, expect[i].second.size());
        EXPECT_EQ(c.size, big_u ? 0xFFFFFFFFu : c.real_size);
        EXPECT_EQ(c.compressed, big_c ? 0xFFFFFFFFu : c.real_compressed);
        EXPECT_EQ(c.offset, big_o ? 0xFFFFFFFFu : c.real_offset);
        EXPECT_EQ(c.version_made, zip64 ? 45u : 0x0014u);
        EXPECT_EQ(c.version_needed, zip64 ? 45u : 20u);
        EXPECT_EQ(c.flags, 0x0800u);
        // The extra field is a 4-byte header plus 8 bytes per escaped field: `small-late`, with
        // only its offset over, has 4 + 8 = 12.
        EXPECT_EQ(c.extra_len, zip64 ? 4u + 8u * (big_u + big_c + big_o) : 0u);
        if (zip64) {
            // Tag 1 marks the ZIP64 extended information; the second value is the size of its
            // data.
            EXPECT_EQ(Le(c.extra, 0, 2), 1u);
            EXPECT_EQ(Le(c.extra, 2, 2), 8u * (big_u + big_c + big_o));
        }
        // The local header carries both sizes in its extra field exactly when a size is over.
        const RawLocal& l = c.local;
        EXPECT_EQ(l.version_needed, zip64 ? 45u : 20u);
        EXPECT_EQ(l.crc, c.crc);
        // A local header has no offset field, and it escapes both sizes together whenever either
        // is over the threshold.
        if (big_u || big_c) {
            EXPECT_EQ(l.size, 0xFFFFFFFFu);
            EXPECT_EQ(l.compressed, 0xFFFFFFFFu);
            ASSERT_EQ(l.extra_len, 20u);
            EXPECT_EQ(Le(l.extra, 0, 2), 1u);
            EXPECT_EQ(Le(l.extra, 2, 2), 16u);
            EXPECT_EQ(Le(l.extra, 4, 8), c.real_size);
            EXPECT_EQ(Le(l.extra, 12, 8), c.real_compressed);
        } else {
            EXPECT_EQ(l.size, c.real_size);
            EXPECT_EQ(l.compressed, c.real_compressed);
            EXPECT_EQ(l.extra_len, 0u);
        }
        // real_compressed is used because the 32-bit field may hold only the escape value.
        EXPECT_TRUE(Inflate(b, l.data_at, c.real_compressed) == expect[i].second);
    }
    EXPECT_FALSE(a.entries[0].extra_len);
    EXPECT_GT(a.entries[1].real_size, 1000u);
    // Over 1 MiB compressed against 256 KiB chunks means the data is moved in several pieces.
    EXPECT_GT(a.entries[2].real_compressed, 1u << 20) << "the move takes several pieces";

    // The central directory starts beyond the threshold: ZIP64 end record and locator.
    ASSERT_TRUE(a.zip64_end);
    // 44 is the record's 56 bytes minus the signature and the size field itself.
    EXPECT_EQ(a.z_size, 44u);
    EXPECT_EQ(a.z_made, 45u);
    EXPECT_EQ(a.z_needed, 45u);
    EXPECT_EQ(a.z_disk, 0u);
    EXPECT_EQ(a.z_cd_disk, 0u);
    EXPECT_EQ(a.z_count_disk, 4u);
    EXPECT_EQ(a.z_count, 4u);
    EXPECT_EQ(a.locator_disk, 0u);
    EXPECT_EQ(a.locator_disks, 1u);
    // With `start` at 0, the locator's offset points just past the central directory, which is
    // where the ZIP64 end record must begin.
    EXPECT_EQ(a.locator_offset, a.cd_at + a.z_cd_size);
    // The directory starts beyond the threshold, so the classic record escapes its offset while
    // the count and size still fit.
    EXPECT_EQ(a.cd_offset, 0xFFFFFFFFu);
    EXPECT_EQ(a.cd_size, a.z_cd_size) << "the size still fits";
    EXPECT_EQ(a.count, 4u);
}

TEST_P(ZipWriterTest, Zip64EndRecordForAWideCentralDirectoryOrManyEntries) {
    QS_NEEDS_LINUX_TOOLS();
    struct Case {
        std::size_t entries;
        std::uint64_t threshold;
        bool count_over, size_over;
    };
    const Case cases[] = {
        {40, 2000, false, true},             // 40 long names: the directory outgrows 2000 bytes
        {0xFFFF, 0xFFFFFFFFu, true, false},  // the count field's escape value itself
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.entries);
        const std::string path = dir / "wide.zip";
        {
            FileStream file(path, FileStream::Mode::Create);
            ZipWriter::Options o;
            o.zip64_threshold = k.threshold;
            ZipWriter zip(file, o);
            for (std::size_t i = 0; i < k.entries; ++i) {
                // Entries alternate "x" and "", so the first entry (i = 0) is the one-byte member
                // checked below.
                MemoryStream s(i % 2 ? "" : "x");
                // The names are 37 or 38 bytes, so each central header takes about 84 bytes and 40
                // of them pass 2000.
                zip.Add(s, "a/fairly/long/folder/name/for/entry/" + std::to_string(i));
            }
            zip.Close();
        }
        const std::string b = ReadFile(path);
        RawArchive a = ParseArchive(b);
        ASSERT_TRUE(a.zip64_end);
        EXPECT_EQ(a.z_count, k.entries);
        // With exactly 65535 entries, the count equals the escape value, so readers must be sent
        // to the ZIP64 record.
        EXPECT_EQ(a.count, k.count_over ? 0xFFFFu : k.entries);
        EXPECT_EQ(a.count_disk, a.count);
        EXPECT_EQ(a.cd_size, k.size_over ? 0xFFFFFFFFu : a.z_cd_size);
        // Only the listing is read, so 65535 members are not extracted.
        auto members = ReadWithPython(path, false);
        ASSERT_EQ(members.size(), k.entries);
        EXPECT_EQ(members.back().name,
                  "a/fairly/long/folder/name/for/entry/" + std::to_string(k.entries - 1));
        EXPECT_EQ(members.front().size, 1u);
        EXPECT_EQ(members.front().crc, Crc("x"));
    }
}

// ---- failures ----

// Takes `budget` bytes, then every write fails like a full disk.
class FailingStream final : public Stream {
  public:
    FailingStream(std::uint64_t budget, bool foreign) : budget_(budget), foreign_(foreign) {}
    std::size_t Read(void* buf, std::size_t n) override { return inner_.Read(buf, n); }
    void Write(const void* buf, std::size_t n) override {
        // A write that would cross the budget fails as a whole and writes none of its bytes, so
        // the inner stream holds only what was accepted.
        if (written_ + n > budget_) {
            // Not an Error: this checks how the writer handles a foreign exception type.
            if (foreign_) throw std::runtime_error("device went away");
            throw Error("Cannot write file \"x\". No space left on device");
        }
        written_ += n;
        inner_.Write(buf, n);
    }
    std::uint64_t Position() const override { return inner_.Position(); }
    void Seek(std::uint64_t pos) override { inner_.Seek(pos); }
    std::uint64_t Size() const override { return inner_.Size(); }

  private:
    MemoryStream inner_;
    std::uint64_t written_ = 0;
    std::uint64_t budget_;
    bool foreign_;
};

TEST_P(ZipWriterTest, OutputFailuresSurfaceAsErrorsAndBreakTheArchive) {
    const std::string big = Varied(4 << 20, 21);
    struct Case {
        std::uint64_t budget;
        bool foreign;
        const char* where;
        const char* message;
    };
    const Case cases[] = {
        {10, false, "first local header", "No space left on device"},
        {5000, false, "streamed entry", "No space left on device"},
        {5000, true, "streamed entry", "device went away"},
        {0, false, "central directory", "No space left on device"},  // budget set below
    };
    // The bytes of the whole archive, to put the last failure into the central directory.
    std::uint64_t full = 0;
    {
        // The same options as each failing case, so `full` is the size that each case would reach.
        MemoryStream probe;
        ZipWriter::Options o;
        o.chunk = 64 * 1024;
        o.threads = 2;
        ZipWriter zip(probe, o);
        MemoryStream small("small");
        zip.Add(small, "a");
        zip.BeginEntry("big");
        zip.Write(big.data(), big.size());
        zip.EndEntry();
        zip.Close();
        full = probe.Size();
    }
    for (Case k : cases) {
        SCOPED_TRACE(k.where);
        // The failure falls in the archive's last 30 bytes, past all entry data, because two
        // central headers and the end record together take more than that.
        if (k.budget == 0) k.budget = full - 30;
        FailingStream out(k.budget, k.foreign);
        ZipWriter::Options o;
        o.chunk = 64 * 1024;
        o.threads = 2;
        ZipWriter zip(out, o);
        std::string message;
        try {
            MemoryStream small("small");
            zip.Add(small, "a");
            zip.BeginEntry("big");
            for (std::size_t at = 0; at < big.size(); at += 100000)
                zip.Write(big.data() + at, std::min<std::size_t>(100000, big.size() - at));
            zip.EndEntry();
            zip.Close();
        } catch (const Error& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(k.message), std::string::npos) << message;
        // Once broken, the archive stays broken: no hang, the same reason again.
        try {
            // The failed state is kept: Close must throw again with the first message, not try to
            // finish the archive.
            zip.Close();
            ADD_FAILURE() << "Close after a failure succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_THROW(zip.BeginEntry("more"), Error);
    }
}

TEST_P(ZipWriterTest, UnreadableSourceBreaksTheArchive) {
    class BadSource final : public Stream {
      public:
        // Every read fails; Size reports 10 bytes, so Add has something to read.
        std::size_t Read(void*, std::size_t) override {
            throw Error("Cannot read file \"src\". Input/output error");
        }
        void Write(const void*, std::size_t) override {}
        std::uint64_t Position() const override { return 0; }
        void Seek(std::uint64_t) override {}
        std::uint64_t Size() const override { return 10; }
    } source;
    MemoryStream out;
    ZipWriter zip(out);
    try {
        zip.Add(source, "x");
        ADD_FAILURE() << "Add succeeded";
    } catch (const Error& e) {
        // The source's message must arrive word for word.
        EXPECT_EQ(std::string(e.what()), "Cannot read file \"src\". Input/output error");
    }
    EXPECT_THROW(zip.Close(), Error);
}

TEST_P(ZipWriterTest, MisuseIsRefusedWithAClearError) {
    MemoryStream out;
    ZipWriter zip(out);
    // No entry has begun, so there is nothing to write to or end.
    EXPECT_THROW(zip.Write("x", 1), Error);
    EXPECT_THROW(zip.EndEntry(), Error);
    MemoryStream named("x");
    // A name longer than 65535 bytes cannot fit the 2-byte name length field.
    EXPECT_THROW(zip.Add(named, std::string(70000, 'n')), Error);
    zip.BeginEntry("open");
    try {
        zip.BeginEntry("second");
        ADD_FAILURE() << "a second entry began";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\"open\" is not finished"), std::string::npos);
    }
    // The entry opened before the refused second BeginEntry still takes data.
    zip.Write("data", 4);
    zip.EndEntry();  // the refused calls did not disturb the entry
    zip.Close();
    zip.Close();  // closing twice is harmless
    MemoryStream more("more");
    EXPECT_THROW(zip.Add(more, "late"), Error);
    // The archive must hold only the entry named "open"; the refused calls added nothing.
    RawArchive a = ParseArchive(out.View());
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(Inflate(out.View(), a.entries[0].local.data_at, a.entries[0].compressed), "data");
}

TEST_P(ZipWriterTest, UnfinishedEntryIsNeverPassedOffAsComplete) {
    const std::string big = Varied(5 << 20, 33);
    ZipWriter::Options o;
    o.chunk = 64 * 1024;
    o.threads = 2;
    {
        // Close refuses; the archive gets no central directory.
        MemoryStream out;
        ZipWriter zip(out, o);
        zip.BeginEntry("sheet");
        zip.Write(big.data(), big.size());
        // Close refuses the unfinished entry, yet it still leaves the writer closed.
        EXPECT_THROW(zip.Close(), Error);
        EXPECT_FALSE(zip.IsOpen());
        EXPECT_THROW(ParseArchive(out.View()), std::runtime_error) << "no end record";
    }
    {
        // Dropped mid-entry with chunks in flight: the workers stop, nothing more is written.
        MemoryStream out;
        std::uint64_t size_at_drop;
        {
            ZipWriter zip(out, o);
            zip.BeginEntry("sheet");
            zip.Write(big.data(), big.size());
            // The size is taken after the writes but before the destructor runs.
            size_at_drop = out.Size();
        }
        EXPECT_EQ(out.Size(), size_at_drop);
    }
}

TEST_P(ZipWriterTest, DestructorCompletesAnOpenArchive) {
    QS_NEEDS_LINUX_TOOLS();
    TempDir dir;
    {
        FileStream file(dir / "a.zip", FileStream::Mode::Create);
        ZipWriter zip(file);
        MemoryStream s("kept");
        // The writer is never closed explicitly; its destructor must write the directory.
        zip.Add(s, "kept.txt");
    }
    ExpectMembers(ReadWithPython(dir / "a.zip"), {{"kept.txt", "kept"}});
}

// ---- writing in place ----

TEST_P(ZipWriterTest, ReservedRoomCommitsInPlaceWhateverTheSizes) {
    // Pieces of every size against a small chunk: from one byte to several chunks at once,
    // mixed with plain writes, committing less than was asked for and nothing at all.
    const std::string data = Varied(400000, 21);
    ZipWriter::Options o;
    o.chunk = 16 * 1024;
    o.threads = 2;
    MemoryStream out;
    {
        ZipWriter zip(out, o);
        zip.BeginEntry("in place");
        std::size_t at = 0;
        for (std::size_t step = 0; at < data.size(); ++step) {
            // `min` runs 1, 2, 4, ... up to 65536, which is four 16 KiB chunks.
            const std::size_t min = std::size_t{1} << (step % 17);  // up to four chunks
            // Less is committed than reserved: `min - min/(step%3+2)` gives 24 of 32 at step 5 and
            // 1 of 1 at step 0, capped by the data left.
            const std::size_t n = std::min(data.size() - at, min - min / (step % 3 + 2));
            // Every fifth step is a plain Write, so the two paths interleave within one entry.
            if (step % 5 == 4) {
                zip.Write(data.data() + at, n);
            } else {
                std::span<char> room = zip.Reserve(min);
                ASSERT_GE(room.size(), min);
                std::memcpy(room.data(), data.data() + at, n);
                zip.Commit(n);
            }
            at += n;
            // Every seventh step reserves room and commits nothing, which must add no bytes to the
            // entry.
            if (step % 7 == 0) {
                zip.Reserve(100);
                zip.Commit(0);
            }
        }
        zip.EndEntry();
        zip.Close();
    }
    RawArchive a = ParseArchive(out.View());
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].crc, Crc(data));
    EXPECT_TRUE(Inflate(out.View(), a.entries[0].local.data_at, a.entries[0].compressed) == data);
}

TEST_P(ZipWriterTest, ReserveAndCommitRefuseMisuse) {
    MemoryStream out;
    ZipWriter zip(out);
    // Reserve needs an open entry.
    EXPECT_THROW(zip.Reserve(1), Error) << "no entry begun";
    zip.BeginEntry("e");
    std::span<char> room = zip.Reserve(8);
    std::memcpy(room.data(), "abc", 3);
    // One byte more than the room that was returned.
    EXPECT_THROW(zip.Commit(room.size() + 1), Error) << "more than was reserved";
    // The refusal breaks the archive: the entry cannot be trusted any more.
    EXPECT_THROW(zip.EndEntry(), Error);
    EXPECT_THROW(zip.Close(), Error);
}

// ISA-L's CRC is zlib's, for every length and alignment, and zlib's combine joins its pieces.
TEST(DeflateBackend, CrcOfEveryBackEndIsZlibs) {
    const std::string data = Varied(70000, 4);
    for (DeflateBackend b : AvailableDeflateBackends()) {
        SCOPED_TRACE(DeflateBackendName(b));
        // Start offsets of 0, 1, 3 and 7 vary the alignment of the data each CRC reads.
        for (std::size_t offset : {0, 1, 3, 7}) {
            for (std::size_t len : {0, 1, 15, 16, 63, 64, 65, 255, 4096, 65536}) {
                const std::string_view piece = std::string_view(data).substr(offset, len);
                ASSERT_EQ(Crc32(b, 0, piece.data(), piece.size()), Crc(piece))
                    << offset << "+" << len;
            }
        }
        // The CRC of the whole is built two ways from its pieces: joined with Crc32Combine, and
        // carried on by seeding Crc32 with the head's value.
        const std::uint32_t head = Crc32(b, 0, data.data(), 1000);
        const std::uint32_t tail = Crc32(b, 0, data.data() + 1000, data.size() - 1000);
        EXPECT_EQ(Crc32Combine(head, tail, data.size() - 1000), Crc(data));
        EXPECT_EQ(Crc32(b, head, data.data() + 1000, data.size() - 1000), Crc(data));
    }
    // A back end's name must map back to the same back end.
    EXPECT_EQ(DeflateBackendFromName(DeflateBackendName(DefaultDeflateBackend())),
              DefaultDeflateBackend());
    // An unknown name is refused with an Error.
    EXPECT_THROW(DeflateBackendFromName("brotli"), Error);
}

}  // namespace
}  // namespace qs
