// SPDX-License-Identifier: Apache-2.0
// Exports a synthetic ten-column grid to XLSX and prints one line of figures.
//
//   bench_export [--rows N] [--out PATH] [--stream] [--deflate isal|zlib] [--memory-grid]
//
// --stream exports into memory (the stream variant) and then writes that to PATH; --deflate picks
// one of the Deflate back ends built in (the result line names the one used). The line also
// gives the processor time of the whole process and of the thread that writes the worksheet
// text (the rest is compression on the worker threads), which a busy machine moves less than
// the wall time. The records come from a grid whose fields compute their values directly;
// --memory-grid reads the same values through the in-memory grid's generator instead, a
// std::function call and a dataset look-up per value more.
// The dataset computes each record from its number, so the program's memory is the exporter's.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/computed_grid.h"
#include "export/grid_export.h"
#include "export/memory_grid.h"
#include "export/number_format.h"
#include "export/safe_file.h"
#include "xlsx/deflate_backend.h"
#include "xlsx/grid_export_as_xlsx.h"

using namespace qs;

namespace {

// The calendar dates the records use, worked out before the clock starts: the export is what
// is measured, not the day arithmetic.
std::vector<DateTimeValue> born_dates, stamp_dates;

void MakeCalendar(std::int64_t rows) {
    const std::int64_t born = DaysFromDate(2000, 1, 1);
    for (std::int64_t d = 0; d < 10000; ++d) born_dates.push_back(DateFromDays(born + d));
    const std::int64_t stamp = DaysFromDate(2024, 1, 1);
    for (std::int64_t d = 0; d <= rows / 1440; ++d) stamp_dates.push_back(DateFromDays(stamp + d));
}

// "prefix" and the number, in scratch.
std::string_view Numbered(std::string& scratch, std::string_view prefix, std::int64_t n) {
    scratch.resize(prefix.size() + kIntTextMax);
    std::memcpy(scratch.data(), prefix.data(), prefix.size());
    const char* end = AppendInt(scratch.data() + prefix.size(), n);
    return {scratch.data(), static_cast<std::size_t>(end - scratch.data())};
}

FieldValue Compute(std::int64_t i, int field, std::string& scratch) {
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
            return FieldValue::MakeText(Numbered(scratch, "Name ", i + 1));
        }
        case 6:
            if (i % 5 == 4) return FieldValue::MakeNull();
            return FieldValue::MakeText(Numbered(scratch, "note ", i + 1));
        case 7:
            return FieldValue::MakeDateTime(born_dates[static_cast<std::size_t>(i % 10000)]);
        case 8: {
            DateTimeValue v = stamp_dates[static_cast<std::size_t>(i / 1440)];
            v.hour = static_cast<int>(i % 1440 / 60);
            v.minute = static_cast<int>(i % 60);
            return FieldValue::MakeDateTime(v);
        }
        case 9:
            return FieldValue::MakeBool(i % 2 == 0);
    }
    return {};
}

template <int F>
FieldValue ComputeField(std::int64_t i, std::string& scratch) {
    return Compute(i, F, scratch);
}

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t rows = 100000;
    std::string out = "bench.xlsx";
    bool use_stream = false;
    bool memory_grid = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
            rows = std::atoll(argv[++i]);
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "--stream")) {
            use_stream = true;
        } else if (!std::strcmp(argv[i], "--memory-grid")) {
            memory_grid = true;
        } else if (!std::strcmp(argv[i], "--deflate") && i + 1 < argc) {
            try {
                SetDeflateBackend(DeflateBackendFromName(argv[++i]));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                return 2;
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rows N] [--out PATH] [--stream] [--deflate isal|zlib] "
                         "[--memory-grid]\n",
                         argv[0]);
            return 2;
        }
    }

    MakeCalendar(rows);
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
    MemoryGrid memory(&ds);
    for (int c = 0; c < memory.ColumnCount(); ++c) memory.ColumnAt(c).width = 64;
    bench::ComputedGrid computed(rows);
    computed.AddField<ComputeField<0>>("ID", ftInteger);
    computed.AddField<ComputeField<1>>("CODE", ftLargeint);
    computed.AddField<ComputeField<2>>("AMOUNT", ftFloat);
    computed.AddField<ComputeField<3>>("PRICE", ftBCD);
    computed.AddField<ComputeField<4>>("RATIO", ftSingle);
    computed.AddField<ComputeField<5>>("NAME", ftString);
    computed.AddField<ComputeField<6>>("NOTE", ftString);
    computed.AddField<ComputeField<7>>("BORN", ftDate);
    computed.AddField<ComputeField<8>>("STAMP", ftTimeStamp);
    computed.AddField<ComputeField<9>>("ACTIVE", ftBoolean);
    Grid& grid = memory_grid ? static_cast<Grid&>(memory) : computed;
    const auto columns = static_cast<long long>(grid.VisibleColumns().size());

    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double thread_start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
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
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    const double thread_cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread_start;
    std::printf(
        "rows=%lld cells=%lld bytes=%llu seconds=%.3f cpu=%.3f writer_cpu=%.3f deflate=%s\n",
        static_cast<long long>(rows), static_cast<long long>(rows) * columns,
        static_cast<unsigned long long>(bytes), seconds, cpu, thread_cpu,
        DeflateBackendName(DefaultDeflateBackend()));
    return 0;
}
