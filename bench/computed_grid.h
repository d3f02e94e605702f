// SPDX-License-Identifier: Apache-2.0
// A grid of computed records for the writer's benchmark: what the in-memory grid shows for a
// dataset with a generator (same columns, look and texts), with each field's function bound at
// compile time, so that reading a value is one virtual call and the function itself. The writer
// is what is measured, not a generic dataset's dispatch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "export/grid.h"
#include "export/memory_grid.h"

namespace qs::bench {

// Make(recno, scratch) computes a field's value of record recno (0-based); text goes into
// scratch, which stays valid until the next value of that field.
template <auto Make>
class ComputedField final : public Field {
  public:
    ComputedField(const std::int64_t* recno, std::string name, FieldType type)
        : recno_(recno), name_(std::move(name)), type_(type) {}

    FieldType DataType() const override { return type_; }
    std::string FieldName() const override { return name_; }
    bool IsNull() const override { return Value().kind == FieldValue::Null; }
    FieldValue Value() const override { return Make(*recno_, scratch_); }
    std::string DisplayText() const override { return DefaultDisplayText(type_, Value()); }
    char* DisplayTextInto(const FieldValue& v, char* buf, std::size_t size) const override {
        return DefaultDisplayTextInto(type_, v, buf, size);
    }

  private:
    const std::int64_t* recno_;
    std::string name_;
    FieldType type_;
    mutable std::string scratch_;
};

class ComputedGrid final : public Grid, private Dataset {
  public:
    explicit ComputedGrid(std::int64_t rows) : rows_(rows) {}

    // Adds the next column, of a field computed by Make.
    template <auto Make>
    void AddField(std::string name, FieldType type) {
        fields_.push_back(std::make_unique<ComputedField<Make>>(&recno_, std::move(name), type));
        columns_.push_back(std::make_unique<ColumnImpl>(this, fields_.back().get()));
        visible_.push_back(columns_.back().get());
    }

    // Grid, with the in-memory grid's defaults.
    Dataset* DataSet() override { return this; }
    std::uint32_t Options() const override { return kDefaultGridOptions; }
    std::uint32_t OptionsExt() const override { return kDefaultGridOptionsExt; }
    ColumnsList& VisibleColumns() override { return visible_; }
    void SaveBookmark() override {}
    void RestoreBookmark() override {}
    Color GetColor() const override { return clWindow; }
    Color FixedColor() const override { return clBtnFace; }
    const Font& GetFont() const override { return font_; }
    GridLines Lines() const override { return {}; }

  private:
    // Dataset: the records 0 .. rows-1 in order.
    void DisableControls() override {}
    void EnableControls() override {}
    std::int64_t RecordCount() override { return rows_; }
    void First() override {
        recno_ = 0;
        eof_ = rows_ == 0;
    }
    bool Eof() override { return eof_; }
    void Next() override {
        if (recno_ + 1 >= rows_)
            eof_ = true;
        else
            ++recno_;
    }
    bool IsSequenced() override { return true; }
    std::int64_t RecNo() override { return recno_ + 1; }

    class ColumnImpl final : public Column {
      public:
        ColumnImpl(ComputedGrid* grid, Field* field) : grid_(grid), field_(field) {
            title_.caption = field->DisplayName();
            title_.font = grid->font_;
            title_.color = clBtnFace;
        }
        Grid* GetGrid() const override { return grid_; }
        Field* GetField() const override { return field_; }
        int Width() const override { return 64; }
        const Font& GetFont() const override { return grid_->font_; }
        Color GetColor() const override { return clWindow; }
        Alignment GetAlignment() const override { return field_->FieldAlignment(); }
        const ColumnTitle& Title() const override { return title_; }
        std::string DisplayText() const override { return field_->DisplayText(); }
        char* DisplayTextInto(const FieldValue& v, char* buf, std::size_t size) const override {
            return field_->DisplayTextInto(v, buf, size);
        }

      private:
        ComputedGrid* grid_;
        Field* field_;
        ColumnTitle title_;
    };

    std::int64_t rows_;
    std::int64_t recno_ = 0;
    bool eof_ = false;
    Font font_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<std::unique_ptr<ColumnImpl>> columns_;
    ColumnsList visible_;
};

}  // namespace qs::bench
