#include "xlsx/grid_export_as_xlsx.h"

#include <charconv>
#include <cstring>

#include "export/number_format.h"
#include "xlsx/package_parts.h"
#include "xlsx/xml_writer.h"

namespace qs {

namespace {

// The worksheet text goes to the archive in pieces of about this size.
constexpr std::size_t kSheetFlushSize = 256 * 1024;

constexpr std::string_view kSheetOpening =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
    "   xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    "   xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    "   mc:Ignorable=\"x14ac\""
    "   xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">"
    "<dimension ref=\"A1\"/>"
    "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/>";

constexpr std::string_view kSheetClosing =
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
    "footer=\"0.3\"/></worksheet>";

bool IsBinaryType(FieldType t) {
    switch (t) {
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftGraphic:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
            return true;
        default:
            return false;
    }
}

// The field kinds that are written as number cells.
bool InNumericSet(FieldType t) {
    switch (t) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftBytes:
        case ftAutoInc:
        case ftFMTBcd:
        case ftSingle:
            return true;
        default:
            return false;
    }
}

void AppendNumber(std::string& out, std::int64_t v) {
    char buf[kIntTextMax];
    out.append(buf, AppendInt(buf, v));
}

void AppendGeneral(std::string& out, double v) {
    char buf[kGeneralTextMax];
    out.append(buf, AppendGeneral15(buf, v));
}

bool ParseDouble(std::string_view s, double& v) {
    while (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The value of a field as text, "." as decimal separator. Returns false when the value has no
// numeric text (the caller then writes a text cell instead of a number cell).
bool ConvertValue(std::string& out, FieldType type, const FieldValue& v, bool want_number) {
    switch (v.kind) {
        case FieldValue::Null:
            return true;
        case FieldValue::Bool:
            out += v.b ? "True" : "False";
            return !want_number;
        case FieldValue::Int:
            AppendNumber(out, v.i);
            return true;
        case FieldValue::Float:
            if (!IsFiniteNumber(v.f)) {
                out += GeneralText(v.f);
                return false;
            }
            if (type == ftBCD && AppendCurrency4(out, v.f)) return true;
            AppendGeneral(out, v.f);
            return true;
        case FieldValue::Decimal:
        case FieldValue::Text: {
            std::size_t mark = out.size();
            if (type == ftBCD && AppendDecimalRounded4(out, v.s)) return true;
            if (type == ftFloat || type == ftCurrency || type == ftSingle || type == ftExtended) {
                double d;
                if (ParseDouble(v.s, d) && IsFiniteNumber(d)) {
                    AppendGeneral(out, d);
                    return true;
                }
            } else if (want_number || v.kind == FieldValue::Decimal) {
                if (AppendDecimal(out, v.s)) return true;
            }
            out.resize(mark);
            out += v.s;
            return !want_number;
        }
        case FieldValue::DateTime: {
            char buf[kDateTimeTextMax];
            out.append(buf, AppendDateTime(buf, v.dt));
            return !want_number;
        }
        case FieldValue::Bytes:
            out += v.s;
            return !want_number;
    }
    return false;
}

// Length of the valid UTF-8 sequence at p, or 0.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
    unsigned char c = p[0];
    std::size_t avail = static_cast<std::size_t>(end - p);
    auto cont = [&](std::size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
        if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

// ---- free helpers ----

void CheckFitsWorksheet(std::int64_t records, std::int64_t columns) {
    if (columns > kMaxSheetColumns)
        throw Error("The result has " + std::to_string(columns) +
                    " columns; a worksheet holds at most " + std::to_string(kMaxSheetColumns) +
                    " columns.");
    if (records > kMaxSheetRows - 1)
        throw Error("The result has more records than a worksheet holds: at most " +
                    std::to_string(kMaxSheetRows) + " rows, the title row included.");
}

std::string GetA1ByCol(std::int32_t col_num, bool start_zero) {
    std::int64_t n = start_zero ? col_num : static_cast<std::int64_t>(col_num) - 1;
    std::string letters;
    while (n >= 0) {
        letters.push_back(static_cast<char>('A' + n % 26));
        n = n / 26 - 1;
    }
    return std::string(letters.rbegin(), letters.rend());
}

void AppendXMLValue(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* run = p;
    while (p < end) {
        unsigned char c = *p;
        if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>') {
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (c < 0x80) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '\t':
                case '\n':
                case '\r':
                    out += static_cast<char>(c);
                    break;
                // NUL and the other control characters cannot stand in XML 1.0.
                default:
                    out += ' ';
                    break;
            }
            ++p;
        } else {
            std::size_t len = Utf8Length(p, end);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                ++p;
            } else {
                // U+FFFE and U+FFFF are not XML characters either.
                if (len == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE)
                    out += ' ';
                else
                    out.append(reinterpret_cast<const char*>(p), len);
                p += len;
            }
        }
        run = p;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
}

std::string StrToXMLValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendXMLValue(out, text);
    return out;
}

std::string ColorToHex(Color color, const SystemColors& colors) {
    std::uint32_t rgb = static_cast<std::uint32_t>(color);
    if (IsSystemColor(color)) rgb = static_cast<std::uint32_t>(colors.Rgb(color & 0xFF));
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(6, '0');
    const unsigned parts[3] = {rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF};
    for (int i = 0; i < 3; ++i) {
        out[static_cast<std::size_t>(2 * i)] = kHex[parts[i] >> 4];
        out[static_cast<std::size_t>(2 * i + 1)] = kHex[parts[i] & 0xF];
    }
    return out;
}

bool IsNumber(std::string_view text) {
    for (char c : text)
        if (c != '#' && c != ',' && c != '.' && c != '0') return false;
    return true;
}

// ---- the writer ----

struct GridExportAsXlsx::ColumnCache {
    std::string letters;
    bool has_request = false;
    std::int32_t num_fmt = 0;
    Font font;
    Alignment alignment = taLeftJustify;
    Color background = 0;
    std::int32_t border = 0;
    bool vertical = false;
    bool wrap = false;
    std::int32_t style = 0;
};

GridExportAsXlsx::GridExportAsXlsx() = default;

GridExportAsXlsx::~GridExportAsXlsx() {
    if (zip_provider_) zip_provider_->DiscardZipFile();
}

GridExportAsXlsx::ColumnCache& GridExportAsXlsx::CacheFor(std::size_t position) {
    while (column_cache_.size() <= position) {
        auto cache = std::make_unique<ColumnCache>();
        cache->letters = GetA1ByCol(static_cast<std::int32_t>(column_cache_.size()), true);
        column_cache_.push_back(std::move(cache));
    }
    return *column_cache_[position];
}

void GridExportAsXlsx::CalcFooterValues() {
    GridExport::CalcFooterValues();
}

void GridExportAsXlsx::ExportToFile(const std::string& file_name, bool is_export_all) {
    Run(file_name, nullptr, is_export_all);
}

void GridExportAsXlsx::ExportToStream(Stream& stream, bool is_export_all) {
    Run(std::string(), &stream, is_export_all);
}

void GridExportAsXlsx::Run(const std::string& file_name, Stream* stream, bool is_export_all) {
    const CustomZipProviderClass* provider_class = ZipProviderClass();
    if (!provider_class) throw Error("ZipProviderClass is not assigned");
    zip_provider_ = provider_class->CreateInstance();
    if (!zip_provider_) throw Error("ZipProviderClass made no zip provider");
    try {
        Stream* archive = zip_provider_->InitZipFile(file_name);
        GridExport::ExportToStream(*archive, is_export_all);
        if (stream)
            zip_provider_->FinalizeZipFile(*stream);
        else
            zip_provider_->FinalizeZipFile();
    } catch (...) {
        // Nothing of a failed export reaches the target.
        zip_provider_->DiscardZipFile();
        zip_provider_.reset();
        ReleaseBuffers();
        throw;
    }
    zip_provider_.reset();
}

void GridExportAsXlsx::AddFixedParts() {
    for (int i = 0; i < kFixedPartCount; ++i) {
        MemoryStream part;
        kFixedPartBuilders[i](part);
        part.Seek(0);
        zip_provider_->AddFile(part, kFixedPartNames[i]);
    }
}

void GridExportAsXlsx::WritePrefix() {
    CheckFitsWorksheet(0, static_cast<std::int64_t>(exp_cols_->size()));
    AddFixedParts();

    const GridLines lines = grid_->Lines();
    grid_color_ = grid_->GetColor();
    data_border_ = (lines.data_horz ? 1 : 0) + (lines.data_vert ? 2 : 0);
    title_border_ = (lines.title_horz ? 1 : 0) + (lines.title_vert ? 2 : 0);
    data_horz_color_ = lines.data_horz_color;
    data_vert_color_ = lines.data_vert_color;
    wrap_ = (grid_->OptionsExt() & dgxAutoFitRowHeight) != 0;
    colors_ = &grid_->Colors();

    zip_provider_->BeginFile(kWorksheetPartName);
    sheet_str_.reserve(kSheetFlushSize + 64 * 1024);
    sheet_str_.assign(kSheetOpening);
    sheet_merge_str_.clear();
    sheet_merge_count_ = 0;

    sheet_str_ += "<cols>";
    for (std::size_t i = 0; i < exp_cols_->size(); ++i) {
        sheet_str_ += "<col min=\"";
        AppendNumber(sheet_str_, static_cast<std::int64_t>(i) + 1);
        sheet_str_ += "\" max=\"";
        AppendNumber(sheet_str_, static_cast<std::int64_t>(i) + 1);
        sheet_str_ += "\" width=\"";
        AppendGeneral(sheet_str_, (*exp_cols_)[i]->Width() / 7.0);
        sheet_str_ += "\" customWidth=\"1\"/>";
    }
    sheet_str_ += "</cols><sheetData>";

    InitRegistries();
    cur_row_ = 1;
}

void GridExportAsXlsx::InitRegistries() {
    Font calibri;
    calibri.name = "Calibri";
    calibri.size = 11;
    calibri.color = clWindowText;
    fonts_.assign(1, calibri);
    back_color_.assign(2, 0);
    border_.assign(1, 0);
    styles_.assign(1, RStyle{});
    num_fmt_ = 164;
    column_cache_.clear();
}

void GridExportAsXlsx::ReleaseBuffers() {
    sheet_str_.clear();
    sheet_str_.shrink_to_fit();
    sheet_merge_str_.clear();
    fonts_.clear();
    back_color_.clear();
    border_.clear();
    styles_.clear();
    column_cache_.clear();
}

void GridExportAsXlsx::FlushSheet(bool force) {
    if (sheet_str_.empty() || (!force && sheet_str_.size() < kSheetFlushSize)) return;
    zip_provider_->WriteFileData(sheet_str_.data(), sheet_str_.size());
    sheet_str_.clear();
}

void GridExportAsXlsx::AppendRowStart(std::int64_t row, std::size_t cells) {
    sheet_str_ += "<row r=\"";
    AppendNumber(sheet_str_, row);
    sheet_str_ += "\" spans=\"1:";
    AppendNumber(sheet_str_, static_cast<std::int64_t>(cells));
    sheet_str_ += "\" x14ac:dyDescent=\"0.25\">";
}

void GridExportAsXlsx::WriteTitle(ColumnsList& columns_list) {
    if (columns_list.empty()) return;
    AppendRowStart(cur_row_, columns_list.size());
    for (std::size_t i = 0; i < columns_list.size(); ++i) {
        const ColumnTitle& title = columns_list[i]->Title();
        const Color background = (options_ & xlsxColored) ? title.color : grid_color_;
        const std::int32_t s = SetStyle(0, title.font, title.alignment, background, title_border_,
                                        title.orientation == TextOrientation::Vertical, wrap_);
        sheet_str_ += "<c r=\"";
        sheet_str_ += CacheFor(i).letters;
        sheet_str_ += "1\"";
        if (s > 0) {
            sheet_str_ += " s=\"";
            AppendNumber(sheet_str_, s);
            sheet_str_ += '"';
        }
        sheet_str_ += " t=\"str\"><v>";
        AppendXMLValue(sheet_str_, title.caption);
        sheet_str_ += "</v></c>";
    }
    sheet_str_ += "</row>";
    ++cur_row_;
}

void GridExportAsXlsx::WriteRecord(ColumnsList& columns_list) {
    if (cur_row_ > kMaxSheetRows) CheckFitsWorksheet(cur_row_, exp_cols_->size());
    cur_col_ = 1;
    AppendRowStart(cur_row_, exp_cols_->size());
    char buf[kIntTextMax];
    row_digits_.assign(buf, AppendInt(buf, cur_row_));
    GridExport::WriteRecord(columns_list);
    sheet_str_ += "</row>";
    ++cur_row_;
    FlushSheet(false);
}

void GridExportAsXlsx::WriteDataCell(Column& column, ColCellParams& params) {
    ColumnCache& cache = CacheFor(static_cast<std::size_t>(cur_col_ - 1));
    const Color background = (options_ & xlsxColored) ? params.background_ : grid_color_;

    // Decide number or text and build the value.
    value_.clear();
    bool text_cell = false;
    const std::string* ready_text = nullptr;
    std::string_view text;
    bool direct_text = false;
    Field* field = column.GetField();
    if (column.LookupActive()) {
        text_cell = true;
        ready_text = &params.Text();
    } else if (!field) {
        text_cell = false;
    } else if (column.Kind() == ctKeyPickList) {
        text_cell = true;
        ready_text = &params.Text();
    } else {
        const FieldValue v = field->Value();
        const FieldType type = field->DataType();
        if (v.kind == FieldValue::Null) {
            text_cell = false;
        } else if (options_ & xlsxDataAsEditText) {
            text_cell = true;
            value_ = field->EditText();
        } else if (options_ & xlsxDataAsDisplayText) {
            text_cell = true;
            ready_text = &params.Text();
        } else if (type == ftDate || type == ftDateTime) {
            text_cell = true;
            ready_text = &params.Text();
        } else if (IsBinaryType(type)) {
            text_cell = !InNumericSet(type);
        } else if (InNumericSet(type)) {
            // A value without a numeric text (NaN, a stray word) is kept as text rather than
            // written as a number cell that spreadsheet programs reject.
            text_cell = !ConvertValue(value_, type, v, true);
        } else if (v.kind == FieldValue::Text && type != ftBCD) {
            text_cell = true;
            direct_text = true;
            text = v.s;  // the common case: escape straight from the dataset's text
        } else {
            text_cell = true;
            ConvertValue(value_, type, v, false);
        }
    }

    // The style of this cell, reusing the column's last answer when the request is the same.
    const Font& font = *params.font_;
    if (!cache.has_request || cache.alignment != params.alignment_ ||
        cache.background != background || cache.border != data_border_ || cache.wrap != wrap_ ||
        cache.vertical || cache.num_fmt != 0 || !cache.font.SameLook(font)) {
        cache.style = SetStyle(0, font, params.alignment_, background, data_border_, false, wrap_);
        cache.has_request = true;
        cache.alignment = params.alignment_;
        cache.background = background;
        cache.border = data_border_;
        cache.wrap = wrap_;
        cache.vertical = false;
        cache.num_fmt = 0;
        cache.font = font;
    }

    std::string& out = sheet_str_;
    out += "<c r=\"";
    out += cache.letters;
    out += row_digits_;
    out += '"';
    if (text_cell) out += " t=\"str\"";
    if (cache.style > 0) {
        out += " s=\"";
        AppendNumber(out, cache.style);
        out += '"';
    }
    out += "><v>";
    if (ready_text)
        text = *ready_text;
    else if (!direct_text)
        text = value_;
    AppendXMLValue(out, text);
    out += "</v></c>";
    ++cur_col_;
}

void GridExportAsXlsx::WriteFooter(ColumnsList& columns_list, int footer_no) {
    cur_col_ = 1;
    AppendRowStart(cur_row_, exp_cols_->size());
    char buf[kIntTextMax];
    row_digits_.assign(buf, AppendInt(buf, cur_row_));
    GridExport::WriteFooter(columns_list, footer_no);
    sheet_str_ += "</row>";
    ++cur_row_;
}

void GridExportAsXlsx::WriteFooterCell(int data_col, int /*row*/, Column& /*column*/,
                                       const Font& font, Color background, Alignment alignment,
                                       const std::string& text) {
    const Color fill = (options_ & xlsxColored) ? background : grid_color_;
    const std::int32_t s = SetStyle(0, font, alignment, fill, 3, false, wrap_);
    sheet_str_ += "<c r=\"";
    sheet_str_ += CacheFor(static_cast<std::size_t>(data_col)).letters;
    sheet_str_ += row_digits_;
    sheet_str_ += "\" t=\"str\"";
    if (s > 0) {
        sheet_str_ += " s=\"";
        AppendNumber(sheet_str_, s);
        sheet_str_ += '"';
    }
    sheet_str_ += "><v>";
    AppendXMLValue(sheet_str_, text);
    sheet_str_ += "</v></c>";
    ++cur_col_;
}

void GridExportAsXlsx::WriteSuffix() {
    sheet_str_ += "</sheetData>";
    if (sheet_merge_count_ > 0) {
        sheet_str_ += "<mergeCells count=\"";
        AppendNumber(sheet_str_, sheet_merge_count_);
        sheet_str_ += "\">";
        sheet_str_ += sheet_merge_str_;
        sheet_str_ += "</mergeCells>";
    }
    sheet_str_ += kSheetClosing;
    FlushSheet(true);
    zip_provider_->EndFile();

    MemoryStream styles(StylesXml());
    styles.Seek(0);
    zip_provider_->AddFile(styles, kStylesPartName);
    ReleaseBuffers();
}

// ---- style registry ----

std::int32_t GridExportAsXlsx::SetStyle(std::int32_t num_fmt, const Font& font, Alignment alignment,
                                        Color background, std::int32_t border, bool vertical,
                                        bool wrap) {
    RStyle want;
    want.NumFmt = num_fmt;
    want.NumFont = SetFont(font);
    want.NumAlignment = alignment;
    want.NumBackColor = SetBackColor(background);
    want.NumBorder = SetBorder(border);
    want.Vertical = vertical;
    want.Wrap = wrap;
    for (std::size_t i = 0; i < styles_.size(); ++i)
        if (styles_[i] == want) return static_cast<std::int32_t>(i);
    styles_.push_back(want);
    return static_cast<std::int32_t>(styles_.size() - 1);
}

std::int32_t GridExportAsXlsx::SetFont(const Font& font) {
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].SameLook(font)) return static_cast<std::int32_t>(i);
    fonts_.push_back(font);
    return static_cast<std::int32_t>(fonts_.size() - 1);
}

std::int32_t GridExportAsXlsx::SetBackColor(Color color) {
    for (std::size_t i = 0; i < back_color_.size(); ++i)
        if (back_color_[i] == color) return static_cast<std::int32_t>(i);
    back_color_.push_back(color);
    return static_cast<std::int32_t>(back_color_.size() - 1);
}

std::int32_t GridExportAsXlsx::SetBorder(std::int32_t border) {
    for (std::size_t i = 0; i < border_.size(); ++i)
        if (border_[i] == border) return static_cast<std::int32_t>(i);
    border_.push_back(border);
    return static_cast<std::int32_t>(border_.size() - 1);
}

std::string GridExportAsXlsx::StylesXml() const {
    const SystemColors& colors = colors_ ? *colors_ : SystemColors::Default();
    XmlWriter x;
    x.Start("styleSheet").Attr("xmlns", kNsSpreadsheetMain);
    if (num_fmt_ > 164) x.Start("numFmts").End();

    x.Start("fonts").Attr("count", static_cast<long long>(fonts_.size()));
    x.Start("font");
    x.Start("sz").Attr("val", "11").End();
    x.Start("color").Attr("theme", "1").End();
    x.Start("name").Attr("val", "Calibri").End();
    x.Start("family").Attr("val", "2").End();
    x.Start("charset").Attr("val", "204").End();
    x.Start("scheme").Attr("val", "minor").End();
    x.End();
    for (std::size_t i = 1; i < fonts_.size(); ++i) {
        const Font& f = fonts_[i];
        x.Start("font");
        if (f.style.bold) x.Start("b").End();
        if (f.style.italic) x.Start("i").End();
        if (f.style.underline) x.Start("u").End();
        if (f.style.strike_out) x.Start("strike").End();
        x.Start("sz").Attr("val", f.size).End();
        x.Start("color").Attr("rgb", "FF" + ColorToHex(f.color, colors)).End();
        x.Start("name").Attr("val", f.name).End();
        x.Start("family").Attr("val", "2").End();
        x.Start("charset").Attr("val", "204").End();
        x.End();
    }
    x.End();

    x.Start("fills").Attr("count", static_cast<long long>(back_color_.size()));
    x.Start("fill").Start("patternFill").Attr("patternType", "none").End().End();
    x.Start("fill").Start("patternFill").Attr("patternType", "gray125").End().End();
    for (std::size_t i = 2; i < back_color_.size(); ++i) {
        x.Start("fill").Start("patternFill").Attr("patternType", "solid");
        x.Start("fgColor").Attr("rgb", "FF" + ColorToHex(back_color_[i], colors)).End();
        x.Start("bgColor").Attr("index", "0").End();
        x.End().End();
    }
    x.End();

    x.Start("borders").Attr("count", static_cast<long long>(border_.size()));
    x.Start("border");
    for (const char* side : {"left", "right", "top", "bottom", "diagonal"}) x.Start(side).End();
    x.End();
    const std::string vert = "FF" + ColorToHex(data_vert_color_, colors);
    const std::string horz = "FF" + ColorToHex(data_horz_color_, colors);
    for (std::size_t i = 1; i < border_.size(); ++i) {
        x.Start("border");
        if (border_[i] & 2) {
            for (const char* side : {"left", "right"})
                x.Start(side).Attr("style", "thin").Start("color").Attr("rgb", vert).End().End();
        }
        if (border_[i] & 1) {
            for (const char* side : {"top", "bottom"})
                x.Start(side).Attr("style", "thin").Start("color").Attr("rgb", horz).End().End();
        }
        x.End();
    }
    x.End();

    x.Start("cellStyleXfs").Attr("count", "1");
    x.Start("xf").Attr("numFmtId", "0").Attr("fontId", "0").Attr("fillId", "0");
    x.Attr("borderId", "0").End();
    x.End();

    x.Start("cellXfs").Attr("count", static_cast<long long>(styles_.size()));
    x.Start("xf").Attr("numFmtId", "0").Attr("fontId", "0").Attr("fillId", "0");
    x.Attr("borderId", "0").Attr("xfId", "0").End();
    static const char* const kHorizontal[] = {"left", "right", "center"};
    for (std::size_t i = 1; i < styles_.size(); ++i) {
        const RStyle& s = styles_[i];
        x.Start("xf").Attr("numFmtId", s.NumFmt).Attr("fontId", s.NumFont);
        x.Attr("fillId", s.NumBackColor).Attr("borderId", s.NumBorder).Attr("xfId", "0");
        x.Attr("applyFont", "1").Attr("applyAlignment", "1").Attr("applyFill", "1");
        x.Attr("applyBorder", "1");
        x.Start("alignment").Attr("horizontal", kHorizontal[s.NumAlignment % 3]);
        if (s.Vertical) x.Attr("textRotation", "90");
        if (s.Wrap) x.Attr("wrapText", "1");
        x.End().End();
    }
    x.End();

    x.Start("cellStyles").Attr("count", "1");
    x.Start("cellStyle").Attr("name", "Normal").Attr("xfId", "0").Attr("builtinId", "0").End();
    x.End();
    x.Start("dxfs").Attr("count", "0").End();
    x.Start("tableStyles").Attr("count", "0").Attr("defaultTableStyle", "TableStyleMedium2");
    x.Attr("defaultPivotStyle", "PivotStyleLight16").End();
    x.Start("extLst").Start("ext").Attr("uri", "{EB79DEF2-80B8-43e5-95BD-54CBDDF9020C}");
    x.Attr("xmlns:x14", kNsX14);
    x.Start("x14:slicerStyles").Attr("defaultSlicerStyle", "SlicerStyleLight1").End();
    x.End().End();
    x.End();
    return x.Finish();
}

}  // namespace qs
