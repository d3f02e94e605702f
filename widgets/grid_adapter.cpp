// SPDX-License-Identifier: Apache-2.0
#include "widgets/grid_adapter.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QScrollBar>
#include <algorithm>

#include "result/field_value.h"

namespace qs {

// Three indices are read from the application palette's active group on each call, so a palette
// change shows on the next call; every other index goes to SystemColors unchanged.
Color PaletteColors::Rgb(int index) const {
    const QPalette palette = QGuiApplication::palette();
    QColor c;
    switch (index) {
        case 5:
            c = palette.color(QPalette::Active, QPalette::Base);
            break;
        case 8:
            c = palette.color(QPalette::Active, QPalette::WindowText);
            break;
        case 15:
            c = palette.color(QPalette::Active, QPalette::Button);
            break;
        default:
            return SystemColors::Rgb(index);
    }
    // Red goes into the low byte, green into the next and blue into bits 16 to 23: red 0x12, green
    // 0x34, blue 0x56 gives 0x563412.
    return static_cast<Color>((c.blue() << 16) | (c.green() << 8) | c.red());
}

// ---- Dataset: the query's rows in order, with its own cursor ----

class GridAdapter::DatasetImpl final : public Dataset {
  public:
    DatasetImpl(DataGrid* view, Query* query) : view_(view), query_(query) {}

    // Calls nest: only the first one turns the grid's updates off, and the count keeps later calls
    // from turning them on too early.
    void DisableControls() override {
        // The grid neither repaints nor follows the cursor while the walk moves it.
        if (disabled_++ == 0) view_->setUpdatesEnabled(false);
    }
    // Only the call that brings the count back to zero turns updates on again: after Disable,
    // Disable, Enable the grid stays frozen with a count of one, and an Enable with the count
    // already at zero is ignored.
    void EnableControls() override {
        if (disabled_ > 0 && --disabled_ == 0) view_->setUpdatesEnabled(true);
    }
    // A closed query counts no rows; with only_ set, the count is the length of that list and not
    // the query's.
    std::int64_t RecordCount() override {
        if (!query_->Active()) return 0;
        return only_ ? static_cast<std::int64_t>(only_->size()) : query_->RecordCount();
    }
    void First() override {
        if (!query_->Active()) throw Error("Cannot perform this operation on a closed dataset.");
        query_->CheckComplete();
        pos_ = 0;
    }
    // Eof once the cursor reaches the count, so First followed by Next until Eof visits positions
    // 0 to RecordCount()-1.
    bool Eof() override { return !query_->Active() || pos_ >= RecordCount(); }
    void Next() override {
        // Next stops at the count, so calling it past the end leaves the cursor on Eof.
        if (pos_ < RecordCount()) ++pos_;
    }
    bool IsSequenced() override { return true; }
    // One-based: position 0 is record 1.
    std::int64_t RecNo() override { return pos_ + 1; }

    // The query's row the cursor stands on.
    qsizetype Row() const {
        // Maps the walk's position to the query's row through only_: with only_ = {3, 7, 9} and
        // the cursor at position 1 the row is 7; with only_ unset the position is the row.
        return only_ && pos_ < static_cast<qsizetype>(only_->size())
                   ? (*only_)[static_cast<std::size_t>(pos_)]
                   : pos_;
    }
    // Public so that GridAdapter can read the nesting count and set the row list directly.
    int disabled_ = 0;
    // The rows the walk goes through, ascending; all when unset.
    std::optional<std::vector<qsizetype>> only_;

  private:
    DataGrid* view_;
    Query* query_;
    qsizetype pos_ = 0;
};

// ---- Field: one result column on the dataset's current row ----

class GridAdapter::FieldImpl final : public Field {
  public:
    // Holds pointers only and reads the dataset's current row on every call, so one field object
    // serves each row as the cursor moves.
    FieldImpl(const Query* query, const DatasetImpl* dataset, int column)
        : query_(query), dataset_(dataset), column_(column) {}

    FieldType DataType() const override { return Def().type; }
    std::string FieldName() const override { return Def().name.toStdString(); }
    bool IsNull() const override {
        return query_->Cell(dataset_->Row(), column_).kind == CellKind::Null;
    }
    FieldValue Value() const override;
    std::string DisplayText() const override;
    std::string EditText() const override { return qs::EditText(Def(), Current()).toStdString(); }
    char* DisplayTextInto(const FieldValue& v, char* buf, std::size_t size) const override {
        return StoredDisplayTextInto(Def(), query_->Cell(dataset_->Row(), column_), v, buf, size);
    }

  private:
    const FieldDef& Def() const { return query_->Field(column_); }
    QVariant Current() const { return query_->Value(dataset_->Row(), column_); }

    const Query* query_;
    const DatasetImpl* dataset_;
    int column_;
    mutable std::string buffer_;
};

FieldValue GridAdapter::FieldImpl::Value() const {
    // The stored value as it is held: no conversion through QVariant, texts straight from the
    // store's arena.
    FieldValue v;
    // StoredFieldValue is tried first; only when it declines does the value go through QVariant
    // into ToFieldValue, which is handed buffer_ (mutable so this const method can pass it).
    if (StoredFieldValue(Def(), query_->Cell(dataset_->Row(), column_), v)) return v;
    return ToFieldValue(Def(), Current(), buffer_);
}

std::string GridAdapter::FieldImpl::DisplayText() const {
    // The writer asks for the texts of date columns: those and plain texts are made from the
    // stored value directly, as the grid would show them; the rest takes the grid's own rules.
    std::string text;
    // Same order as Value: the stored cell first, then the query's own display text for the row.
    if (StoredDisplayText(Def(), query_->Cell(dataset_->Row(), column_), text)) return text;
    return query_->CellDisplayText(dataset_->Row(), column_).toStdString();
}

// ---- Column: one visible grid column ----

class GridAdapter::ColumnImpl final : public Column {
  public:
    // Title, alignment and kind are fixed when the column is built, from the field's definition
    // and the adapter's font at that moment; a Rebuild makes fresh columns.
    ColumnImpl(GridAdapter* grid, FieldImpl* field, int logical)
        : grid_(grid), field_(field), logical_(logical) {
        const FieldDef& def = grid->query_->Field(logical);
        title_.caption = def.name.toStdString();
        title_.font = grid->GetFont();
        title_.alignment = taLeftJustify;
        title_.color = clBtnFace;
        // Numeric types are right-justified and all others left; a boolean field becomes a
        // checkbox column.
        alignment_ = IsNumericFieldType(def.type) ? taRightJustify : taLeftJustify;
        kind_ = def.type == ftBoolean ? ctCheckboxes : ctCommon;
    }

    Grid* GetGrid() const override { return grid_; }
    Field* GetField() const override { return field_; }
    // Width is read from the view on each call, so a column resized after the build reports its
    // current width.
    int Width() const override { return grid_->view_->columnWidth(logical_); }
    const Font& GetFont() const override { return grid_->GetFont(); }
    Color GetColor() const override { return clWindow; }
    Alignment GetAlignment() const override { return alignment_; }
    const ColumnTitle& Title() const override { return title_; }
    AxisBarType Kind() const override { return kind_; }
    std::string DisplayText() const override { return field_->DisplayText(); }
    char* DisplayTextInto(const FieldValue& v, char* buf, std::size_t size) const override {
        return field_->DisplayTextInto(v, buf, size);
    }

  private:
    GridAdapter* grid_;
    FieldImpl* field_;
    int logical_;
    ColumnTitle title_;
    Alignment alignment_;
    AxisBarType kind_;
};

// ---- GridAdapter ----

GridAdapter::GridAdapter(DataGrid* view, Query* query)
    : view_(view), query_(query), dataset_(std::make_unique<DatasetImpl>(view, query)) {
    // The font is taken now so that GetFont has a value before the first Rebuild.
    RefreshFont();
    // Each of these signals only marks the column list stale; the next VisibleColumns call
    // rebuilds it.
    auto invalidate = [this] { dirty_ = true; };
    QHeaderView* header = view_->horizontalHeader();
    connections_.push_back(QObject::connect(query_, &QAbstractItemModel::modelReset, invalidate));
    connections_.push_back(QObject::connect(header, &QHeaderView::sectionMoved, invalidate));
    connections_.push_back(QObject::connect(header, &QHeaderView::sectionCountChanged, invalidate));
}

GridAdapter::~GridAdapter() {
    // The lambdas capture this, so they are cut here; otherwise a reset or header change after
    // destruction would write into freed memory.
    for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
}

Dataset* GridAdapter::DataSet() {
    return dataset_.get();
}

std::vector<qsizetype> GridAdapter::SelectedRows() const {
    std::vector<qsizetype> rows;
    if (!view_->selectionModel()) return rows;
    // Every row of every range is listed, then sorted and deduplicated, because ranges can overlap
    // and come in any order: ranges over rows 2–3 and 3–5 give 2, 3, 4, 5.
    for (const QItemSelectionRange& r : view_->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void GridAdapter::SetOnlyRows(std::optional<std::vector<qsizetype>> rows) {
    // Takes effect on the dataset's next RecordCount, Eof or Row call.
    dataset_->only_ = std::move(rows);
}

int GridAdapter::DisableCount() const {
    return dataset_->disabled_;
}

const Font& GridAdapter::GetFont() const {
    return font_;
}

void GridAdapter::RefreshFont() {
    const QFont f = view_->font();
    font_.name = f.family().toStdString();
    // QFont reports -1 for pointSize when the size was set in pixels; 11 is used in that case.
    font_.size = f.pointSize() > 0 ? f.pointSize() : 11;
    font_.color = clWindowText;
    font_.style.bold = f.bold();
    font_.style.italic = f.italic();
    font_.style.underline = f.underline();
    font_.style.strike_out = f.strikeOut();
}

void GridAdapter::Rebuild() {
    // visible_ holds raw pointers into columns_, so all three lists are emptied together.
    columns_.clear();
    fields_.clear();
    visible_.clear();
    RefreshFont();
    // A closed query yields no columns, which leaves the visible list empty.
    const int count = query_->Active() ? query_->FieldCount() : 0;
    std::vector<ColumnImpl*> by_logical(static_cast<std::size_t>(count), nullptr);
    for (int c = 0; c < count; ++c) {
        fields_.push_back(std::make_unique<FieldImpl>(query_, dataset_.get(), c));
        columns_.push_back(std::make_unique<ColumnImpl>(this, fields_.back().get(), c));
        by_logical[static_cast<std::size_t>(c)] = columns_.back().get();
    }
    const QHeaderView* header = view_->horizontalHeader();
    // Walks the visual positions and maps each to its logical column, skipping hidden ones and
    // indexes outside the field count: with three fields, the third moved to the front and the
    // second hidden, the list is third, first.
    for (int visual = 0; visual < count; ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || logical >= count || header->isSectionHidden(logical)) continue;
        visible_.push_back(by_logical[static_cast<std::size_t>(logical)]);
    }
    dirty_ = false;
}

ColumnsList& GridAdapter::VisibleColumns() {
    // Rebuilt lazily; the pointers in the returned list stay valid only until the next rebuild.
    if (dirty_) Rebuild();
    return visible_;
}

void GridAdapter::SaveBookmark() {
    // The persistent index follows its row if the model moves rows, and becomes invalid if the row
    // is removed.
    saved_current_ = view_->currentIndex();
    saved_scroll_ = view_->verticalScrollBar()->value();
    bookmark_saved_ = true;
}

void GridAdapter::RestoreBookmark() {
    if (!bookmark_saved_) return;
    // Cleared before the early returns, so each save serves at most one restore.
    bookmark_saved_ = false;
    if (!query_->Active() || query_->rowCount() == 0) return;
    if (saved_current_.isValid() && view_->currentIndex() != saved_current_)
        view_->setCurrentIndex(saved_current_);
    // The scroll position is set after the current cell, so it overrides any scrolling that moving
    // the current cell caused.
    view_->verticalScrollBar()->setValue(saved_scroll_);
}

}  // namespace qs
