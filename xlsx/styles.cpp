// SPDX-License-Identifier: Apache-2.0
// The style registry of the XLSX writer and the styles part it completes.
#include "xlsx/styles.h"

#include "xlsx/grid_export_as_xlsx.h"
#include "xlsx/package_parts.h"
#include "xlsx/xml_writer.h"

namespace qs {

// Byte 0 of the colour is red, byte 1 green and byte 2 blue, and they are written in that order,
// so 0x0000FF becomes "FF0000". A system colour is first replaced by what colors gives for its low
// byte.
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

// Only checks the characters present, so an empty text also returns true.
bool IsNumber(std::string_view text) {
    for (char c : text)
        if (c != '#' && c != ',' && c != '.' && c != '0') return false;
    return true;
}

// The font, fill and border are registered first, and each may add an entry to its own list. Their
// indexes then join the whole format, which is looked up among the formats already made. The
// returned index is the cell's s attribute: its position in cellXfs, which StylesXml writes in
// this same order.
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

// Fonts match by SameLook, so two fonts that look alike share one entry. The index is the fontId
// that StylesXml writes.
std::int32_t GridExportAsXlsx::SetFont(const Font& font) {
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].SameLook(font)) return static_cast<std::int32_t>(i);
    fonts_.push_back(font);
    return static_cast<std::int32_t>(fonts_.size() - 1);
}

// Custom ids start at 164 and follow the order the codes were added. The first new code makes
// num_fmt_ 165 and returns 164, and the same code again returns 164 from the loop. num_fmt_
// therefore always holds one past the last id given out.
std::int32_t GridExportAsXlsx::SetNumFmt(std::string_view code) {
    for (std::size_t i = 0; i < num_fmt_codes_.size(); ++i)
        if (num_fmt_codes_[i] == code) return kFirstCustomNumFmt + static_cast<std::int32_t>(i);
    num_fmt_codes_.emplace_back(code);
    num_fmt_ = kFirstCustomNumFmt + static_cast<std::int32_t>(num_fmt_codes_.size());
    return num_fmt_ - 1;
}

// The index is the fillId. StylesXml writes entries 0 and 1 as the two fixed fills, so only
// entries from index 2 on become solid fills of their colour.
std::int32_t GridExportAsXlsx::SetBackColor(Color color) {
    for (std::size_t i = 0; i < back_color_.size(); ++i)
        if (back_color_[i] == color) return static_cast<std::int32_t>(i);
    back_color_.push_back(color);
    return static_cast<std::int32_t>(back_color_.size() - 1);
}

// Bit 2 of border asks for left and right lines, and bit 1 for top and bottom lines. Entry 0 is
// written as a border with no lines.
std::int32_t GridExportAsXlsx::SetBorder(std::int32_t border) {
    for (std::size_t i = 0; i < border_.size(); ++i)
        if (border_[i] == border) return static_cast<std::int32_t>(i);
    border_.push_back(border);
    return static_cast<std::int32_t>(border_.size() - 1);
}

// Without colours of its own, the writer resolves system colours through the default set. The
// sections follow the order the SpreadsheetML schema fixes for a styleSheet.
std::string GridExportAsXlsx::StylesXml() const {
    const SystemColors& colors = colors_ ? *colors_ : SystemColors::Default();
    XmlWriter x;
    x.Start("styleSheet").Attr("xmlns", kNsSpreadsheetMain);
    // Ids start at 164, matching what SetNumFmt returned, and the element is left out when no
    // custom format was added.
    if (!num_fmt_codes_.empty()) {
        x.Start("numFmts").Attr("count", static_cast<long long>(num_fmt_codes_.size()));
        for (std::size_t i = 0; i < num_fmt_codes_.size(); ++i) {
            x.Start("numFmt")
                .Attr("numFmtId", kFirstCustomNumFmt + static_cast<long long>(i))
                .Attr("formatCode", num_fmt_codes_[i])
                .End();
        }
        x.End();
    }

    // Font 0 is written as this fixed default, not from fonts_[0]. The count still includes it.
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
        // The leading "FF" is the alpha byte of the ARGB value the part expects.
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
    // Solid fills take their colour from fgColor, and bgColor only completes the pattern.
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
    // Vertical and horizontal lines each have their own colour, which every border shares.
    const std::string vert = "FF" + ColorToHex(data_vert_color_, colors);
    const std::string horz = "FF" + ColorToHex(data_horz_color_, colors);
    // A value of 3 sets both bits and draws all four sides. A value of 0 draws no side.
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

    // Format 0 is the plain default, and every other format applies its font, fill, border and
    // alignment.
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
        // NumAlignment is taken modulo 3, so 0, 1 and 2 mean left, right and center, and 4 also
        // gives right.
        x.Start("alignment").Attr("horizontal", kHorizontal[s.NumAlignment % 3]);
        // A rotation of 90 sets the text upright, for titles that Vertical marks.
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
