// SPDX-License-Identifier: Apache-2.0
// The compression side alone: worksheet-like markup through the zip writer's in-place writing,
// into an archive on disk, with the Deflate back end of your choice. Prints one line of figures.
//
//   bench_zip [--mb N] [--out PATH] [--deflate isal|zlib] [--threads N]
//
// The markup is made once (64 MiB) and fed over and over, so the figures are the writer's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>

#include "export/safe_file.h"
#include "xlsx/deflate_backend.h"
#include "xlsx/zip_writer.h"

using namespace qs;

namespace {

// Rows shaped as the exporter writes them: numbers, shared-looking text, dates, booleans.
std::string Markup(std::size_t bytes) {
    // The loop below stops only once the text has reached the asked size, so the last row runs
    // past it; the 4096 bytes of slack let that final row, far shorter than 4096, be appended
    // without a regrowth.
    std::string s;
    s.reserve(bytes + 4096);
    // Rows start at 2, and the loop stops on a whole row, so the result is at least the asked
    // size.
    for (long r = 2; s.size() < bytes; ++r) {
        const std::string n = std::to_string(r);
        s += "<row r=\"" + n + "\" spans=\"1:10\" x14ac:dyDescent=\"0.25\">";
        s += "<c r=\"A" + n + "\" s=\"2\"><v>" + std::to_string(r - 1) + "</v></c>";
        s += "<c r=\"B" + n + "\" s=\"2\" t=\"str\"><v>" + std::to_string(9007199254740993LL + r) +
             "</v></c>";
        s += "<c r=\"C" + n + "\" s=\"3\"><v>" + std::to_string(r * 1.25 - 1000.5) + "</v></c>";
        s += "<c r=\"D" + n + "\" s=\"3\"><v>" + std::to_string(r % 1000) + ".5</v></c>";
        s += "<c r=\"E" + n + "\" s=\"3\"><v>0.100000001490116</v></c>";
        s += "<c r=\"F" + n + "\" s=\"4\" t=\"inlineStr\"><is><t>Name " + n + "</t></is></c>";
        // Column G is left out of every fifth row (r = 5, 10, ...), so row lengths vary.
        if (r % 5 != 0)
            s += "<c r=\"G" + n + "\" s=\"4\" t=\"inlineStr\"><is><t>note " + n + "</t></is></c>";
        s += "<c r=\"H" + n + "\" s=\"5\"><v>" + std::to_string(36526 + r % 10000) + "</v></c>";
        // The integer part grows by one every 1440 rows and the digits after the point come from r
        // % 1440 * 694; for r = 1441 this gives 45293.694.
        s += "<c r=\"I" + n + "\" s=\"6\"><v>" + std::to_string(45292 + r / 1440) + "." +
             std::to_string(r % 1440 * 694) + "</v></c>";
        // Odd rows get False and even rows get True.
        s += "<c r=\"J" + n + "\" s=\"4\" t=\"inlineStr\"><is><t>" + (r % 2 ? "False" : "True") +
             "</t></is></c></row>";
    }
    return s;
}

// This is processor time as std::clock reports it, printed beside the wall time.
double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults are 480 MiB of input through two threads.
    std::size_t mb = 480;
    std::string out = "bench_zip.zip";
    ZipWriter::Options options;
    options.threads = 2;
    for (int i = 1; i < argc; ++i) {
        // Each flag takes the next argument; a flag given last without a value, or any unknown
        // argument, ends in the usage text with status 2.
        if (!std::strcmp(argv[i], "--mb") && i + 1 < argc) {
            // Text that is not a number reads as 0, which writes an empty entry.
            mb = static_cast<std::size_t>(std::atoll(argv[++i]));
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            options.threads = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--deflate") && i + 1 < argc) {
            try {
                // An unknown back end name throws; its message is printed and the program exits
                // with status 2.
                options.backend = DeflateBackendFromName(argv[++i]);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                return 2;
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--mb N] [--out PATH] [--deflate isal|zlib] [--threads N]\n",
                         argv[0]);
            return 2;
        }
    }
    // The markup is built before either clock starts, so making it is not counted in the figures.
    const std::string markup = Markup(64u << 20);
    // The input is N MiB; the default 480 becomes 503316480 bytes.
    const std::uint64_t total = static_cast<std::uint64_t>(mb) << 20;
    std::uint64_t archive = 0;
    const double cpu_start = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    try {
        SafeFile file(out);
        {
            // The writer lives in its own scope, so it is gone before the file's size is read and
            // the file is committed.
            ZipWriter zip(file.stream(), options);
            zip.BeginEntry("xl/worksheets/sheet1.xml");
            std::size_t at = 0;
            for (std::uint64_t done = 0; done < total;) {
                std::span<char> room = zip.Reserve(4096);
                // n is the least of the reserved room, the markup left before its end and the
                // input still owed, so memcpy never reads past the markup and the total is never
                // exceeded.
                const std::size_t n = static_cast<std::size_t>(
                    std::min<std::uint64_t>({room.size(), markup.size() - at, total - done}));
                std::memcpy(room.data(), markup.data() + at, n);
                // Only the n bytes actually filled are handed to the writer.
                zip.Commit(n);
                done += n;
                // When the copy reaches the markup's end, at wraps to 0 and the next pass starts
                // from the first row again.
                at = (at + n) % markup.size();
            }
            zip.EndEntry();
            zip.Close();
        }
        archive = file.stream().Size();
        file.Commit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_zip failed: %s\n", e.what());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu_start;
    // ratio is the archive's size over the input's, and MBps counts MiB per wall second, so 480
    // MiB in 2 s prints 240.
    std::printf("input=%llu bytes=%llu ratio=%.4f seconds=%.3f cpu=%.3f MBps=%.0f deflate=%s\n",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(archive),
                static_cast<double>(archive) / static_cast<double>(total), seconds, cpu,
                static_cast<double>(total) / (1 << 20) / seconds,
                DeflateBackendName(options.backend));
    return 0;
}
