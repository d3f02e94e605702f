// SPDX-License-Identifier: Apache-2.0
// The result grid as the export driver sees it: its dataset (the query's rows in order, or only
// the selected ones), its visible columns left to right with their fields, and the grid
// settings the writer reads.
#pragma once

#include <QMetaObject>
#include <QPersistentModelIndex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/query.h"
#include "export/grid.h"
#include "widgets/data_grid.h"

namespace qs {

// System colours as the application palette shows them: window background (Base), window text
// and button face.
class PaletteColors : public SystemColors {
  public:
    Color Rgb(int index) const override;
};

class GridAdapter final : public Grid {
  public:
    GridAdapter(DataGrid* view, Query* query);
    ~GridAdapter() override;
    GridAdapter(const GridAdapter&) = delete;
    GridAdapter& operator=(const GridAdapter&) = delete;

    Dataset* DataSet() override;
    std::uint32_t Options() const override { return kDefaultGridOptions; }
    std::uint32_t OptionsExt() const override { return kDefaultGridOptionsExt; }
    ColumnsList& VisibleColumns() override;
    void SaveBookmark() override;
    void RestoreBookmark() override;
    Color GetColor() const override { return clWindow; }
    Color FixedColor() const override { return clBtnFace; }
    const Font& GetFont() const override;
    GridLines Lines() const override { return GridLines{}; }
    const SystemColors& Colors() const override { return colors_; }

    // The rows that hold a selected cell, ascending.
    std::vector<qsizetype> SelectedRows() const;
    // Makes the dataset those rows of the query only (rows of the result, ascending), or all of
    // them again (nullopt).
    void SetOnlyRows(std::optional<std::vector<qsizetype>> rows);

    // How many DisableControls calls are not yet matched by EnableControls.
    int DisableCount() const;

  private:
    class DatasetImpl;
    class FieldImpl;
    class ColumnImpl;

    void Rebuild();
    void RefreshFont();

    DataGrid* view_;
    Query* query_;
    std::unique_ptr<DatasetImpl> dataset_;
    std::vector<std::unique_ptr<FieldImpl>> fields_;
    std::vector<std::unique_ptr<ColumnImpl>> columns_;
    ColumnsList visible_;
    bool dirty_ = true;
    Font font_;
    PaletteColors colors_;
    QPersistentModelIndex saved_current_;
    int saved_scroll_ = 0;
    bool bookmark_saved_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace qs
