// SPDX-License-Identifier: Apache-2.0
// The worksheet text: sheets, rows and cells, written as the walk goes.
#include "xlsx/worksheet_writer.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "export/force_inline.h"
#include "export/number_format.h"
#include "xlsx/cell_value.h"
#include "xlsx/grid_export_as_xlsx.h"
#include "xlsx/xml_writer.h"
#include "xlsx/zip_provider.h"

namespace qs {

namespace {

constexpr std::string_view kSheetStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
    "   xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    "   xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    "   mc:Ignorable=\"x14ac\""
    "   xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">";
constexpr std::string_view kFirstSheetView =
    "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>";
// Only the first sheet is selected: several selected sheets are edited as a group.
constexpr std::string_view kOtherSheetView =
    "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
constexpr std::string_view kFirstSheetViewOpen =
    "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">";
constexpr std::string_view kOtherSheetViewOpen = "<sheetViews><sheetView workbookViewId=\"0\">";
// Row 1 frozen above the pane that scrolls; the cursor starts below it.
constexpr std::string_view kFrozenTitleRow =
    "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
    "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/></sheetView></sheetViews>";
constexpr std::string_view kSheetFormat =
    "<sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/>";

constexpr std::string_view kSheetClosing =
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
    "footer=\"0.3\"/></worksheet>";

constexpr std::string_view kNumFmtBySlot[6] = {
    {}, kDateFormat, kTimeFormat, kDateTimeFormat, kTimeMsFormat, kDateTimeMsFormat};

void AppendNumber(std::string& out, std::int64_t v) {
    char buf[kIntTextMax];
    out.append(buf, AppendInt(buf, v));
}

void AppendNumber(SheetBuffer& out, std::int64_t v) {
    out.Commit(AppendInt(out.Room(kIntTextMax), v));
}

void AppendGeneral(SheetBuffer& out, double v) {
    out.Commit(AppendGeneral15(out.Room(kGeneralTextMax), v));
}

void AppendStyleAttr(std::string& out, std::int32_t style) {
    if (style <= 0) return;
    out.append(" s=\"", 4);
    AppendNumber(out, style);
    out += '"';
}

// Readers drop leading and trailing white space of a plain value; control characters become
// blanks on the way out, so they count too.
bool HasOuterBlank(std::string_view text) {
    return !text.empty() && (static_cast<unsigned char>(text.front()) <= 0x20 ||
                             static_cast<unsigned char>(text.back()) <= 0x20);
}

}  // namespace

std::string GetA1ByCol(std::int32_t col_num, bool start_zero) {
    std::int64_t n = start_zero ? col_num : static_cast<std::int64_t>(col_num) - 1;
    std::string letters;
    while (n >= 0) {
        letters.push_back(static_cast<char>('A' + n % 26));
        n = n / 26 - 1;
    }
    return std::string(letters.rbegin(), letters.rend());
}

std::string WorksheetPartName(int sheet) {
    return "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
}

void SheetBuffer::release() {
    own_.reset();
    provider_ = nullptr;
    begin_ = end_ = cap_ = nullptr;
}

void SheetBuffer::Attach(CustomZipProvider* provider) {
    if (!empty()) provider->WriteFileData(data(), size());
    provider_ = provider;
    begin_ = end_ = cap_ = nullptr;
}

void SheetBuffer::Detach() {
    if (!provider_) return;
    CustomZipProvider* provider = provider_;
    const std::size_t used = size();
    release();
    provider->CommitFileData(used);
}

void SheetBuffer::Grow(std::size_t n) {
    if (provider_) {
        // The chunk is full: hand over what is written and take room in the next one.
        if (begin_) provider_->CommitFileData(size());
        std::span<char> room = provider_->ReserveFileData(std::max<std::size_t>(n, 4096));
        begin_ = end_ = room.data();
        cap_ = begin_ + room.size();
        return;
    }
    const std::size_t used = size();
    const std::size_t capacity =
        std::max<std::size_t>({used + n, 2 * static_cast<std::size_t>(cap_ - begin_), 64 * 1024});
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (used) std::memcpy(bigger.get(), begin_, used);
    own_ = std::move(bigger);
    begin_ = own_.get();
    end_ = begin_ + used;
    cap_ = begin_ + capacity;
}

GridExportAsXlsx::ColumnCache& GridExportAsXlsx::GrowCache(std::size_t position) {
    const std::size_t old = column_cache_.size();
    column_cache_.resize(position + 1);
    for (std::size_t i = old; i < column_cache_.size(); ++i) {
        ColumnCache& cache = column_cache_[i];
        cache.letters = GetA1ByCol(static_cast<std::int32_t>(i), true);
        if (!cache.cell_open.Assign("<c r=\"" + cache.letters))
            throw Error("The result has more columns than a worksheet holds.");
    }
    return column_cache_[position];
}

GridExportAsXlsx::CellTails GridExportAsXlsx::MakeTails(std::int32_t style, bool title) {
    std::string s_attr;
    AppendStyleAttr(s_attr, style);
    CellTails t;
    bool fits = true;
    // Title cells carry r, s, t; data cells r, t, s.
    if (title) {
        fits &= t.text.Assign("\"" + s_attr + " t=\"str\"><v>");
        fits &=
            t.inline_text.Assign("\"" + s_attr + " t=\"inlineStr\"><is><t xml:space=\"preserve\">");
    } else {
        fits &= t.text.Assign("\" t=\"str\"" + s_attr + "><v>");
        fits &=
            t.inline_text.Assign("\" t=\"inlineStr\"" + s_attr + "><is><t xml:space=\"preserve\">");
    }
    fits &= t.number.Assign("\"" + s_attr + "><v>");
    fits &= t.boolean.Assign("\" t=\"b\"" + s_attr + "><v>");
    // A style number has at most ten digits, which always fits.
    if (!fits) throw Error("A cell style number is out of range.");
    return t;
}

namespace {

// <dimension ref="RANGE"/> padded with blanks to the width of the largest range, so that any
// range fits the same bytes; blanks between elements are insignificant in the part.
std::string DimensionElement(std::string_view range) {
    std::string e = "<dimension ref=\"";
    e += range;
    e += "\"/>";
    const std::size_t width = std::string_view("<dimension ref=\"A1:XFD1048576\"/>").size();
    if (e.size() < width) e.append(width - e.size(), ' ');
    return e;
}

}  // namespace

void GridExportAsXlsx::StartSheet() {
    sheets_.push_back(SheetEntry{NextSheetName(), {}});
    zip_provider_->BeginFile(WorksheetPartName(SheetNumber()));
    SheetBuffer& out = sheet_str_;
    out.release();
    out.Attach(zip_provider_.get());
    out.Append(kSheetStart);
    dimension_pending_ = false;
    // The used range when the size is known; readers that trust it read exactly that range, so
    // it is left out rather than guessed when the rows are still to come.
    if (known_records_ >= 0) {
        const std::int64_t before = (sheet_count_ - 1) * records_per_sheet_;
        const std::int64_t records =
            std::min(records_per_sheet_, std::max<std::int64_t>(0, known_records_ - before));
        const std::int64_t rows = records + (records_per_sheet_ < sheet_row_limit_ ? 1 : 0);
        out.Append(std::string_view("<dimension ref=\"A1"));
        if (!exp_cols_->empty() && rows > 0) {
            out.Append(':');
            out.Append(CacheFor(exp_cols_->size() - 1).letters);
            AppendNumber(out, rows);
        }
        out.Append(std::string_view("\"/>"));
    } else if (zip_provider_->CanReplaceFileData()) {
        // The size is known only at the sheet's end: the element is kept replaceable, as wide
        // as the largest range, and filled in then.
        out.Detach();
        zip_provider_->WriteFilePlaceholder(DimensionElement("A1:XFD1048576"));
        out.Attach(zip_provider_.get());
        dimension_pending_ = true;
    }
    const bool titles = records_per_sheet_ < sheet_row_limit_;
    if (look_.freeze_header && titles) {
        out.Append(SheetNumber() == 1 ? kFirstSheetViewOpen : kOtherSheetViewOpen);
        out.Append(kFrozenTitleRow);
    } else {
        out.Append(SheetNumber() == 1 ? kFirstSheetView : kOtherSheetView);
    }
    out.Append(kSheetFormat);

    out.Append(std::string_view("<cols>"));
    for (std::size_t i = 0; i < exp_cols_->size(); ++i) {
        out.Append(std::string_view("<col min=\""));
        AppendNumber(out, static_cast<std::int64_t>(i) + 1);
        out.Append(std::string_view("\" max=\""));
        AppendNumber(out, static_cast<std::int64_t>(i) + 1);
        out.Append(std::string_view("\" width=\""));
        AppendGeneral(out, (*exp_cols_)[i]->Width() / 7.0);
        out.Append(std::string_view("\" customWidth=\"1\"/>"));
    }
    out.Append(std::string_view("</cols><sheetData>"));
    cur_row_ = 1;
}

void GridExportAsXlsx::FinishSheet() {
    if (dimension_pending_) {
        std::string range = "A1";
        if (!exp_cols_->empty() && cur_row_ > 1) {
            range += ':' + CacheFor(exp_cols_->size() - 1).letters;
            AppendNumber(range, cur_row_ - 1);
        }
        zip_provider_->ReplaceFilePlaceholder(DimensionElement(range));
        dimension_pending_ = false;
    }
    sheet_str_.Append(std::string_view("</sheetData>"));
    sheets_.back().records = cur_row_ - 1 - (records_per_sheet_ < sheet_row_limit_ ? 1 : 0);
    // The filter covers the title row and the rows written under it on this sheet.
    if (look_.autofilter && title_columns_ && !title_columns_->empty() && !exp_cols_->empty()) {
        std::string range = "A1:" + CacheFor(exp_cols_->size() - 1).letters;
        AppendNumber(range, cur_row_ - 1);
        sheet_str_.Append(std::string_view("<autoFilter ref=\""));
        sheet_str_.Append(range);
        sheet_str_.Append(std::string_view("\"/>"));
        sheets_.back().filter_range = std::move(range);
    }
    if (sheet_merge_count_ > 0) {
        sheet_str_.Append(std::string_view("<mergeCells count=\""));
        AppendNumber(sheet_str_, sheet_merge_count_);
        sheet_str_.Append(std::string_view("\">"));
        sheet_str_.Append(sheet_merge_str_);
        sheet_str_.Append(std::string_view("</mergeCells>"));
    }
    sheet_str_.Append(kSheetClosing);
    sheet_str_.Detach();
    zip_provider_->EndFile();
}

void GridExportAsXlsx::AppendRowStart(std::int64_t row, std::size_t cells) {
    SheetBuffer& out = sheet_str_;
    out.Append(std::string_view("<row r=\""));
    AppendNumber(out, row);
    out.Append(std::string_view("\" spans=\"1:"));
    AppendNumber(out, static_cast<std::int64_t>(cells));
    out.Append(std::string_view("\" x14ac:dyDescent=\"0.25\">"));
}

void GridExportAsXlsx::AppendTextCell(const PaddedText<16>& cell_open, const PaddedText<8>& row,
                                      const CellTails& tails, std::string_view text) {
    if (text.size() > kMaxCellChars) {
        const std::size_t fits = CellTextLength(text);
        if (fits < text.size()) {
            text = text.substr(0, fits);
            ++truncated_cells_;
        }
    }
    // A plain value loses its outer blanks in some readers; an inline string with preserved
    // space keeps them.
    const bool inline_str = HasOuterBlank(text);
    SheetBuffer& out = sheet_str_;
    constexpr std::string_view kClose = "</v></c>", kInlineClose = "</t></is></c>";
    if (char* q =
            out.RoomAtHand(16 + 24 + 64 + kXMLValueGrowth * text.size() + kInlineClose.size())) {
        // Room for the whole cell where it is: written in one go. Where it is not, the steps
        // below take room as ever, so that chunks end where they always did.
        q = cell_open.CopyTo(q);
        q = row.CopyTo(q);
        // Each kind with copies of a fixed size, which need no call.
        if (!inline_str) {
            q = WriteCellXMLValue(tails.text.CopyTo(q), text, &replaced_chars_);
            std::memcpy(q, kClose.data(), kClose.size());
            out.Commit(q + kClose.size());
        } else {
            q = WriteCellXMLValue(tails.inline_text.CopyTo(q), text, &replaced_chars_);
            std::memcpy(q, kInlineClose.data(), kInlineClose.size());
            out.Commit(q + kInlineClose.size());
        }
        return;
    }
    char* p = out.Room(16 + 24 + 64);
    p = cell_open.CopyTo(p);
    p = row.CopyTo(p);
    p = inline_str ? tails.inline_text.CopyTo(p) : tails.text.CopyTo(p);
    out.Commit(p);
    out.Commit(WriteCellXMLValue(out.Room(kXMLValueGrowth * text.size()), text, &replaced_chars_));
    out.Append(inline_str ? kInlineClose : kClose);
}

void GridExportAsXlsx::WriteTitle(ColumnsList& columns_list) {
    title_columns_ = &columns_list;
    if (columns_list.empty()) return;
    AppendRowStart(cur_row_, columns_list.size());
    PaddedText<8> row;
    row.Assign("1");
    for (std::size_t i = 0; i < columns_list.size(); ++i) {
        const ColumnTitle& title = columns_list[i]->Title();
        const Color background = (options_ & xlsxColored) ? title.color : grid_color_;
        const std::int32_t s = SetStyle(0, title.font, title.alignment, background, title_border_,
                                        title.orientation == TextOrientation::Vertical, wrap_);
        AppendTextCell(CacheFor(i).cell_open, row, MakeTails(s, true), title.caption);
    }
    sheet_str_.Append(std::string_view("</row>"));
    ++cur_row_;
}

void GridExportAsXlsx::WriteRecord(ColumnsList& columns_list) {
    if (cur_row_ > sheet_row_limit_) {
        // The sheets were listed up front for a size that the walk has now passed.
        if (!sheet_list_deferred_)
            throw Error("The result has more records than its dataset reported.");
        FinishSheet();
        ++sheet_count_;
        StartSheet();
        if (title_columns_) WriteTitle(*title_columns_);
    }
    cur_col_ = 1;
    SetRowDigits();
    constexpr std::string_view kRowOpen = "<row r=\"";
    if (char* q = sheet_str_.RoomAtHand(kRowOpen.size() + 8 + 48)) {
        // The start tag in one go where the room is at hand; otherwise step by step, so that
        // chunks end where they always did.
        std::memcpy(q, kRowOpen.data(), kRowOpen.size());
        q = row_digits_.CopyTo(q + kRowOpen.size());
        sheet_str_.Commit(row_tail_.CopyTo(q));
    } else {
        sheet_str_.Append(kRowOpen);
        sheet_str_.Append(row_digits_.view());
        sheet_str_.Append(row_tail_.view());
    }
    // The record's cells are walked here rather than through WriteDataCell: a column's field,
    // plan and styles are in its cache, and most cells need nothing else.
    const std::size_t count = columns_list.size();
    if (count > column_cache_.size()) GrowCache(count - 1);
    Column* const* columns = columns_list.data();
    ColumnCache* caches = column_cache_.data();
    for (std::size_t i = 0; i < count; ++i) {
        ColumnCache& cache = caches[i];
        if (cache.column != columns[i]) BindColumn(cache, *columns[i]);
        WriteDataCell(cache, i);
    }
    cur_col_ = static_cast<std::int32_t>(count) + 1;
    sheet_str_.Append(std::string_view("</row>"));
    ++cur_row_;
}

void GridExportAsXlsx::SetRowDigits() {
    char* digits = row_digits_.bytes;
    if (row_digits_of_ + 1 == cur_row_ && row_digits_of_ > 0) {
        // The next row: counted up in place.
        int i = row_digits_.size - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            std::memmove(digits + 1, digits, row_digits_.size);
            digits[0] = '1';
            ++row_digits_.size;
        }
    } else {
        row_digits_.size = static_cast<std::uint8_t>(AppendInt(digits, cur_row_) - digits);
    }
    row_digits_of_ = cur_row_;
}

const GridExportAsXlsx::CellTails& GridExportAsXlsx::ResolveDataStyle(ColumnCache& cache,
                                                                      int slot) {
    const std::int32_t num_fmt = slot == 0 ? 0 : SetNumFmt(kNumFmtBySlot[slot]);
    const std::int32_t s = SetStyle(num_fmt, cache.font, cache.alignment, cache.background,
                                    data_border_, false, wrap_);
    cache.styles[slot] = s;
    cache.tails[slot] = MakeTails(s, false);
    return cache.tails[slot];
}

void GridExportAsXlsx::BindColumn(ColumnCache& cache, Column& column) {
    cache.column = &column;
    cache.font = column.GetFont();
    cache.background = (options_ & xlsxColored) ? column.GetColor() : grid_color_;
    cache.alignment = column.GetAlignment();
    for (std::int32_t& s : cache.styles) s = -1;
    cache.field = column.GetField();
    cache.type = cache.field ? cache.field->DataType() : ftUnknown;
    cache.plan = PlanFor(column, cache.field, cache.type);
}

GridExportAsXlsx::CellPlan GridExportAsXlsx::PlanFor(const Column& column, const Field* field,
                                                     FieldType type) const {
    if (column.LookupActive() || (field && column.Kind() == ctKeyPickList)) return CellPlan::Lookup;
    if (!field) return CellPlan::NoField;
    if (options_ & xlsxDataAsEditText) return CellPlan::EditText;
    if (options_ & xlsxDataAsDisplayText) return CellPlan::DisplayText;
    if (IsBinaryType(type)) return CellPlan::Binary;
    if (typed_cells_) return CellPlan::Typed;
    if (type == ftDate || type == ftDateTime) return CellPlan::DisplayText;
    if (InNumericSet(type)) return CellPlan::Numeric;
    return CellPlan::Other;
}

QS_FORCE_INLINE void GridExportAsXlsx::WriteDataCell(ColumnCache& cache, std::size_t index) {
    Column& column = *cache.column;
    enum Kind { kNumber, kText, kBool, kAbsent };
    Kind kind = kNumber;
    int slot = 0;
    std::string_view text;  // of a text cell
    // value_ holds a number or boolean cell's text, or a text made for a text cell. Cleared
    // where it is filled: the common cells never touch it.
    const FieldType type = cache.type;
    if (cache.plan == CellPlan::Lookup) {
        kind = kText;
        text = CellParams(index, column).Text();
    } else if (cache.plan == CellPlan::NoField) {
        kind = typed_cells_ ? kAbsent : kNumber;
        value_.clear();
    } else {
        const FieldValue v = cache.field->Value();
        if (v.kind == FieldValue::Null) {
            kind = typed_cells_ ? kAbsent : kNumber;
            value_.clear();
        } else {
            switch (cache.plan) {
                case CellPlan::DisplayText: {
                    kind = kText;
                    // Made in place where the column can: a date needs no string of its own.
                    if (const char* end = column.DisplayTextInto(v, display_, sizeof display_))
                        text = {display_, static_cast<std::size_t>(end - display_)};
                    else
                        text = CellParams(index, column).Text();
                    break;
                }
                case CellPlan::EditText:
                    kind = kText;
                    value_ = cache.field->EditText();
                    text = value_;
                    break;
                case CellPlan::Binary:
                    kind = InNumericSet(type) ? kNumber : kText;
                    value_.clear();
                    break;
                case CellPlan::Typed:
                    value_.clear();
                    switch (ConvertTyped(value_, text, type, v)) {
                        case TypedCell::Absent:
                            kind = kAbsent;
                            break;
                        case TypedCell::Number:
                            kind = kNumber;
                            break;
                        case TypedCell::Bool:
                            kind = kBool;
                            break;
                        case TypedCell::Text:
                            kind = kText;
                            break;
                        case TypedCell::Date:
                            slot = 1;
                            break;
                        case TypedCell::Time:
                            slot = 2;
                            break;
                        case TypedCell::DateTime:
                            slot = 3;
                            break;
                        case TypedCell::TimeMs:
                            slot = 4;
                            break;
                        case TypedCell::DateTimeMs:
                            slot = 5;
                            break;
                    }
                    break;
                case CellPlan::Numeric:
                    // The common numbers go straight into the sheet; an integer past what a
                    // double holds exactly is written as text below.
                    if (v.kind == FieldValue::Int && v.i <= kLargestExactCellInteger &&
                        v.i >= -kLargestExactCellInteger) {
                        CloseCell(AppendInt(OpenCell(cache, DataStyle(cache, 0).number), v.i));
                        return;
                    }
                    if (v.kind == FieldValue::Float && IsFiniteNumber(v.f)) {
                        char* p = OpenCell(cache, DataStyle(cache, 0).number);
                        if (type != ftBCD) {
                            CloseCell(AppendGeneral15(p, v.f));
                            return;
                        }
                        if (char* end = AppendCurrency4(p, v.f)) {
                            CloseCell(end);
                            return;
                        }
                    }
                    // A value without a numeric text (NaN, a stray word) is kept as text rather
                    // than written as a number cell that spreadsheet programs reject.
                    value_.clear();
                    if (!ConvertValue(value_, type, v, true)) {
                        kind = kText;
                        text = value_;
                    }
                    break;
                default:
                    kind = kText;
                    // Texts that need no escaping and have no outer blanks go straight in.
                    switch (v.kind) {
                        case FieldValue::Text:
                            text = v.s;  // the common case: escaped straight from the dataset
                            break;
                        case FieldValue::Int:
                            CloseCell(AppendInt(OpenCell(cache, DataStyle(cache, 0).text), v.i));
                            return;
                        case FieldValue::DateTime: {
                            char* p = OpenCell(cache, DataStyle(cache, 0).text);
                            // A timestamp with a zone as the session wrote it, offset and all.
                            CloseCell(v.has_offset ? AppendZonedDateTime(p, v.dt, v.utc_offset)
                                                   : AppendDateTime(p, v.dt));
                            return;
                        }
                        case FieldValue::Bool: {
                            char* p = OpenCell(cache, DataStyle(cache, 0).text);
                            if (v.b) {
                                std::memcpy(p, "True", 4);
                                CloseCell(p + 4);
                            } else {
                                std::memcpy(p, "False", 5);
                                CloseCell(p + 5);
                            }
                            return;
                        }
                        default:
                            value_.clear();
                            ConvertValue(value_, type, v, false);
                            text = value_;
                            break;
                    }
                    break;
            }
        }
    }
    if (kind == kAbsent) return;

    const CellTails& tails = DataStyle(cache, slot);
    if (kind == kText) {
        AppendTextCell(cache.cell_open, row_digits_, tails, text);
        return;
    }
    // Number and boolean texts need no escaping.
    SheetBuffer& out = sheet_str_;
    char* p = out.Room(16 + 24 + 64);
    p = cache.cell_open.CopyTo(p);
    p = row_digits_.CopyTo(p);
    p = (kind == kBool ? tails.boolean : tails.number).CopyTo(p);
    out.Commit(p);
    out.Append(value_);
    out.Append(std::string_view("</v></c>"));
}

void GridExportAsXlsx::WriteFooter(ColumnsList& columns_list, int footer_no) {
    cur_col_ = 1;
    AppendRowStart(cur_row_, exp_cols_->size());
    SetRowDigits();
    GridExport::WriteFooter(columns_list, footer_no);
    sheet_str_.Append(std::string_view("</row>"));
    ++cur_row_;
}

void GridExportAsXlsx::WriteFooterCell(int data_col, int /*row*/, Column& /*column*/,
                                       const Font& font, Color background, Alignment alignment,
                                       const std::string& text) {
    const Color fill = (options_ & xlsxColored) ? background : grid_color_;
    AppendTextCell(CacheFor(static_cast<std::size_t>(data_col)).cell_open, row_digits_,
                   MakeTails(SetStyle(0, font, alignment, fill, 3, false, wrap_), false), text);
    ++cur_col_;
}

}  // namespace qs
