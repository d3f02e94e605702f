// The XLSX format writer: turns the grid walk into a SpreadsheetML package with one worksheet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/grid_export.h"
#include "xlsx/zip_provider.h"

namespace qs {

// The largest worksheet spreadsheet programs open.
inline constexpr std::int64_t kMaxSheetRows = 1048576;
inline constexpr std::int64_t kMaxSheetColumns = 16384;

// Throws the export's error when a result of this many records (under one title row) and
// columns does not fit one worksheet. Callers that know the size up front fail before they
// touch any file.
void CheckFitsWorksheet(std::int64_t records, std::int64_t columns);

enum GridExportAsXlsxOption : std::uint8_t {
    xlsxColored = 1 << 0,
    xlsxDataAsDisplayText = 1 << 1,
    xlsxDataAsEditText = 1 << 2,
};

// Column letters of a cell reference: 0 -> "A", 25 -> "Z", 26 -> "AA"; empty for negatives.
std::string GetA1ByCol(std::int32_t col_num, bool start_zero);
// Text escaped for an element's content. Characters XML cannot carry become a blank; invalid
// UTF-8 becomes U+FFFD.
std::string StrToXMLValue(std::string_view text);
void AppendXMLValue(std::string& out, std::string_view text);
// Six uppercase hex digits, red, green, blue; system colours resolved through colors.
std::string ColorToHex(Color color, const SystemColors& colors = SystemColors::Default());
// True when every character is one of "#", ",", ".", "0".
bool IsNumber(std::string_view text);

// One cell format of the styles part.
struct RStyle {
    std::int32_t NumFmt = 0;
    std::int32_t NumFont = 0;
    std::int32_t NumAlignment = 0;
    std::int32_t NumBackColor = 0;
    std::int32_t NumBorder = 0;
    bool Vertical = false;
    bool Wrap = false;
    friend bool operator==(const RStyle&, const RStyle&) = default;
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
    void WriteDataCell(Column& column, ColCellParams& params) override;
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
    int SheetCount() const { return sheet_count_; }

    // The style registry.
    std::int32_t SetStyle(std::int32_t num_fmt, const Font& font, Alignment alignment,
                          Color background, std::int32_t border, bool vertical, bool wrap);
    std::int32_t SetFont(const Font& font);
    std::int32_t SetBackColor(Color color);
    std::int32_t SetBorder(std::int32_t border);
    // The styles part as it stands: the template completed from the registries.
    std::string StylesXml() const;

  private:
    struct SheetBuffer;
    struct ColumnCache;

    void Run(const std::string& file_name, Stream* stream, bool is_export_all);
    void AddFixedParts();
    void InitRegistries();
    void ReleaseBuffers();
    void FlushSheet(bool force);
    void AppendRowStart(std::int64_t row, std::size_t cells);

    std::vector<Color> back_color_;
    std::vector<std::int32_t> border_;
    std::int32_t cur_col_ = 0;
    std::int64_t cur_row_ = 0;
    std::vector<Font> fonts_;
    std::int32_t num_fmt_ = 0;
    std::int32_t sheet_merge_count_ = 0;
    std::string sheet_merge_str_;
    std::string sheet_str_;  // worksheet text not yet handed to the archive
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

    // Per-column memo of the last style request and the column's letters.
    ColumnCache& CacheFor(std::size_t position);
    std::vector<std::unique_ptr<ColumnCache>> column_cache_;
    bool typed_cells_ = false;
    std::int64_t truncated_cells_ = 0;
    int sheet_count_ = 1;
    std::string row_digits_;
    std::string value_;
};

}  // namespace qs
