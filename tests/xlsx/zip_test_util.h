// SPDX-License-Identifier: Apache-2.0
// Python's zipfile as the judge of the archives the zip tests write: what a consumer sees of
// each member, and its bytes.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_util.h"

namespace qs::test {

// Names and contents of members, in directory order.
using Contents = std::vector<std::pair<std::string, std::string>>;

// One member as Python's zipfile sees it.
struct ZipInfo {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
    int flags = 0;
    int create_version = 0;
    int create_system = 0;
    int extract_version = 0;
    int method = 0;
    std::string extra_hex;
    std::string content;
};

inline std::string FromHex(const std::string& hex) {
    std::string r;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        r.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return r;
}

// Reads the archive with zip_check.py, which also checks every CRC; an archive zipfile rejects
// throws with its reason. Without contents, only the listing comes back.
inline std::vector<ZipInfo> ReadWithPython(const std::string& archive, bool contents = true) {
    TempDir out;
    std::string errors;
    const Run r = RunReader("zip_check.py", {archive, contents ? out.Path() : "-"}, &errors);
    if (r.status != 0) throw std::runtime_error("zipfile rejects the archive: " + errors);
    std::vector<ZipInfo> members;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string v; std::getline(fields, v, '\t');) f.push_back(v);
        if (f.size() == 12) f.push_back("");  // an empty extra field ends the line
        if (f.size() != 13) throw std::runtime_error("unexpected line: " + line);
        ZipInfo m;
        m.name = FromHex(f[1]);
        m.crc = static_cast<std::uint32_t>(std::stoul(f[2], nullptr, 16));
        m.size = std::stoull(f[3]);
        m.compressed = std::stoull(f[4]);
        m.flags = std::stoi(f[6]);
        m.create_version = std::stoi(f[7]);
        m.create_system = std::stoi(f[8]);
        m.extract_version = std::stoi(f[9]);
        m.method = std::stoi(f[10]);
        m.extra_hex = f[12];
        if (contents) m.content = ReadFile(out / f[0]);
        members.push_back(std::move(m));
    }
    return members;
}

// Without Python (a Windows build), the tests' own reader over zlib judges instead.
inline Contents ReadContentsWithPython(const std::string& archive) {
    Contents contents;
    if (!kHaveLinuxTools) {
        for (ZipEntry& e : ReadZip(ReadFile(archive))) contents.emplace_back(e.name, e.data);
        return contents;
    }
    for (ZipInfo& m : ReadWithPython(archive)) contents.emplace_back(m.name, std::move(m.content));
    return contents;
}

}  // namespace qs::test
