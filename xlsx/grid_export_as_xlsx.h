// SPDX-License-Identifier: Apache-2.0
// The XLSX format writer: turns the grid walk into a SpreadsheetML package, one worksheet per
// 1,048,575 records.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/grid_export.h"
#include "export/number_format.h"
#include "xlsx/sheet_names.h"
#include "xlsx/styles.h"
#include "xlsx/worksheet_writer.h"
#include "xlsx/xml_writer.h"
#include "xlsx/zip_provider.h"

namespace qs {

// The largest worksheet spreadsheet programs open.
inline constexpr std::int64_t kMaxSheetRows = 1048576;
inline constexpr std::int64_t kMaxSheetColumns = 16384;

// Throws the export's error when a result with this many columns does not fit a worksheet.
// Records never fail: a result past one worksheet continues on the next. Callers that know the
// size up front fail before they touch any file.
void CheckFitsWorksheet(std::int64_t records, std::int64_t columns);

// How a result's worksheets are laid out for reading.
struct SheetLook {
    bool freeze_header = false;  // the title row stays in view while the rows scroll
    bool autofilter = false;     // a filter on the title row over the written range
};

enum GridExportAsXlsxOption : std::uint8_t {
    xlsxColored = 1 << 0,
    xlsxDataAsDisplayText = 1 << 1,
    xlsxDataAsEditText = 1 << 2,
};

class GridExportAsXlsx : public GridExport {
  public:
    GridExportAsXlsx();
    ~GridExportAsXlsx() override;

    void CalcFooterValues() override;
    void WritePrefix() override;
    void WriteSuffix() override;
    void WriteTitle(ColumnsList& columns_list) override;
    void WriteRecord(ColumnsList& columns_list) override;
    void WriteFooter(ColumnsList& columns_list, int footer_no) override;
    void WriteFooterCell(int data_col, int row, Column& column, const Font& font, Color background,
                         Alignment alignment, const std::string& text) override;
    void ExportToStream(Stream& stream, bool is_export_all) override;
    void ExportToFile(const std::string& file_name, bool is_export_all) override;

    std::uint8_t options_ = 0;

    // Cells typed by their field: dates as date serial numbers with a date format, booleans as
    // boolean cells, exact numbers as numbers, NULL as no cell. Off: the grid's cell kinds.
    void SetTypedCells(bool typed) { typed_cells_ = typed; }
    bool TypedCells() const { return typed_cells_; }
    // After an export: texts cut to what a cell holds, and the worksheets written.
    std::int64_t TruncatedCells() const { return truncated_cells_; }
    // After an export: characters of cell texts that a cell cannot hold (invalid UTF-8, control
    // characters), written as U+FFFD or a blank.
    std::int64_t ReplacedCharacters() const { return replaced_chars_; }
    // The workbook's size in bytes once EndWorkbook has put it in place.
    std::uint64_t WorkbookBytes() const { return workbook_bytes_; }
    int SheetCount() const { return sheet_count_; }
    // The name of the next result's sheets ("Name", then "Name (2)", ...); empty: "Sheet1",
    // "Sheet2", ... by their place in the workbook. Throws Error when it cannot name a sheet.
    void SetSheetName(std::string name);
    void SetSheetLook(SheetLook look) { look_ = look; }
    // The sheets written so far, in workbook order.
    const std::vector<SheetEntry>& Sheets() const { return sheets_; }

    // Several results in one workbook, each streamed in turn:
    //     BeginWorkbook(path);  then for each result: SetGrid, SetSheetName, AppendResult;
    //     then EndWorkbook.
    // The file replaces its target only at EndWorkbook; a failure, or destroying the writer
    // before then, leaves the target as it was. BeginWorkbookStream writes into sink as it goes
    // and never seeks it (an abandoned workbook stops short there).
    void BeginWorkbook(const std::string& file_name);
    void BeginWorkbookStream(Stream& sink);
    void AppendResult();
    void EndWorkbook();
    // Drops an unfinished workbook.
    void AbandonWorkbook();

    // Rows per worksheet, the title row included; lowered only to test sheet breaks cheaply.
    void SetSheetRowLimit(std::int64_t rows) { sheet_row_limit_ = rows < 2 ? 2 : rows; }

    // The style registry.
    std::int32_t SetStyle(std::int32_t num_fmt, const Font& font, Alignment alignment,
                          Color background, std::int32_t border, bool vertical, bool wrap);
    std::int32_t SetFont(const Font& font);
    std::int32_t SetBackColor(Color color);
    std::int32_t SetBorder(std::int32_t border);
    // The id of a number format, registered on first use.
    std::int32_t SetNumFmt(std::string_view code);
    // The styles part as it stands: the template completed from the registries.
    std::string StylesXml() const;

  private:
    // What a column's cells share: their letters and their styles by number-format slot
    // (general, date, time, date-time), resolved on the column's first cell. A column's font,
    // colour and alignment stay the same for a whole export.
    // What follows a cell's reference, up to its value, for one style: number, boolean, text
    // and inline-string cells.
    // Each as short as its longest form, with a ten-digit style number: fewer bytes to copy.
    struct CellTails {
        PaddedText<32> number, boolean, text;
        PaddedText<64> inline_text;
    };
    // What a column's cells are made of, decided from its field kind and the export's options
    // on its first cell: only the value's own kind is left to each cell.
    enum class CellPlan : std::uint8_t {
        Unbound,
        Lookup,       // a lookup or key list: its display text, also where its field is NULL
        DisplayText,  // a date, or display texts asked for
        EditText,
        NoField,
        Binary,
        Typed,
        Numeric,  // a number cell when the value has a numeric text
        Other,    // a text cell
    };
    struct ColumnCache {
        std::string letters;
        PaddedText<16> cell_open;  // "<c r=\"" and the letters
        // The column's look, read on its first cell.
        Font font;
        Alignment alignment = taLeftJustify;
        Color background = 0;
        std::int32_t styles[6] = {-1, -1, -1, -1, -1, -1};
        CellTails tails[6];
        // The column's field and kind, read on its first cell, and what its cells become.
        Column* column = nullptr;
        Field* field = nullptr;
        FieldType type = ftUnknown;
        CellPlan plan = CellPlan::Unbound;
    };

    void Run(const std::string& file_name, Stream* stream, bool is_export_all);
    void OpenWorkbook(const std::string& file_name, Stream* sink);
    void WriteSheetLists();
    // The name of the sheet being started, checked against the ones before it.
    std::string NextSheetName() const;
    // The sheet part's number in the workbook.
    int SheetNumber() const { return workbook_sheets_ + sheet_count_; }
    void AddParts(const int* rows, int count);
    void InitRegistries();
    void ReleaseBuffers();
    void StartSheet();
    void FinishSheet();
    void AppendRowStart(std::int64_t row, std::size_t cells);
    void AppendTextCell(const PaddedText<16>& cell_open, const PaddedText<8>& row,
                        const CellTails& tails, std::string_view text);
    static CellTails MakeTails(std::int32_t style, bool title);
    // row_digits_ from cur_row_.
    void SetRowDigits();
    CellPlan PlanFor(const Column& column, const Field* field, FieldType type) const;
    // Opens a cell of a column up to its value, in room for kCellRoom more bytes of value.
    static constexpr std::size_t kCellRoom = 64;
    static_assert(kCellRoom >= kZonedDateTimeTextMax + 8 && kCellRoom >= kGeneralTextMax + 8 &&
                  kCellRoom >= kIntTextMax + 8);
    char* OpenCell(const ColumnCache& cache, const PaddedText<32>& tail) {
        char* p = sheet_str_.Room(16 + 24 + 64 + kCellRoom);
        p = cache.cell_open.CopyTo(p);
        p = row_digits_.CopyTo(p);
        return tail.CopyTo(p);
    }
    // Closes a cell whose value ends at p.
    void CloseCell(char* p) {
        std::memcpy(p, "</v></c>", 8);
        sheet_str_.Commit(p + 8);
    }
    // The column's tails for a number-format slot; resolved on first use.
    const CellTails& DataStyle(ColumnCache& cache, int slot) {
        return cache.styles[slot] >= 0 ? cache.tails[slot] : ResolveDataStyle(cache, slot);
    }
    const CellTails& ResolveDataStyle(ColumnCache& cache, int slot);
    // Reads what the cells of column at position index share, on its first cell.
    void BindColumn(ColumnCache& cache, Column& column);
    void WriteDataCell(ColumnCache& cache, std::size_t index);
    ColumnCache& CacheFor(std::size_t position) {
        return position < column_cache_.size() ? column_cache_[position] : GrowCache(position);
    }
    ColumnCache& GrowCache(std::size_t position);

    std::vector<Color> back_color_;
    std::vector<std::int32_t> border_;
    std::int32_t cur_col_ = 0;
    std::int64_t cur_row_ = 0;
    std::vector<Font> fonts_;
    std::int32_t num_fmt_ = 0;
    std::vector<std::string> num_fmt_codes_;  // custom formats from kFirstCustomNumFmt on
    std::int32_t sheet_merge_count_ = 0;
    std::string sheet_merge_str_;
    SheetBuffer sheet_str_;  // worksheet text not yet handed to the archive
    std::vector<RStyle> styles_;
    std::unique_ptr<CustomZipProvider> zip_provider_;

    // Grid settings read once per export.
    Color grid_color_ = clWindow;
    std::int32_t data_border_ = 0;
    std::int32_t title_border_ = 0;
    bool wrap_ = false;
    Color data_horz_color_ = clDefault;
    Color data_vert_color_ = clDefault;
    const SystemColors* colors_ = nullptr;

    // Per column: its letters and its cell styles, resolved on its first cell.
    std::vector<ColumnCache> column_cache_;
    bool typed_cells_ = false;
    std::int64_t truncated_cells_ = 0;
    std::int64_t replaced_chars_ = 0;
    std::uint64_t workbook_bytes_ = 0;
    int sheet_count_ = 1;
    std::int64_t sheet_row_limit_ = kMaxSheetRows;
    // Records of the whole result when known before the walk, else -1.
    std::int64_t known_records_ = -1;
    // The sheet being written holds a dimension placeholder that FinishSheet fills in.
    bool dimension_pending_ = false;
    std::int64_t records_per_sheet_ = 0;
    // The parts that list the sheets wait for the end when the sheet count is not known up front.
    bool sheet_list_deferred_ = false;
    ColumnsList* title_columns_ = nullptr;
    // Several results in one workbook: sheets of the results before this one.
    bool in_workbook_ = false;
    int workbook_sheets_ = 0;
    Stream* archive_ = nullptr;
    std::string sheet_name_;
    SheetLook look_;
    std::vector<SheetEntry> sheets_;
    // A row number has at most seven digits (kMaxSheetRows and a footer row under it).
    PaddedText<8> row_digits_;
    static_assert(kMaxSheetRows + 1 < 10000000);
    std::int64_t row_digits_of_ = -1;  // the row number row_digits_ holds
    PaddedText<48> row_tail_;          // what follows a record row's number in its start tag
    std::string value_;
    char display_[64];  // a cell's display text made in place
};

}  // namespace qs
