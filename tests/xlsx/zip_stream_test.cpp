// SPDX-License-Identifier: Apache-2.0
// The ZIP writer into a stream it may not seek: sizes and CRCs after each entry's data, read
// back by Python's zipfile and unzip, and the case it cannot stream refused.
#include <gtest/gtest.h>

#include <string>

#include "export/types.h"
#include "tests/xlsx/forward_only_stream.h"
#include "tests/xlsx/zip_test_util.h"
#include "xlsx/zip_writer.h"

namespace qs {
namespace {

TEST(ZipStream, EntriesCarryDataDescriptors) {
    QS_NEEDS_LINUX_TOOLS();
    test::ForwardOnlyStream pipe;
    ZipWriter::Options options;
    options.streamed = true;
    options.chunk = 4096;  // several chunks per entry, compressed on the workers
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "<row r=\"" + std::to_string(i) + "\"/>";
    {
        ZipWriter zip(pipe, options);
        MemoryStream small("small part");
        zip.Add(small, "a.xml");
        zip.BeginEntry("b.xml");
        zip.Write(big.data(), big.size());
        zip.EndEntry();
        zip.BeginEntry("empty.xml");
        zip.EndEntry();
        zip.Close();
    }
    test::TempDir dir;
    const std::string path = dir.File("piped.zip");
    test::WriteFile(path, pipe.bytes);
    const std::vector<test::ZipInfo> members = test::ReadWithPython(path);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].content, "small part");
    EXPECT_EQ(members[1].content, big);
    EXPECT_EQ(members[2].content, "");
    for (const test::ZipInfo& m : members) EXPECT_EQ(m.flags & 8, 8) << m.name;
    if (test::Shell("command -v unzip").status == 0) {
        const test::Run r = test::Shell("unzip -tq " + test::Quote(path));
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

// A local header written before the data cannot announce ZIP64 sizes: such an entry is refused
// with a message, never written with sizes cut to 32 bits.
TEST(ZipStream, EntryNeedingZip64IsRefused) {
    test::ForwardOnlyStream pipe;
    ZipWriter::Options options;
    options.streamed = true;
    options.zip64_threshold = 100;  // stands for 4 GiB
    ZipWriter zip(pipe, options);
    zip.BeginEntry("big.xml");
    const std::string data(300, 'x');
    zip.Write(data.data(), data.size());
    try {
        zip.EndEntry();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("larger than 4 GiB"), std::string::npos) << e.what();
    }
    EXPECT_THROW(zip.Close(), Error);
}

}  // namespace
}  // namespace qs
