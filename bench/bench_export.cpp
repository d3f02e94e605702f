// Exports a synthetic ten-column grid to XLSX and prints one line of figures.
//
//   bench_export [--rows N] [--out PATH] [--stream] [--deflate isal|zlib]
//
// --stream exports into memory (the stream variant) and then writes that to PATH; --deflate picks
// one of the Deflate back ends built in (the result line names the one used).
// The dataset computes each record from its number, so the program's memory is the exporter's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "export/grid_export.h"
#include "export/memory_grid.h"
#include "export/number_format.h"
#include "export/stream.h"
#include "xlsx/deflate_backend.h"
#include "xlsx/grid_export_as_xlsx.h"

using namespace qs;

namespace {

FieldValue Compute(std::int64_t i, int field, std::string& scratch) {
    static const std::int64_t kBorn = DaysFromDate(2000, 1, 1);
    switch (field) {
        case 0:
            return FieldValue::MakeInt(i + 1);
        case 1:
            return FieldValue::MakeInt(9007199254740993LL + i);
        case 2:
            return FieldValue::MakeFloat(static_cast<double>(i) * 1.25 - 1000.5);
        case 3:
            return FieldValue::MakeFloat(static_cast<double>(i % 1000) + 0.5);
        case 4:
            return FieldValue::MakeFloat(static_cast<double>(0.1f));
        case 5: {
            if (i % 7 == 3) return FieldValue::MakeText("A&B <c> \"q\" 'a'");
            if (i % 11 == 5)
                return FieldValue::MakeText(
                    std::string_view("bell\x01"
                                     "char",
                                     9));
            if (i % 13 == 7) return FieldValue::MakeText("สวัสดี");
            char buf[kIntTextMax];
            scratch.assign("Name ");
            scratch.append(buf, AppendInt(buf, i + 1));
            return FieldValue::MakeText(scratch);
        }
        case 6: {
            if (i % 5 == 4) return FieldValue::MakeNull();
            char buf[kIntTextMax];
            scratch.assign("note ");
            scratch.append(buf, AppendInt(buf, i + 1));
            return FieldValue::MakeText(scratch);
        }
        case 7:
            return FieldValue::MakeDateTime(DateFromDays(kBorn + i % 10000));
        case 8: {
            static const std::int64_t kStamp = DaysFromDate(2024, 1, 1);
            const std::int64_t minutes = i;
            DateTimeValue v = DateFromDays(kStamp + minutes / 1440);
            v.hour = static_cast<int>(minutes % 1440 / 60);
            v.minute = static_cast<int>(minutes % 60);
            return FieldValue::MakeDateTime(v);
        }
        case 9:
            return FieldValue::MakeBool(i % 2 == 0);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t rows = 100000;
    std::string out = "bench.xlsx";
    bool use_stream = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
            rows = std::atoll(argv[++i]);
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "--stream")) {
            use_stream = true;
        } else if (!std::strcmp(argv[i], "--deflate") && i + 1 < argc) {
            try {
                SetDeflateBackend(DeflateBackendFromName(argv[++i]));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                return 2;
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rows N] [--out PATH] [--stream] [--deflate isal|zlib]\n",
                         argv[0]);
            return 2;
        }
    }

    MemoryDataset ds({{"ID", ftInteger},
                      {"CODE", ftLargeint},
                      {"AMOUNT", ftFloat},
                      {"PRICE", ftBCD},
                      {"RATIO", ftSingle},
                      {"NAME", ftString},
                      {"NOTE", ftString},
                      {"BORN", ftDate},
                      {"STAMP", ftTimeStamp},
                      {"ACTIVE", ftBoolean}},
                     rows, Compute);
    MemoryGrid grid(&ds);
    for (int c = 0; c < grid.ColumnCount(); ++c) grid.ColumnAt(c).width = 64;

    const auto start = std::chrono::steady_clock::now();
    std::uint64_t bytes = 0;
    try {
        if (use_stream) {
            SafeFile file(out);  // a bad target fails before the export
            MemoryStream memory;
            WriteGridToExportStream(ExportClassOf<GridExportAsXlsx>(), grid, memory, true);
            file.stream().Write(memory.Data().data(), memory.Data().size());
            file.Commit();
            bytes = memory.Size();
        } else {
            SaveGridToExportFile(ExportClassOf<GridExportAsXlsx>(), grid, out, true);
            std::ifstream file(out, std::ios::binary | std::ios::ate);
            const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
            if (size < 0) throw Error("Cannot read back \"" + out + "\".");
            bytes = static_cast<std::uint64_t>(size);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("rows=%lld cells=%lld bytes=%llu seconds=%.3f deflate=%s\n",
                static_cast<long long>(rows), static_cast<long long>(rows) * grid.ColumnCount(),
                static_cast<unsigned long long>(bytes), seconds,
                DeflateBackendName(DefaultDeflateBackend()));
    return 0;
}
