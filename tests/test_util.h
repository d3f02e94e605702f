// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the export core tests: a temporary folder, a minimal archive reader over zlib
// (to look inside what we wrote) and a way to run the Python reader scripts.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qs::test {

// The paths of the tests are UTF-8, as the program's; Windows would read a plain string in its
// ANSI code page.
inline std::filesystem::path U8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Whether the tools the tests read workbooks with (Python, unzip, LibreOffice) can run: they are
// Linux programs, out of reach of a Windows build.
#ifdef _WIN32
inline constexpr bool kHaveLinuxTools = false;
#else
inline constexpr bool kHaveLinuxTools = true;
#endif

// At the top of a test that judges its result with those tools.
#define QS_NEEDS_LINUX_TOOLS()                                                   \
    if (!::qs::test::kHaveLinuxTools)                                            \
    GTEST_SKIP() << "judged with Python, unzip or LibreOffice, which are Linux " \
                    "programs; the Linux run covers it"

// A new, empty folder in the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::random_device seed;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; path_.empty(); ++attempt) {
            const auto candidate = base / ("qs-test-" + std::to_string(seed()));
            if (std::filesystem::create_directory(candidate)) path_ = PathText(candidate);
            if (attempt == 100) throw std::runtime_error("cannot create a temporary folder");
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }
    const std::string& Path() const { return path_; }
    // Every name in the folder: shows leftover temporary files.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.insert(PathText(e.path().filename()));
        return names;
    }

  private:
    std::string path_;
};

// The archive entries of a one-sheet workbook, in the order they are written.
inline const std::vector<std::string> kOneSheetPackageOrder = {"xl/theme/theme1.xml",
                                                               "_rels/.rels",
                                                               "docProps/app.xml",
                                                               "docProps/core.xml",
                                                               "xl/_rels/workbook.xml.rels",
                                                               "xl/workbook.xml",
                                                               "[Content_Types].xml",
                                                               "xl/worksheets/sheet1.xml",
                                                               "xl/styles.xml"};

// A missing file is an error, not an empty text: a test must not mistake one for the other.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(U8Path(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(U8Path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

struct ZipEntry {
    std::string name;
    std::string data;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
};

// The little-endian number of `width` bytes at `at`.
inline std::uint64_t Le(std::string_view b, std::uint64_t at, int width) {
    if (at + width > b.size()) throw std::runtime_error("record runs past the end of the archive");
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Reads the entries of an archive without ZIP64 through its central directory.
inline std::vector<ZipEntry> ReadZip(const std::string& zip) {
    std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) throw std::runtime_error("no end record");
    std::size_t count = Le(zip, eocd + 10, 2);
    std::size_t at = Le(zip, eocd + 16, 4);
    std::vector<ZipEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        if (zip.compare(at, 4, "PK\x01\x02", 4) != 0) throw std::runtime_error("bad central");
        ZipEntry e;
        e.method = static_cast<std::uint16_t>(Le(zip, at + 10, 2));
        e.crc = static_cast<std::uint32_t>(Le(zip, at + 16, 4));
        std::size_t csize = Le(zip, at + 20, 4), usize = Le(zip, at + 24, 4);
        std::size_t nlen = Le(zip, at + 28, 2), xlen = Le(zip, at + 30, 2),
                    clen = Le(zip, at + 32, 2);
        std::size_t local = Le(zip, at + 42, 4);
        e.name = zip.substr(at + 46, nlen);
        std::size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
        e.data.resize(usize);
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
        z.avail_in = static_cast<uInt>(csize);
        z.next_out = reinterpret_cast<Bytef*>(e.data.data());
        z.avail_out = static_cast<uInt>(usize);
        int rc = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        if (rc != Z_STREAM_END) throw std::runtime_error("inflate failed for " + e.name);
        out.push_back(std::move(e));
        at += 46 + nlen + xlen + clen;
    }
    return out;
}

inline std::string EntryText(const std::vector<ZipEntry>& entries, const std::string& name) {
    for (const auto& e : entries)
        if (e.name == name) return e.data;
    throw std::runtime_error("no entry " + name);
}

struct Run {
    int status = -1;
    std::string output;
};

// Runs a shell command and collects its standard output only; status is -1 when it could not
// run or did not exit normally.
inline Run Capture(const std::string& command) {
    Run r;
#ifdef _WIN32
    FILE* p = _popen(command.c_str(), "r");
#else
    FILE* p = popen(command.c_str(), "r");
#endif
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
#ifdef _WIN32
    r.status = _pclose(p);
#else
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return r;
}

// Runs a shell command and collects its standard output and error.
inline Run Shell(const std::string& command) {
    return Capture(command + " 2>&1");
}

// One shell word, whatever the text holds.
inline std::string Quote(std::string_view text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Debian's interpreter: the reader libraries (openpyxl) come from Debian's packages.
inline const std::string kPython = "/usr/bin/python3";

inline std::string ReaderScript(const std::string& name) {
    return std::string(QS_SOURCE_DIR) + "/tests/readers/" + name;
}

// Runs the Python reader script `name` on `args`. Without `errors` its error output joins the
// output; with it, the output is only what the script printed, for parsing, and the error
// output goes to `errors`.
inline Run RunReader(const std::string& name, const std::vector<std::string>& args,
                     std::string* errors = nullptr) {
    std::string command = kPython + " " + Quote(ReaderScript(name));
    for (const std::string& a : args) command += " " + Quote(a);
    if (!errors) return Shell(command);
    TempDir dir;
    Run r = Capture(command + " 2>" + Quote(dir / "stderr"));
    *errors = ReadFile(dir / "stderr");
    return r;
}

// Has parts_check.py read `xml` in `mode`: Python's own XML parser is the judge.
inline Run RunPartsCheck(const std::string& mode, std::string_view xml) {
    TempDir dir;
    WriteFile(dir / "part.xml", xml);
    return RunReader("parts_check.py", {mode, dir / "part.xml"});
}

}  // namespace qs::test
