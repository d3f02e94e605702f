// SPDX-License-Identifier: Apache-2.0
#include "export/memory_grid.h"

#include <cctype>
#include <cstring>

#include "export/number_format.h"

namespace qs {

// ---- StoredValue ----

StoredValue StoredValue::Date(int y, int m, int d) {
    // Hour, minute and second keep DateTimeValue's defaults.
    DateTimeValue v;
    v.year = y;
    v.month = m;
    v.day = d;
    return DateTime(v);
}

StoredValue StoredValue::Stamp(int y, int m, int d, int hh, int mm, int ss) {
    DateTimeValue v;
    v.year = y;
    v.month = m;
    v.day = d;
    v.hour = hh;
    v.minute = mm;
    v.second = ss;
    return DateTime(v);
}

// The view's text refers to this object's s, so the view must not outlive it or a change to s.
FieldValue StoredValue::View() const {
    FieldValue v;
    v.kind = kind;
    v.b = b;
    v.i = i;
    v.f = f;
    v.dt = dt;
    v.s = s;
    return v;
}

// ---- display texts ----

namespace {}  // namespace

char* DefaultDisplayTextInto(FieldType type, const FieldValue& v, char* buf, std::size_t size) {
    // The buffer must hold the longest text of any kind handled here. Class-description types
    // return null, so the caller falls back to DefaultDisplayText.
    if (size < kDateTimeTextMax || FieldClassDescription(type)) return nullptr;
    static_assert(kDateTimeTextMax >= kGeneralTextMax && kDateTimeTextMax >= kIntTextMax);
    switch (v.kind) {
        case FieldValue::Null:
            // A NULL value returns buf itself: empty text, which is distinct from the null that
            // means "no short text".
            return buf;
        case FieldValue::Bool:
            if (v.b) {
                // No terminator is written; the text is [buf, returned end).
                std::memcpy(buf, "True", 4);
                return buf + 4;
            }
            std::memcpy(buf, "False", 5);
            return buf + 5;
        case FieldValue::Int:
            return AppendInt(buf, v.i);
        case FieldValue::Float:
            // Infinities and NaN return null, so DefaultDisplayText spells them through
            // GeneralText.
            return IsFiniteNumber(v.f) ? AppendGeneral15(buf, v.f) : nullptr;
        case FieldValue::DateTime:
            // A date field shows only the date and a time field only the time. Any other type
            // shows the date, plus the time unless it is midnight.
            if (type == ftDate) return AppendDate(buf, v.dt);
            if (type == ftTime) return AppendTime(buf, v.dt);
            return AppendDateTime(buf, v.dt);
        default:
            return nullptr;
    }
}

std::string DefaultDisplayText(FieldType type, const FieldValue& v) {
    if (const char* desc = FieldClassDescription(type)) {
        // The description is upper-cased only for a non-NULL value: a description of Memo would
        // show "(Memo)" when NULL and "(MEMO)" otherwise.
        std::string text = std::string("(") + desc + ")";
        if (v.kind != FieldValue::Null)
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    char buf[kDateTimeTextMax];
    if (const char* end = DefaultDisplayTextInto(type, v, buf, sizeof buf))
        return std::string(static_cast<const char*>(buf), end);
    // Only kinds without a short text reach this switch: non-finite floats, decimals, text and
    // bytes, plus any unlisted kind, which shows as empty.
    switch (v.kind) {
        case FieldValue::Float:
            return GeneralText(v.f);
        case FieldValue::Decimal:
        case FieldValue::Text:
        case FieldValue::Bytes:
            return std::string(v.s);
        default:
            return {};
    }
}

// ---- MemoryField ----

MemoryField::MemoryField(MemoryDataset* owner, int index, std::string name, FieldType type)
    : owner_(owner), index_(index), name_(std::move(name)), type_(type) {}

bool MemoryField::IsNull() const {
    return owner_->ValueAt(index_).kind == FieldValue::Null;
}

FieldValue MemoryField::Value() const {
    return owner_->ValueAt(index_);
}

std::string MemoryField::DisplayText() const {
    FieldValue v = Value();
    // A display callback replaces the default text entirely.
    if (display) return display(v);
    return DefaultDisplayText(type_, v);
}

char* MemoryField::DisplayTextInto(const FieldValue& v, char* buf, std::size_t size) const {
    // With a callback, this returns null so callers go through DisplayText and the callback's text
    // is never bypassed.
    return display ? nullptr : DefaultDisplayTextInto(type_, v, buf, size);
}

// ---- MemoryDataset ----

MemoryDataset::MemoryDataset(std::vector<FieldDef> fields) {
    // Each field's index is its position, which ValueAt uses to pick the value. There is one
    // scratch string per field.
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields_.push_back(std::make_unique<MemoryField>(this, static_cast<int>(i),
                                                        std::move(fields[i].name), fields[i].type));
    scratch_.resize(fields_.size());
}

MemoryDataset::MemoryDataset(std::vector<FieldDef> fields, std::int64_t count, Generator generator)
    : MemoryDataset(std::move(fields)) {
    // For a generated dataset, Size reports count and any stored rows are ignored.
    generated_count_ = count;
    generator_ = std::move(generator);
}

void MemoryDataset::AddRow(std::vector<StoredValue> row) {
    // The row is padded with NULLs or cut to the field count, so ValueAt's indexing stays in
    // range.
    row.resize(fields_.size());
    rows_.push_back(std::move(row));
}

std::int64_t MemoryDataset::Size() const {
    return generator_ ? generated_count_ : static_cast<std::int64_t>(rows_.size());
}

std::int64_t MemoryDataset::RecordCount() {
    ++record_count_calls;
    // A closed dataset reports 0. Otherwise reported_record_count, when set, wins over the true
    // size.
    if (!active_) return 0;
    return reported_record_count ? *reported_record_count : Size();
}

void MemoryDataset::First() {
    ++first_calls;
    if (!active_) throw Error("Cannot perform this operation on a closed dataset");
    cursor_ = 0;
    // An empty dataset is at Eof straight after First.
    eof_ = Size() == 0;
}

void MemoryDataset::Next() {
    ++next_calls;
    if (!active_) throw Error("Cannot perform this operation on a closed dataset");
    // At the last record, the cursor stays put and only eof_ is set. With 2 records: First gives
    // cursor 0, Next gives cursor 1, and the next Next sets eof with the cursor still 1.
    if (cursor_ + 1 >= Size()) {
        eof_ = true;
        return;
    }
    ++cursor_;
}

// This takes a 0-based record number and does not check that the dataset is open.
void MemoryDataset::MoveTo(std::int64_t recno0) {
    cursor_ = recno0;
    eof_ = recno0 >= Size();
}

FieldValue MemoryDataset::ValueAt(int field) const {
    // A closed dataset or a cursor past the end yields a default value.
    if (!active_ || cursor_ >= Size()) return {};
    // The generator writes any text into this field's scratch string, which the next read of the
    // field overwrites.
    if (generator_) return generator_(cursor_, field, scratch_[static_cast<std::size_t>(field)]);
    return rows_[static_cast<std::size_t>(cursor_)][static_cast<std::size_t>(field)].View();
}

// ---- MemoryColumn ----

MemoryColumn::MemoryColumn(MemoryGrid* grid, Field* field) : grid_(grid), field_(field) {
    // The title copies the grid's font and fixed colour now; later changes to the grid do not
    // reach it.
    if (field) title.caption = field->DisplayName();
    title.font = grid->font;
    title.color = grid->fixed_color;
}

Grid* MemoryColumn::GetGrid() const {
    return grid_;
}

const Font& MemoryColumn::GetFont() const {
    // Without an override, the grid's value is read on every call.
    return font ? *font : grid_->font;
}

Color MemoryColumn::GetColor() const {
    return color ? *color : grid_->color;
}

Alignment MemoryColumn::GetAlignment() const {
    if (alignment) return *alignment;
    // The column's override comes first, then the field's alignment, then left when the column has
    // no field.
    return field_ ? field_->FieldAlignment() : taLeftJustify;
}

std::string MemoryColumn::DisplayText() const {
    Dataset* ds = grid_->DataSet();
    // The grid's dataset is the MemoryDataset the MemoryGrid was built with.
    auto* mds = static_cast<MemoryDataset*>(ds);
    if (!field_ || !mds->Active()) return {};
    return field_->DisplayText();
}

char* MemoryColumn::DisplayTextInto(const FieldValue& v, char* buf, std::size_t size) const {
    if (!field_ || !static_cast<MemoryDataset*>(grid_->DataSet())->Active()) return nullptr;
    return field_->DisplayTextInto(v, buf, size);
}

// ---- MemoryGrid ----

MemoryGrid::MemoryGrid(MemoryDataset* dataset) : dataset_(dataset) {
    // There is one column per field, in field order.
    for (int i = 0; i < dataset->FieldCount(); ++i)
        columns_.push_back(std::make_unique<MemoryColumn>(this, &dataset->FieldAt(i)));
    RebuildVisibleColumns();
}

void MemoryGrid::RebuildVisibleColumns() {
    visible_.clear();
    for (auto& c : columns_)
        if (!c->GetField() || c->GetField()->Visible()) visible_.push_back(c.get());
}

void MemoryGrid::SaveBookmark() {
    ++save_bookmark_calls;
    // The bookmark is the 0-based cursor.
    bookmark_ = dataset_->Cursor();
}

void MemoryGrid::RestoreBookmark() {
    ++restore_bookmark_calls;
    // An empty dataset, or a record that no longer exists, leaves the cursor where it is.
    if (bookmark_ >= 0 && bookmark_ < dataset_->Size()) dataset_->MoveTo(bookmark_);
}

}  // namespace qs
