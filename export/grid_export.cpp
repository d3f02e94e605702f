// SPDX-License-Identifier: Apache-2.0
#include "export/grid_export.h"

#include <charconv>
#include <exception>

#include "export/safe_file.h"

namespace qs {

// ---- ColCellParams ----

const std::string& ColCellParams::Text() const {
    // The text is asked of the column only on the first call after Reset and then cached; with no
    // column it is empty. A text set through SetText is returned instead until the next Reset.
    if (!text_ready_) {
        text_ = text_source_ ? text_source_->DisplayText() : std::string();
        text_ready_ = true;
    }
    return text_;
}

// Marking the text ready keeps a later Text() from replacing the writer's text with the column's.
void ColCellParams::SetText(std::string text) {
    text_ = std::move(text);
    text_ready_ = true;
}

// This uses the same fetch-once pattern as Text(), with unchecked when there is no column.
CheckboxState ColCellParams::GetCheckboxState() const {
    if (!checkbox_ready_) {
        checkbox_state_ = text_source_ ? text_source_->GetCheckboxState() : cbUnchecked;
        checkbox_ready_ = true;
    }
    return checkbox_state_;
}

// The image index is fetched once per cell, and is -1 when there is no column.
int ColCellParams::GetImageIndex() const {
    if (!image_ready_) {
        image_index_ = text_source_ ? text_source_->ImageIndex() : -1;
        image_ready_ = true;
    }
    return image_index_;
}

// Only the ready flags are cleared: the old values stay in the fields but are never returned until
// the new column's values replace them.
void ColCellParams::Reset(const Column* column) {
    text_source_ = column;
    text_ready_ = false;
    checkbox_ready_ = false;
    image_ready_ = false;
}

// ---- GridExport ----

GridExport::GridExport() = default;
GridExport::~GridExport() = default;

void GridExport::CalcFooterValues() {
    // Footer sums need footer definitions, which no grid of this program has.
}

// Each cell's parameters are looked up by the column's position, which is the key of the
// per-export defaults cache.
void GridExport::WriteRecord(ColumnsList& columns_list) {
    for (std::size_t i = 0; i < columns_list.size(); ++i) {
        Column& column = *columns_list[i];
        WriteDataCell(column, CellParams(i, column));
    }
}

// The cache is keyed by position and refreshed when another column takes that position. For
// example, the first call with index 2 grows an empty cache to 3 entries. font_ points into the
// cache, so a later resize can move it. The same object is returned for every cell, so a reference
// from an earlier call sees the next cell's values.
ColCellParams& GridExport::CellParams(std::size_t index, Column& column) {
    if (cell_defaults_.size() <= index) cell_defaults_.resize(index + 1);
    CellDefaults& d = cell_defaults_[index];
    if (d.column != &column) {
        d.column = &column;
        d.font = column.GetFont();
        d.color = column.GetColor();
        d.alignment = column.GetAlignment();
    }
    ColCellParams& p = col_cell_params_;
    // The base walk has no row, column or state to report, so these get fixed defaults.
    p.row_ = -1;
    p.col_ = -1;
    p.state_ = 0;
    p.font_ = &d.font;
    p.background_ = d.color;
    p.alignment_ = d.alignment;
    p.Reset(&column);
    return p;
}

// Footer cells take the grid's font and fixed colour, not the column's. Their text comes from
// GetFooterValue(footer_no, i).
void GridExport::WriteFooter(ColumnsList& columns_list, int footer_no) {
    for (std::size_t i = 0; i < columns_list.size(); ++i) {
        Column& column = *columns_list[i];
        WriteFooterCell(static_cast<int>(i), footer_no, column, grid_->GetFont(),
                        grid_->FixedColor(), column.GetAlignment(),
                        GetFooterValue(footer_no, static_cast<int>(i)));
    }
}

std::string GridExport::GetFooterValue(int row, int col) const {
    if (!exp_cols_) return {};
    // The footer values are stored row by row. With 3 exported columns, row 1 column 2 is index 2
    // + 1 * 3 = 5.
    std::size_t index =
        static_cast<std::size_t>(col) + static_cast<std::size_t>(row) * exp_cols_->size();
    if (index >= footer_values_.size()) return {};
    // The accumulators are fixed point with four decimals.
    std::int64_t v = footer_values_[index];
    char buf[32];
    // This gives the shortest text of the scaled value: 25000 becomes "2.5".
    auto end = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v) / 10000.0).ptr;
    return std::string(buf, end);
}

void GridExport::ExportToStream(Stream& stream, bool is_export_all) {
    if (!grid_) throw Error("The export has no grid");
    if (!is_export_all) throw Error("Only whole-grid exports are supported");
    stream_ = &stream;
    Dataset* ds = grid_->DataSet();
    if (!ds) throw Error("The grid has no dataset");

    // Controls are disabled before the bookmark is saved. If saving fails, they are re-enabled so
    // every Disable is matched.
    ds->DisableControls();
    try {
        grid_->SaveBookmark();
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    // This holds the first failure so that restoring the bookmark and re-enabling controls still
    // run before it propagates.
    std::exception_ptr failed;
    try {
        // Without SetExpCols, the grid's visible columns are used, and the pointer stays set on
        // this object after the export.
        if (!exp_cols_) exp_cols_ = &grid_->VisibleColumns();
        // The cache is emptied so that font, colour and alignment are read afresh for this export.
        cell_defaults_.clear();
        footer_values_.assign(static_cast<std::size_t>(grid_->FooterRowCount()) * exp_cols_->size(),
                              0);
        WritePrefix();
        if (grid_->Options() & dgTitles) WriteTitle(grid_->VisibleColumns());
        // The count is taken once. On a sequenced dataset reporting 3 of 5 records, the break
        // after RecNo 3 writes exactly 3 records, without calling Next.
        const std::int64_t record_count = ds->RecordCount();
        ds->First();
        while (!ds->Eof()) {
            WriteRecord(grid_->VisibleColumns());
            CalcFooterValues();
            // The count is taken before the first record; the test comes after the record so
            // that a dataset reporting 0 still yields its first record.
            if (ds->IsSequenced() && ds->RecNo() >= record_count) break;
            ds->Next();
        }
        for (int footer = 0; footer < grid_->FooterRowCount(); ++footer)
            WriteFooter(grid_->VisibleColumns(), footer);
    } catch (...) {
        failed = std::current_exception();
    }
    // Put the grid back whatever happened; the first error wins.
    try {
        // The bookmark is restored and controls are re-enabled on every path, each in its own try,
        // so a failure in one does not skip the other.
        grid_->RestoreBookmark();
    } catch (...) {
        if (!failed) failed = std::current_exception();
    }
    try {
        ds->EnableControls();
    } catch (...) {
        if (!failed) failed = std::current_exception();
    }
    // WriteSuffix runs only after a complete walk, so a failed export ends without a suffix.
    if (failed) std::rethrow_exception(failed);
    WriteSuffix();
}

void GridExport::ExportToFile(const std::string& file_name, bool is_export_all) {
    SafeFile file(file_name);
    // An exception here skips Commit.
    ExportToStream(file.stream(), is_export_all);
    file.Commit();
}

void SaveGridToExportFile(GridExportClass export_class, Grid& grid, const std::string& file_name,
                          bool is_save_all) {
    // Each call makes a fresh writer, so the export columns and cell cache never carry over
    // between exports; the writer is destroyed on return.
    std::unique_ptr<GridExport> grid_export = export_class();
    grid_export->SetGrid(&grid);
    grid_export->ExportToFile(file_name, is_save_all);
}

void WriteGridToExportStream(GridExportClass export_class, Grid& grid, Stream& stream,
                             bool is_save_all) {
    std::unique_ptr<GridExport> grid_export = export_class();
    grid_export->SetGrid(&grid);
    grid_export->ExportToStream(stream, is_save_all);
}

}  // namespace qs
