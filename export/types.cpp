// SPDX-License-Identifier: Apache-2.0
#include "export/types.h"

#include "export/grid.h"

namespace qs {

// Fourteen kinds count as numeric; ftBoolean, the date and time kinds and every text, memo and
// binary kind give false.
bool IsNumericFieldType(FieldType t) {
    switch (t) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftAutoInc:
        case ftLargeint:
        case ftFMTBcd:
        case ftLongWord:
        case ftShortint:
        case ftByte:
        case ftExtended:
        case ftSingle:
            return true;
        default:
            return false;
    }
}

// Several kinds share one name: ftFmtMemo and ftOraClob report "Memo", ftOraBlob and the two OLE
// kinds report "Blob", while ftWideMemo keeps its own.
const char* FieldClassDescription(FieldType t) {
    switch (t) {
        case ftMemo:
        case ftFmtMemo:
        case ftOraClob:
            return "Memo";
        case ftWideMemo:
            return "WideMemo";
        case ftBlob:
        case ftOraBlob:
        case ftParadoxOle:
        case ftDBaseOle:
            return "Blob";
        case ftGraphic:
            return "Graphic";
        case ftTypedBinary:
            return "TypedBinary";
        case ftBytes:
            return "Bytes";
        case ftVarBytes:
            return "VarBytes";
        default:
            return nullptr;
    }
}

// Howard Hinnant's civil-date algorithms.
DateTimeValue DateFromDays(std::int64_t z) {
    // Worked through: days 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, so m is 1 and
    // the year is 1969 + 1, that is 1970-01-01.
    z += 719468;
    // Subtracting 146096 before dividing makes the division floor for negative day counts, so doe
    // stays within 0 .. 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March (mp 0), so January and February belong to the following year,
    // which the year line adds back.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    DateTimeValue r;
    r.year = static_cast<int>(y + (m <= 2));
    r.month = static_cast<int>(m);
    r.day = static_cast<int>(d);
    return r;
}

std::int64_t DaysFromDate(int year, int month, int day) {
    // January and February count in the previous year, as in DateFromDays, so that 1970-01-01
    // yields doe 135080 and returns day 0.
    const std::int64_t y = std::int64_t{year} - (month <= 2);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mm = static_cast<unsigned>(month);
    const unsigned doy =
        (153 * (mm > 2 ? mm - 3 : mm + 9) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Only window background, window text and button face have colours here; any other index yields
// black.
Color SystemColors::Rgb(int index) const {
    switch (index) {
        case 5:  // window background
            return 0xFFFFFF;
        case 8:  // window text
            return 0x000000;
        case 15:  // button face
            return 0xF0F0F0;
        default:
            return 0x000000;
    }
}

// Built once on first use and shared by every caller; the local static's initialisation is
// thread-safe.
const SystemColors& SystemColors::Default() {
    static const SystemColors colors;
    return colors;
}

CheckboxState Column::GetCheckboxState() const {
    Field* f = GetField();
    // A missing or non-boolean field shows unchecked; a null boolean shows grayed.
    if (!f || f->DataType() != ftBoolean) return cbUnchecked;
    if (f->IsNull()) return cbGrayed;
    return f->Value().b ? cbChecked : cbUnchecked;
}

}  // namespace qs
