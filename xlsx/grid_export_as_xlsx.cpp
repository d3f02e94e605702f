// SPDX-License-Identifier: Apache-2.0
// The writer's life over one export: the archive, the parts in their order, the registries.
#include "xlsx/grid_export_as_xlsx.h"

#include <functional>
#include <iterator>
#include <utility>

#include "xlsx/package_parts.h"

namespace qs {

namespace {

// Rows of the fixed parts that do not depend on the number of sheets.
constexpr int kSheetFreeParts[] = {0, 1, 3};
// All seven fixed parts, written up front only when one sheet is known to hold the whole result.
constexpr int kAllFixedParts[] = {0, 1, 2, 3, 4, 5, 6};

}  // namespace

// Only columns are checked: 16384 passes and 16385 throws. Records are never refused.
void CheckFitsWorksheet(std::int64_t /*records*/, std::int64_t columns) {
    if (columns > kMaxSheetColumns)
        throw Error("The result has " + std::to_string(columns) +
                    " columns; a worksheet holds at most " + std::to_string(kMaxSheetColumns) +
                    " columns.");
}

GridExportAsXlsx::GridExportAsXlsx() = default;

// An export or workbook still open when the writer is destroyed is discarded, not finalized. Run
// and EndWorkbook reset the provider after success, so finished archives are never discarded here.
GridExportAsXlsx::~GridExportAsXlsx() {
    if (zip_provider_) zip_provider_->DiscardZipFile();
}

void GridExportAsXlsx::CalcFooterValues() {
    GridExport::CalcFooterValues();
}

void GridExportAsXlsx::ExportToFile(const std::string& file_name, bool is_export_all) {
    // An empty name would mean "in memory" to the provider: refuse it before any work.
    if (file_name.empty())
        throw Error(CannotCreateFileMessage(file_name, "No file name was given."));
    Run(file_name, nullptr, is_export_all);
}

// An empty name paired with a stream: Run finalizes the archive into the stream instead of a file.
void GridExportAsXlsx::ExportToStream(Stream& stream, bool is_export_all) {
    Run(std::string(), &stream, is_export_all);
}

// Each export gets a fresh provider. The base walk writes the package parts into the archive
// stream from InitZipFile, and the archive is then finalized to the file or into the caller's
// stream.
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

// rows index both kFixedPartBuilders and kFixedPartNames. Each part is built in memory and rewound
// so AddFile reads it from the start.
void GridExportAsXlsx::AddParts(const int* rows, int count) {
    for (int i = 0; i < count; ++i) {
        MemoryStream part;
        kFixedPartBuilders[rows[i]](part);
        part.Seek(0);
        zip_provider_->AddFile(part, kFixedPartNames[rows[i]]);
    }
}

void GridExportAsXlsx::WritePrefix() {
    CheckFitsWorksheet(0, static_cast<std::int64_t>(exp_cols_->size()));
    truncated_cells_ = 0;
    replaced_chars_ = 0;
    sheet_count_ = 1;
    title_columns_ = nullptr;

    // A dataset that knows its size gets the sheets listed up front (one sheet: the fixed parts
    // exactly as ever) and each sheet its true range; otherwise the parts that list the sheets
    // follow the last sheet.
    Dataset* ds = grid_->DataSet();
    // The count is used only when it is known and the dataset is sequenced; otherwise -1 marks it
    // as unknown, which defers the sheet lists.
    known_records_ = ds->RecordCountKnown() && ds->IsSequenced() ? ds->RecordCount() : -1;
    const bool titles = (grid_->Options() & dgTitles) && !grid_->VisibleColumns().empty();
    // Example: the default limit of 1048576 with a title row leaves 1048575 records per sheet.
    records_per_sheet_ = sheet_row_limit_ - (titles ? 1 : 0);
    // Named or filtered sheets, and the sheets of a workbook of several results, are listed at
    // the end, from what was written.
    sheet_list_deferred_ = in_workbook_ || !sheet_name_.empty() || look_.autofilter ||
                           known_records_ < 0 || known_records_ > records_per_sheet_;
    // Outside a workbook, each export starts its own sheet list. Example: 1,000 unnamed,
    // unfiltered records get all seven parts now, while 2,000,000 records get only the three
    // sheet-free parts. Inside a workbook, OpenWorkbook already wrote those three.
    if (!in_workbook_) {
        sheets_.clear();
        workbook_sheets_ = 0;
        if (sheet_list_deferred_)
            AddParts(kSheetFreeParts, static_cast<int>(std::size(kSheetFreeParts)));
        else
            AddParts(kAllFixedParts, static_cast<int>(std::size(kAllFixedParts)));
    }

    const GridLines lines = grid_->Lines();
    grid_color_ = grid_->GetColor();
    // Bitmask: 1 for horizontal lines, 2 for vertical ones, 3 for both.
    data_border_ = (lines.data_horz ? 1 : 0) + (lines.data_vert ? 2 : 0);
    title_border_ = (lines.title_horz ? 1 : 0) + (lines.title_vert ? 2 : 0);
    data_horz_color_ = lines.data_horz_color;
    data_vert_color_ = lines.data_vert_color;
    wrap_ = (grid_->OptionsExt() & dgxAutoFitRowHeight) != 0;
    colors_ = &grid_->Colors();

    sheet_merge_str_.clear();
    sheet_merge_count_ = 0;
    // The styles serve the whole workbook; the column caches are this result's.
    if (in_workbook_)
        column_cache_.clear();
    else
        InitRegistries();
    // Appended after every record row's number. A column count whose text does not fit the tail's
    // room makes Assign fail, and the export stops.
    if (!row_tail_.Assign("\" spans=\"1:" + std::to_string(exp_cols_->size()) +
                          "\" x14ac:dyDescent=\"0.25\">"))
        throw Error("The result has more columns than a worksheet holds.");
    StartSheet();
}

// Each registry starts with its defaults at index 0 (Calibri 11, one default style); custom number
// formats are numbered from kFirstCustomNumFmt. Column caches hold style ids, so they are cleared
// along with the registries.
void GridExportAsXlsx::InitRegistries() {
    Font calibri;
    calibri.name = "Calibri";
    calibri.size = 11;
    calibri.color = clWindowText;
    fonts_.assign(1, calibri);
    back_color_.assign(2, 0);
    border_.assign(1, 0);
    styles_.assign(1, RStyle{});
    num_fmt_codes_.clear();
    num_fmt_ = kFirstCustomNumFmt;
    column_cache_.clear();
}

// Runs after every finished, failed or abandoned export, so sheet text and registries are not held
// between exports.
void GridExportAsXlsx::ReleaseBuffers() {
    sheet_str_.release();
    sheet_merge_str_.clear();
    fonts_.clear();
    back_color_.clear();
    border_.clear();
    styles_.clear();
    num_fmt_codes_.clear();
    column_cache_.clear();
}

// The styles part goes last because cells register styles as they are written; it holds only what
// the sheets used.
void GridExportAsXlsx::WriteSuffix() {
    FinishSheet();
    if (in_workbook_) {
        // More results may follow; the workbook's closing parts wait for EndWorkbook.
        workbook_sheets_ += sheet_count_;
        return;
    }

    MemoryStream styles(StylesXml());
    styles.Seek(0);
    zip_provider_->AddFile(styles, kStylesPartName);
    if (sheet_list_deferred_) WriteSheetLists();
    ReleaseBuffers();
}

// The four parts that list sheets are built from sheets_ as written, so the sheet count and names
// match the sheets actually in the archive.
void GridExportAsXlsx::WriteSheetLists() {
    const int count = static_cast<int>(sheets_.size());
    const std::pair<int, std::function<void(Stream&)>> lists[] = {
        {kAppPartRow, [&](Stream& s) { ToApp(s, sheets_); }},
        {kRelsWorkbookPartRow, [&](Stream& s) { ToRelsWorkbook(s, count); }},
        {kWorkbookPartRow, [&](Stream& s) { ToWorkbook(s, sheets_); }},
        {kContentTypesPartRow, [&](Stream& s) { ToContentTypes(s, count); }},
    };
    for (const auto& [row, build] : lists) {
        MemoryStream part;
        build(part);
        part.Seek(0);
        zip_provider_->AddFile(part, kFixedPartNames[row]);
    }
}

// An empty name is accepted and means numbered sheets. A rejected name leaves the previous one in
// place.
void GridExportAsXlsx::SetSheetName(std::string name) {
    if (!name.empty()) {
        const std::string problem = SheetNameProblem(name);
        if (!problem.empty()) throw Error("Cannot name a sheet \"" + name + "\": " + problem + ".");
    }
    sheet_name_ = std::move(name);
}

// Example: "Orders" names the first sheet "Orders" and later ones by ContinuationSheetName. An
// empty name after two earlier sheets gives "Sheet3". Any clash found by SameSheetName throws
// before the sheet is started.
std::string GridExportAsXlsx::NextSheetName() const {
    std::string name = sheet_name_.empty() ? "Sheet" + std::to_string(SheetNumber())
                       : sheet_count_ == 1 ? sheet_name_
                                           : ContinuationSheetName(sheet_name_, sheet_count_);
    for (const SheetEntry& sheet : sheets_)
        if (SameSheetName(sheet.name, name))
            throw Error("Cannot add the sheet \"" + name +
                        "\": the workbook already has a sheet "
                        "named \"" +
                        sheet.name +
                        "\", and sheet names must differ, whatever "
                        "their case.");
    return name;
}

// An empty name is refused before any provider is made, as in ExportToFile.
void GridExportAsXlsx::BeginWorkbook(const std::string& file_name) {
    if (file_name.empty())
        throw Error(CannotCreateFileMessage(file_name, "No file name was given."));
    OpenWorkbook(file_name, nullptr);
}

void GridExportAsXlsx::BeginWorkbookStream(Stream& sink) {
    OpenWorkbook(std::string(), &sink);
}

// The archive stream, sheet-free parts and registries are set once per workbook. in_workbook_ is
// set only after all of them succeed, so a failed open leaves no workbook open.
void GridExportAsXlsx::OpenWorkbook(const std::string& file_name, Stream* sink) {
    if (in_workbook_) throw Error("A workbook is already open.");
    const CustomZipProviderClass* provider_class = ZipProviderClass();
    if (!provider_class) throw Error("ZipProviderClass is not assigned");
    zip_provider_ = provider_class->CreateInstance();
    if (!zip_provider_) throw Error("ZipProviderClass made no zip provider");
    try {
        archive_ =
            sink ? zip_provider_->InitZipStream(*sink) : zip_provider_->InitZipFile(file_name);
        AddParts(kSheetFreeParts, static_cast<int>(std::size(kSheetFreeParts)));
        InitRegistries();
    } catch (...) {
        AbandonWorkbook();
        throw;
    }
    sheets_.clear();
    workbook_sheets_ = 0;
    in_workbook_ = true;
}

// A failing result abandons the whole workbook, so later AppendResult or EndWorkbook calls throw
// "No workbook is open.".
void GridExportAsXlsx::AppendResult() {
    if (!in_workbook_) throw Error("No workbook is open.");
    // Each result brings its own columns.
    exp_cols_ = nullptr;
    try {
        GridExport::ExportToStream(*archive_, true);
    } catch (...) {
        AbandonWorkbook();
        throw;
    }
}

// The empty-workbook check sits inside the try, so it also abandons the workbook. FinishedSize is
// read before the provider is released.
void GridExportAsXlsx::EndWorkbook() {
    if (!in_workbook_) throw Error("No workbook is open.");
    try {
        if (sheets_.empty()) throw Error("The workbook has no sheets.");
        MemoryStream styles(StylesXml());
        styles.Seek(0);
        zip_provider_->AddFile(styles, kStylesPartName);
        WriteSheetLists();
        zip_provider_->FinalizeZipFile();
        workbook_bytes_ = zip_provider_->FinishedSize();
    } catch (...) {
        AbandonWorkbook();
        throw;
    }
    zip_provider_.reset();
    archive_ = nullptr;
    in_workbook_ = false;
    ReleaseBuffers();
}

// Works whether or not a provider exists, and leaves the writer ready for a new BeginWorkbook.
void GridExportAsXlsx::AbandonWorkbook() {
    if (zip_provider_) zip_provider_->DiscardZipFile();
    zip_provider_.reset();
    archive_ = nullptr;
    in_workbook_ = false;
    ReleaseBuffers();
}

}  // namespace qs
