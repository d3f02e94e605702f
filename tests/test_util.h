// Helpers shared by the export core tests: a temporary folder, a minimal archive reader over zlib
// (to look inside what we wrote) and a way to run the Python reader scripts.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qs::test {

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/qs-test-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct ZipEntry {
    std::string name;
    std::string data;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
};

inline std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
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
        e.crc = Le(zip, at + 16, 4);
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

// Runs a shell command and collects its standard output and error.
inline Run Shell(const std::string& command) {
    Run r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Debian's interpreter: the reader libraries (openpyxl) come from Debian's packages.
inline const std::string kPython = "/usr/bin/python3";

inline std::string ReaderScript(const std::string& name) {
    return std::string(QS_SOURCE_DIR) + "/tests/readers/" + name;
}

}  // namespace qs::test
