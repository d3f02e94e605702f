// SPDX-License-Identifier: Apache-2.0
// The export driver's walk over a grid: call order, the record-count stop, restoring the grid,
// and what each data cell hands the writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/grid_export.h"
#include "export/memory_grid.h"
#include "tests/test_util.h"

using namespace qs;

namespace {

// Records every call the driver makes, with what it was given.
class RecordingWriter : public GridExport {
  public:
    // Tests run the export driver with a writer class that logs one line per callback into the
    // vector this field points at, then compare that log and the dataset and grid counters with
    // what the walk must do. The driver creates the writer itself from ExportClassOf, so tests
    // steer and observe it only through these statics, which the fixture resets before each test.
    // The log order is prefix, an optional title, then for each record a "record" line followed by
    // its data cells, and finally a suffix.
    static inline std::vector<std::string>* log = nullptr;
    // Counted in the destructor; each test that checks it expects exactly 1, so the driver
    // destroys the writer it made once, whether the export ends normally or by an exception.
    static inline int destroyed = 0;
    static inline int fail_at_cell = -1;  // throw from this data cell (0-based over the export)
    // When set, the constructor hands this list to SetExpCols, so the writer's own layout (printed
    // by WritePrefix) can differ from the visible columns that WriteTitle receives.
    static inline ColumnsList* own_layout = nullptr;

    RecordingWriter() {
        // Runs inside the driver when it instantiates the writer, so own_layout must be set before
        // Walk is called.
        if (own_layout) SetExpCols(own_layout);
    }
    ~RecordingWriter() override { ++destroyed; }

    // Reports exp_cols_, the writer's layout list, not an argument, which is how the layout test
    // tells the two column lists apart.
    void WritePrefix() override { Log("prefix cols=" + std::to_string(exp_cols_->size())); }
    void WriteSuffix() override { Log("suffix"); }
    void WriteTitle(ColumnsList& cols) override {
        Log("title cols=" + std::to_string(cols.size()));
    }
    // Logs before delegating to the base WriteRecord, whose WriteDataCell calls come next, so each
    // "record" line precedes its own cells.
    void WriteRecord(ColumnsList& cols) override {
        Log("record");
        GridExport::WriteRecord(cols);
    }
    void WriteDataCell(Column& column, ColCellParams& p) override {
        // cells_ counts across the whole export and starts at 0 because of the post-increment; the
        // throw happens before Log, so the failing cell never appears in the log.
        if (cells_++ == fail_at_cell) throw Error("writer failed");
        Log("cell " + column.Title().caption + "=" + p.Text() +
            " align=" + std::to_string(p.alignment_) + " rowcol=" + std::to_string(p.row_) + "," +
            std::to_string(p.col_) + " state=" + std::to_string(p.state_) +
            " check=" + std::to_string(p.GetCheckboxState()) + " font=" + p.font_->name);
        fonts.push_back(p.font_);
    }
    std::vector<const Font*> fonts;

  private:
    // Calls are dropped when log is null, which is the state TearDown leaves behind.
    void Log(const std::string& s) {
        if (log) log->push_back(s);
    }
    int cells_ = 0;
};

struct WalkFixture : ::testing::Test {
    std::vector<std::string> log;
    // Inline statics outlive a test, so a fail_at_cell or own_layout left by one test would
    // otherwise leak into the next.
    void SetUp() override {
        RecordingWriter::log = &log;
        RecordingWriter::destroyed = 0;
        RecordingWriter::fail_at_cell = -1;
        RecordingWriter::own_layout = nullptr;
    }
    void TearDown() override { RecordingWriter::log = nullptr; }

    static void FillNumbers(MemoryDataset& ds, int n) {
        for (int i = 1; i <= n; ++i) ds.AddRow({StoredValue::Int(i)});
    }
    // rfind with position 0 can only match at the start, so this counts the lines that begin with
    // prefix; "cell " with its space avoids counting any other line.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& s : log) n += s.rfind(prefix, 0) == 0;
        return n;
    }
    void Walk(MemoryGrid& grid) {
        MemoryStream out;
        WriteGridToExportStream(ExportClassOf<RecordingWriter>(), grid, out, true);
    }
};

// With no rows the walk still writes prefix, title and suffix, balances its DisableControls, and
// restores the bookmark once.
TEST_F(WalkFixture, EmptyResultWritesPrefixTitleSuffixAndLeavesCursor) {
    MemoryDataset ds({{"ID", ftInteger}});
    MemoryGrid grid(&ds);
    Walk(grid);
    EXPECT_EQ(log, (std::vector<std::string>{"prefix cols=1", "title cols=1", "suffix"}));
    EXPECT_EQ(ds.DisableCount(), 0);
    EXPECT_EQ(grid.restore_bookmark_calls, 1);
    EXPECT_EQ(RecordingWriter::destroyed, 1);
}

// The count is taken once before the first record and tested after each record.
TEST_F(WalkFixture, RecordCountStop) {
    // A null reported count lets the dataset give its true count of 10 rows.
    struct Case {
        const char* name;
        std::optional<std::int64_t> reported;
        bool sequenced;
        int expected_records;
    };
    // The walk stops once the records written reach the count taken before the first record, and
    // only for a sequenced dataset: 3 reported gives 3 records, and 0 reported still gives 1
    // because the test comes after the first record is written.
    const Case cases[] = {
        {"true count", std::nullopt, true, 10},
        {"fewer reported", 3, true, 3},
        {"zero reported still writes the first", 0, true, 1},
        {"not sequenced walks to the end", 2, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        MemoryDataset ds({{"ID", ftInteger}});
        FillNumbers(ds, 10);
        ds.reported_record_count = c.reported;
        ds.sequenced = c.sequenced;
        MemoryGrid grid(&ds);
        Walk(grid);
        EXPECT_EQ(Count("record"), c.expected_records);
        // RecordCount and First are each called exactly once per walk, whatever the stop condition
        // turns out to be.
        EXPECT_EQ(ds.record_count_calls, 1);
        EXPECT_EQ(ds.first_calls, 1);
        EXPECT_EQ(log.back(), "suffix");
    }
}

TEST_F(WalkFixture, WriterErrorRestoresGridAndSkipsSuffix) {
    MemoryDataset ds({{"ID", ftInteger}, {"NAME", ftString}});
    for (int i = 1; i <= 10; ++i) ds.AddRow({StoredValue::Int(i), StoredValue::Text("x")});
    // The cursor sits on row 6 before the export and must be back there after the failure.
    ds.MoveTo(6);
    ds.DisableControls();  // an outer freeze that must survive the export
    MemoryGrid grid(&ds);
    // Zero-based, with two cells per record: records 1 and 2 use cells 0 to 3, and record 3 uses
    // cells 4 and 5, so the throw comes at cell 5 after three "record" lines.
    RecordingWriter::fail_at_cell = 5;  // the second cell of the third record
    test::TempDir dir;
    try {
        SaveGridToExportFile(ExportClassOf<RecordingWriter>(), grid, dir.File("out.bin"), true);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "writer failed");
    }
    // An exception skips WriteSuffix, but the dataset's position and freeze are still put back.
    EXPECT_EQ(Count("suffix"), 0);
    EXPECT_EQ(Count("record"), 3);
    EXPECT_EQ(ds.Cursor(), 6);
    // The driver's own disable is undone, while the outer DisableControls made by the test stays
    // in force.
    EXPECT_EQ(ds.DisableCount(), 1);
    EXPECT_EQ(RecordingWriter::destroyed, 1);
    // Nothing of the failed export is left in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// A closed dataset fails only when the records are reached, after the prefix and title are
// written, and the driver still re-enables controls.
TEST_F(WalkFixture, ClosedDatasetFailsAfterPrefixAndTitle) {
    MemoryDataset ds({{"ID", ftInteger}});
    FillNumbers(ds, 3);
    ds.SetActive(false);
    MemoryGrid grid(&ds);
    EXPECT_THROW(Walk(grid), Error);
    EXPECT_EQ(log, (std::vector<std::string>{"prefix cols=1", "title cols=1"}));
    EXPECT_EQ(ds.DisableCount(), 0);
}

TEST_F(WalkFixture, NoTitlesOptionMeansNoTitleCall) {
    MemoryDataset ds({{"ID", ftInteger}});
    FillNumbers(ds, 1);
    MemoryGrid grid(&ds);
    // Clearing dgTitles from the grid options is enough to make the driver skip WriteTitle.
    grid.options &= ~dgTitles;
    Walk(grid);
    EXPECT_EQ(Count("title"), 0);
    EXPECT_EQ(Count("record"), 1);
}

// Prefix sees the single column of the writer's layout, while the title and the cells follow the
// grid's three visible columns.
TEST_F(WalkFixture, WriterLayoutListIsKeptWhileCallsGetVisibleColumns) {
    MemoryDataset ds({{"A", ftInteger}, {"B", ftInteger}, {"C", ftInteger}});
    ds.AddRow({StoredValue::Int(1), StoredValue::Int(2), StoredValue::Int(3)});
    MemoryGrid grid(&ds);
    ColumnsList layout{&grid.ColumnAt(0)};
    RecordingWriter::own_layout = &layout;
    Walk(grid);
    EXPECT_EQ(log.front(), "prefix cols=1");
    EXPECT_EQ(log[1], "title cols=3");
    EXPECT_EQ(Count("cell "), 3);
}

// Expected: the float column alone is aligned as 1, the others as 0; row and col are -1; a boolean
// cell has check 1 when true and 2 when null, and other cells have 0; a memo shows "(MEMO)" with a
// value and "(Memo)" when null.
TEST_F(WalkFixture, CellParametersFollowTheColumnDefaults) {
    MemoryDataset ds({{"N", ftFloat}, {"S", ftString}, {"B", ftBoolean}, {"M", ftMemo}});
    ds.AddRow({StoredValue::Float(1.5), StoredValue::Text("abc"), StoredValue::Bool(true),
               StoredValue::Text("long text")});
    ds.AddRow({StoredValue::Null(), StoredValue::Null(), StoredValue::Null(), StoredValue::Null()});
    MemoryGrid grid(&ds);
    // A copy of the grid font with only the name changed, so only column S differs in the expected
    // font.
    Font courier = grid.font;
    courier.name = "Courier";
    grid.ColumnAt(1).font = courier;
    Walk(grid);
    // Drops prefix, title and the first "record" line from the front, and the suffix from the
    // back.
    const std::vector<std::string> cells(log.begin() + 3, log.end() - 1);
    const std::vector<std::string> expected = {
        "cell N=1.5 align=1 rowcol=-1,-1 state=0 check=0 font=Tahoma",
        "cell S=abc align=0 rowcol=-1,-1 state=0 check=0 font=Courier",
        "cell B=True align=0 rowcol=-1,-1 state=0 check=1 font=Tahoma",
        "cell M=(MEMO) align=0 rowcol=-1,-1 state=0 check=0 font=Tahoma",
        "record",
        "cell N= align=1 rowcol=-1,-1 state=0 check=0 font=Tahoma",
        "cell S= align=0 rowcol=-1,-1 state=0 check=0 font=Courier",
        "cell B= align=0 rowcol=-1,-1 state=0 check=2 font=Tahoma",
        "cell M=(Memo) align=0 rowcol=-1,-1 state=0 check=0 font=Tahoma",
    };
    EXPECT_EQ(cells, expected);
}

}  // namespace
