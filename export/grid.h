// SPDX-License-Identifier: Apache-2.0
// What the export driver and its writers read from a result grid: the grid, its columns, their
// fields and the dataset behind them. The in-memory grid (memory_grid.h) and the Qt result grid of
// the app implement these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/types.h"

namespace qs {

class Column;
class Dataset;
class Grid;

// Columns left to right, borrowed from the grid.
using ColumnsList = std::vector<Column*>;

enum CheckboxState : std::uint8_t { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };

// Column kinds; the writer only tells ctKeyPickList from the others.
enum AxisBarType : std::uint8_t {
    ctCommon,
    ctPickList,
    ctLookupField,
    ctKeyPickList,
    ctKeyImageList,
    ctCheckboxes,
    ctGraphicData,
    ctDataList
};

enum class TextOrientation : std::uint8_t { Horizontal, Vertical };

class Field {
  public:
    virtual ~Field() = default;
    virtual FieldType DataType() const = 0;
    virtual std::string FieldName() const = 0;
    // The display label, else the field name.
    virtual std::string DisplayName() const { return FieldName(); }
    virtual bool IsNull() const = 0;
    // The value on the current record; text in it stays valid until the dataset moves.
    virtual FieldValue Value() const = 0;
    // The text the dataset shows for the value ("" for NULL).
    virtual std::string DisplayText() const = 0;
    // The text an editor starts from.
    virtual std::string EditText() const { return DisplayText(); }
    // DisplayText for the current record's value v, written into buf (size bytes) when the field
    // makes it without a string and it fits: its end. Null: DisplayText gives it.
    virtual char* DisplayTextInto(const FieldValue& /*v*/, char* /*buf*/,
                                  std::size_t /*size*/) const {
        return nullptr;
    }
    // taRightJustify for numeric kinds, taLeftJustify for the rest.
    virtual Alignment FieldAlignment() const {
        return IsNumericFieldType(DataType()) ? taRightJustify : taLeftJustify;
    }
    virtual bool Visible() const { return true; }
};

struct ColumnTitle {
    std::string caption;
    Font font;
    Alignment alignment = taLeftJustify;
    Color color = clBtnFace;
    TextOrientation orientation = TextOrientation::Horizontal;
};

class Column {
  public:
    virtual ~Column() = default;
    virtual Grid* GetGrid() const = 0;
    virtual Field* GetField() const = 0;  // null for a column without a field
    virtual int Width() const = 0;        // pixels
    // Font, colour and alignment stay the same while an export runs: writers resolve a
    // column's cell style once.
    virtual const Font& GetFont() const = 0;
    virtual Color GetColor() const = 0;
    virtual Alignment GetAlignment() const = 0;
    virtual const ColumnTitle& Title() const = 0;
    virtual AxisBarType Kind() const { return ctCommon; }
    virtual bool LookupActive() const { return false; }
    virtual const std::string& DisplayFormat() const {
        static const std::string none;
        return none;
    }
    // Values for the current record.
    virtual std::string DisplayText() const = 0;
    // DisplayText written into buf (size bytes), given the field's value v on the current
    // record, when the column makes it without a string and it fits: its end. Null: DisplayText
    // gives it. A writer's hot path uses it to skip a string per cell.
    virtual char* DisplayTextInto(const FieldValue& /*v*/, char* /*buf*/,
                                  std::size_t /*size*/) const {
        return nullptr;
    }
    virtual int ImageIndex() const { return -1; }
    virtual CheckboxState GetCheckboxState() const;
};

// The grid's option sets, as flags.
enum GridOption : std::uint32_t {
    dgEditing = 1u << 0,
    dgTitles = 1u << 1,
    dgIndicator = 1u << 2,
    dgColumnResize = 1u << 3,
    dgColLines = 1u << 4,
    dgRowLines = 1u << 5,
    dgTabs = 1u << 6,
    dgConfirmDelete = 1u << 7,
    dgCancelOnExit = 1u << 8
};
enum GridOptionExt : std::uint32_t {
    dgxFixed3D = 1u << 0,
    dgxHighlightFocus = 1u << 1,
    dgxClearSelection = 1u << 2,
    dgxDialogFind = 1u << 3,
    dgxColumnResize = 1u << 4,
    dgxColumnMove = 1u << 5,
    dgxExtendVertLines = 1u << 6,
    dgxAutoFitRowHeight = 1u << 7,
    dgxHotTrack = 1u << 8
};

inline constexpr std::uint32_t kDefaultGridOptions = dgEditing | dgTitles | dgIndicator |
                                                     dgColumnResize | dgColLines | dgRowLines |
                                                     dgTabs | dgConfirmDelete | dgCancelOnExit;
inline constexpr std::uint32_t kDefaultGridOptionsExt =
    dgxFixed3D | dgxHighlightFocus | dgxClearSelection | dgxDialogFind | dgxColumnResize |
    dgxColumnMove | dgxExtendVertLines;

// Title and data line settings after the grid's defaults are applied.
struct GridLines {
    bool title_horz = true;
    bool title_vert = true;
    bool data_horz = true;
    bool data_vert = true;
    Color data_horz_color = clDefault;
    Color data_vert_color = clDefault;
    bool multi_title = false;
};

// Resolves system colours (the low byte of a system colour value) to RGB as 0x00BBGGRR. The
// default is the common scheme: white window, black window text, light grey button face.
class SystemColors {
  public:
    virtual ~SystemColors() = default;
    virtual Color Rgb(int index) const;
    static const SystemColors& Default();
};

class Dataset {
  public:
    virtual ~Dataset() = default;
    virtual void DisableControls() = 0;
    virtual void EnableControls() = 0;
    virtual std::int64_t RecordCount() = 0;
    // False for a dataset read forward once, whose size is known only when the walk ends;
    // RecordCount() then counts the records read so far.
    virtual bool RecordCountKnown() { return true; }
    virtual void First() = 0;  // throws Error on a closed dataset
    virtual bool Eof() = 0;
    virtual void Next() = 0;
    virtual bool IsSequenced() = 0;
    virtual std::int64_t RecNo() = 0;  // 1-based
};

class Grid {
  public:
    virtual ~Grid() = default;
    virtual Dataset* DataSet() = 0;
    virtual std::uint32_t Options() const = 0;
    virtual std::uint32_t OptionsExt() const = 0;
    virtual int FooterRowCount() const { return 0; }
    virtual ColumnsList& VisibleColumns() = 0;
    virtual void SaveBookmark() = 0;
    virtual void RestoreBookmark() = 0;
    virtual Color GetColor() const = 0;    // data cells
    virtual Color FixedColor() const = 0;  // title cells
    virtual const Font& GetFont() const = 0;
    virtual GridLines Lines() const = 0;
    // How this grid's system colours look right now.
    virtual const SystemColors& Colors() const { return SystemColors::Default(); }
};

// A dataset seen through another: every call goes to the inner one unless a wrapper overrides it
// (to count the records walked, to take in rows still being read).
class ForwardingDataset : public Dataset {
  public:
    explicit ForwardingDataset(Dataset& inner) : inner_(inner) {}
    void DisableControls() override { inner_.DisableControls(); }
    void EnableControls() override { inner_.EnableControls(); }
    std::int64_t RecordCount() override { return inner_.RecordCount(); }
    bool RecordCountKnown() override { return inner_.RecordCountKnown(); }
    void First() override { inner_.First(); }
    bool Eof() override { return inner_.Eof(); }
    void Next() override { inner_.Next(); }
    bool IsSequenced() override { return inner_.IsSequenced(); }
    std::int64_t RecNo() override { return inner_.RecNo(); }
    Dataset& Inner() const { return inner_; }

  protected:
    Dataset& inner_;
};

// A grid seen through another, the same way: a wrapper overrides what it changes, usually its
// dataset.
class ForwardingGrid : public Grid {
  public:
    explicit ForwardingGrid(Grid& inner) : inner_(inner) {}
    Dataset* DataSet() override { return inner_.DataSet(); }
    std::uint32_t Options() const override { return inner_.Options(); }
    std::uint32_t OptionsExt() const override { return inner_.OptionsExt(); }
    int FooterRowCount() const override { return inner_.FooterRowCount(); }
    ColumnsList& VisibleColumns() override { return inner_.VisibleColumns(); }
    void SaveBookmark() override { inner_.SaveBookmark(); }
    void RestoreBookmark() override { inner_.RestoreBookmark(); }
    Color GetColor() const override { return inner_.GetColor(); }
    Color FixedColor() const override { return inner_.FixedColor(); }
    const Font& GetFont() const override { return inner_.GetFont(); }
    GridLines Lines() const override { return inner_.Lines(); }
    const SystemColors& Colors() const override { return inner_.Colors(); }

  protected:
    Grid& inner_;
};

}  // namespace qs
