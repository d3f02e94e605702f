// SPDX-License-Identifier: Apache-2.0
// An in-memory grid and dataset: the export's own model for tests, benchmarks and headless use.
// Records are either stored or computed from their number on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/grid.h"

namespace qs {

class MemoryDataset;

// A value owned by the dataset (FieldValue only points at text).
struct StoredValue {
    FieldValue::Kind kind = FieldValue::Null;
    bool b = false;
    std::int64_t i = 0;
    double f = 0;
    DateTimeValue dt;
    std::string s;

    static StoredValue Null() { return {}; }
    static StoredValue Bool(bool v) {
        StoredValue r;
        r.kind = FieldValue::Bool;
        r.b = v;
        return r;
    }
    static StoredValue Int(std::int64_t v) {
        StoredValue r;
        r.kind = FieldValue::Int;
        r.i = v;
        return r;
    }
    static StoredValue Float(double v) {
        StoredValue r;
        r.kind = FieldValue::Float;
        r.f = v;
        return r;
    }
    static StoredValue Decimal(std::string v) {
        StoredValue r;
        r.kind = FieldValue::Decimal;
        r.s = std::move(v);
        return r;
    }
    static StoredValue Text(std::string v) {
        StoredValue r;
        r.kind = FieldValue::Text;
        r.s = std::move(v);
        return r;
    }
    static StoredValue Bytes(std::string v) {
        StoredValue r;
        r.kind = FieldValue::Bytes;
        r.s = std::move(v);
        return r;
    }
    static StoredValue DateTime(const DateTimeValue& v) {
        StoredValue r;
        r.kind = FieldValue::DateTime;
        r.dt = v;
        return r;
    }
    static StoredValue Date(int y, int m, int d);
    static StoredValue Stamp(int y, int m, int d, int hh, int mm, int ss);

    FieldValue View() const;
};

class MemoryField final : public Field {
  public:
    MemoryField(MemoryDataset* owner, int index, std::string name, FieldType type);

    FieldType DataType() const override { return type_; }
    std::string FieldName() const override { return name_; }
    bool IsNull() const override;
    FieldValue Value() const override;
    std::string DisplayText() const override;
    char* DisplayTextInto(const FieldValue& v, char* buf, std::size_t size) const override;
    bool Visible() const override { return visible_; }

    // Overrides the dataset's default display text of a value.
    std::function<std::string(const FieldValue&)> display;
    bool visible_ = true;

  private:
    MemoryDataset* owner_;
    int index_;
    std::string name_;
    FieldType type_;
};

// Default display text: "" for NULL, locale-independent numbers, ISO dates, "(MEMO)"-style
// class descriptions for memo and binary fields.
std::string DefaultDisplayText(FieldType type, const FieldValue& v);
// The same into buf (size bytes) for the kinds with a short text of their own: NULL, booleans,
// numbers, dates. Null for the others, or when it does not fit.
char* DefaultDisplayTextInto(FieldType type, const FieldValue& v, char* buf, std::size_t size);

class MemoryDataset final : public Dataset {
  public:
    struct FieldDef {
        std::string name;
        FieldType type;
    };
    // Computes one value of record `recno` (0-based); text goes into scratch, which the field
    // owns and which stays valid until the next value is read from that field.
    using Generator =
        std::function<FieldValue(std::int64_t recno, int field, std::string& scratch)>;

    explicit MemoryDataset(std::vector<FieldDef> fields);
    MemoryDataset(std::vector<FieldDef> fields, std::int64_t count, Generator generator);

    void AddRow(std::vector<StoredValue> row);
    MemoryField& FieldAt(int i) { return *fields_[static_cast<std::size_t>(i)]; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    std::int64_t Size() const;

    // An open dataset has a cursor; a closed one refuses to move.
    void SetActive(bool active) { active_ = active; }
    bool Active() const { return active_; }
    // What RecordCount reports instead of the true count (a dataset that fetches on demand).
    std::optional<std::int64_t> reported_record_count;
    bool sequenced = true;
    // False: a dataset read forward once, whose size is known only at its end.
    bool count_known = true;

    void DisableControls() override { ++disable_count_; }
    void EnableControls() override { --disable_count_; }
    std::int64_t RecordCount() override;
    bool RecordCountKnown() override { return count_known; }
    void First() override;
    bool Eof() override { return eof_; }
    void Next() override;
    bool IsSequenced() override { return sequenced; }
    std::int64_t RecNo() override { return cursor_ + 1; }

    int DisableCount() const { return disable_count_; }
    // How often the walk asked; tests read these.
    int first_calls = 0;
    int next_calls = 0;
    int record_count_calls = 0;
    std::int64_t Cursor() const { return cursor_; }
    void MoveTo(std::int64_t recno0);

    FieldValue ValueAt(int field) const;

  private:
    std::vector<std::unique_ptr<MemoryField>> fields_;
    std::vector<std::vector<StoredValue>> rows_;
    std::int64_t generated_count_ = 0;
    Generator generator_;
    mutable std::vector<std::string> scratch_;
    bool active_ = true;
    std::int64_t cursor_ = 0;
    bool eof_ = false;
    int disable_count_ = 0;
};

class MemoryGrid;

class MemoryColumn final : public Column {
  public:
    MemoryColumn(MemoryGrid* grid, Field* field);

    Grid* GetGrid() const override;
    Field* GetField() const override { return field_; }
    int Width() const override { return width; }
    const Font& GetFont() const override;
    Color GetColor() const override;
    Alignment GetAlignment() const override;
    const ColumnTitle& Title() const override { return title; }
    AxisBarType Kind() const override { return kind; }
    bool LookupActive() const override { return lookup_active; }
    std::string DisplayText() const override;
    char* DisplayTextInto(const FieldValue& v, char* buf, std::size_t size) const override;

    int width = 64;
    std::optional<Font> font;
    std::optional<Color> color;
    std::optional<Alignment> alignment;
    ColumnTitle title;
    AxisBarType kind = ctCommon;
    bool lookup_active = false;

  private:
    MemoryGrid* grid_;
    Field* field_;
};

// A grid over a MemoryDataset with the result grid's defaults: Tahoma 11 pt in window text,
// window-coloured cells, button-face titles, title and data lines on, one title row.
class MemoryGrid final : public Grid {
  public:
    explicit MemoryGrid(MemoryDataset* dataset);

    Dataset* DataSet() override { return dataset_; }
    std::uint32_t Options() const override { return options; }
    std::uint32_t OptionsExt() const override { return options_ext; }
    ColumnsList& VisibleColumns() override { return visible_; }
    void SaveBookmark() override;
    void RestoreBookmark() override;
    Color GetColor() const override { return color; }
    Color FixedColor() const override { return fixed_color; }
    const Font& GetFont() const override { return font; }
    GridLines Lines() const override { return lines; }
    const SystemColors& Colors() const override {
        return colors ? *colors : SystemColors::Default();
    }

    MemoryColumn& ColumnAt(int i) { return *columns_[static_cast<std::size_t>(i)]; }
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    // Rebuilds the visible-column list from the columns' fields.
    void RebuildVisibleColumns();

    std::uint32_t options = kDefaultGridOptions;
    std::uint32_t options_ext = kDefaultGridOptionsExt;
    Color color = clWindow;
    Color fixed_color = clBtnFace;
    Font font;
    GridLines lines;
    const SystemColors* colors = nullptr;

    int save_bookmark_calls = 0;
    int restore_bookmark_calls = 0;

  private:
    MemoryDataset* dataset_;
    std::vector<std::unique_ptr<MemoryColumn>> columns_;
    ColumnsList visible_;
    std::int64_t bookmark_ = -1;
};

}  // namespace qs
