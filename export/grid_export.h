// SPDX-License-Identifier: Apache-2.0
// The export driver: the base of every format writer and the walk over a grid's records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/grid.h"
#include "export/stream.h"
#include "export/types.h"

namespace qs {

// What a writer receives for one data cell. One object serves a whole export and each cell
// overwrites its fields.
class ColCellParams {
  public:
    Alignment alignment_ = taLeftJustify;
    Color background_ = clWindow;
    int col_ = -1;
    const Font* font_ = nullptr;  // the row's font object; never keep it past the call
    int row_ = -1;
    std::uint8_t state_ = 0;

    // The column's check-box state and image index for the record, asked on first use like
    // the text: the XLSX writer reads neither.
    CheckboxState GetCheckboxState() const;
    int GetImageIndex() const;

    // The cell's display text. Built on first use: formatting every cell's display text costs
    // more than the rest of a cell, and most writers need it for a few field kinds only.
    const std::string& Text() const;
    void SetText(std::string text);

  private:
    friend class GridExport;
    void Reset(const Column* column);

    const Column* text_source_ = nullptr;
    mutable bool text_ready_ = false;
    mutable bool checkbox_ready_ = false;
    mutable bool image_ready_ = false;
    mutable CheckboxState checkbox_state_ = cbUnchecked;
    mutable int image_index_ = -1;
    mutable std::string text_;
};

class GridExport {
  public:
    GridExport();
    virtual ~GridExport();
    GridExport(const GridExport&) = delete;
    GridExport& operator=(const GridExport&) = delete;

    virtual void CalcFooterValues();
    virtual void WritePrefix() {}
    virtual void WriteSuffix() {}
    virtual void WriteTitle(ColumnsList& /*columns_list*/) {}
    virtual void WriteRecord(ColumnsList& columns_list);
    virtual void WriteDataCell(Column& /*column*/, ColCellParams& /*params*/) {}
    virtual void WriteFooter(ColumnsList& columns_list, int footer_no);
    virtual void WriteFooterCell(int /*data_col*/, int /*row*/, Column& /*column*/,
                                 const Font& /*font*/, Color /*background*/,
                                 Alignment /*alignment*/, const std::string& /*text*/) {}

    // The walk over the grid's records into AStream.
    virtual void ExportToStream(Stream& stream, bool is_export_all);
    // Creates the file, walks, closes it; the file replaces an existing one only when complete.
    virtual void ExportToFile(const std::string& file_name, bool is_export_all);

    std::string GetFooterValue(int row, int col) const;

    void SetGrid(Grid* grid) { grid_ = grid; }
    Grid* GetGrid() const { return grid_; }
    void SetExpCols(ColumnsList* cols) { exp_cols_ = cols; }

  protected:
    // The parameters of the cell of columns_list[index] on the current record, as WriteRecord
    // hands them to WriteDataCell: for writers that walk a record's cells themselves.
    ColCellParams& CellParams(std::size_t index, Column& column);

    ColCellParams col_cell_params_;
    Grid* grid_ = nullptr;
    ColumnsList* exp_cols_ = nullptr;
    Stream* stream_ = nullptr;
    std::vector<std::int64_t> footer_values_;

  private:
    // A column's font, colour and alignment, read on its first cell of the export: they stay
    // the same while an export runs.
    struct CellDefaults {
        const Column* column = nullptr;
        Font font;
        Color color = clWindow;
        Alignment alignment = taLeftJustify;
    };
    std::vector<CellDefaults> cell_defaults_;
};

// A writer class: creating through it runs that class's constructor.
using GridExportClass = std::unique_ptr<GridExport> (*)();

template <class T>
std::unique_ptr<GridExport> CreateGridExport() {
    return std::make_unique<T>();
}

template <class T>
constexpr GridExportClass ExportClassOf() {
    return &CreateGridExport<T>;
}

void SaveGridToExportFile(GridExportClass export_class, Grid& grid, const std::string& file_name,
                          bool is_save_all);
void WriteGridToExportStream(GridExportClass export_class, Grid& grid, Stream& stream,
                             bool is_save_all);

}  // namespace qs
