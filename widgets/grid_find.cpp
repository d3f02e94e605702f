// SPDX-License-Identifier: Apache-2.0
#include "widgets/grid_find.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <algorithm>

#include "db/db_thread.h"
#include "db/query.h"
#include "result/field_value.h"
#include "widgets/data_grid.h"

namespace qs {

namespace {

// Whether a cell's text contains the needle without regard to case. ASCII texts, the common
// case, are compared byte by byte with no conversion; others go through QString's case folding.
class Matcher {
  public:
    // ascii_ stays true only when every needle character is below 0x80; lower_ then holds the
    // needle lowercased once, so each compare folds only the cell's text.
    explicit Matcher(const QString& needle) : needle_(needle) {
        for (const QChar c : needle) ascii_ = ascii_ && c.unicode() < 0x80;
        if (ascii_)
            for (const QChar c : needle) lower_.push_back(Lower(static_cast<char>(c.unicode())));
        // The characters numbers are shown with, in any locale's usual form (and infinity and
        // not-a-number).
        const QLocale l = QLocale::system();
        // Any needle character outside this set rules out a number: "12.5" passes, while "abc"
        // fails on b and c.
        const QString numeric = u"0123456789+-.,:' eEinfaINFA"_qs + l.decimalPoint() +
                                l.groupSeparator() + l.negativeSign() + l.positiveSign() +
                                l.exponential();
        for (const QChar c : needle) could_be_number_ = could_be_number_ && numeric.contains(c);
    }

    // False when no number can show the needle: such cells need no text made.
    bool CouldBeNumber() const { return could_be_number_; }

    bool Matches(std::string_view text) const {
        // Bytes are compared directly only when both needle and text are ASCII; any other pair is
        // decoded from UTF-8 and compared with Qt's case-insensitive contains.
        if (ascii_ && IsAscii(text)) return AsciiContains(text);
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
            .contains(needle_, Qt::CaseInsensitive);
    }

  private:
    // Folds A to Z only and leaves every other byte as it is, which is enough for ASCII input.
    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
    static bool IsAscii(std::string_view text) {
        for (const char c : text)
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        return true;
    }
    bool AsciiContains(std::string_view text) const {
        if (lower_.size() > text.size()) return false;
        // The last start position where the needle still fits: needle "ab" in "xAb" gives end 1,
        // and position 1 matches after folding.
        const std::size_t end = text.size() - lower_.size();
        for (std::size_t i = 0; i <= end; ++i) {
            std::size_t k = 0;
            while (k < lower_.size() && Lower(text[i + k]) == lower_[k]) ++k;
            // k reaches the needle's length only when every byte matched.
            if (k == lower_.size()) return true;
        }
        return false;
    }

    QString needle_;
    std::string lower_;
    bool ascii_ = true;
    bool could_be_number_ = true;
};

}  // namespace

// The bar is a child of the grid and floats over it, hidden until it is opened.
GridFind::GridFind(DataGrid* grid) : QFrame(grid), grid_(grid) {
    setObjectName(QStringLiteral("FindBar"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(4);
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("FindText"));
    text_->setPlaceholderText(tr("Find"));
    text_->setClearButtonEnabled(true);
    // The filter lets Esc and Find next act while the line edit has the focus.
    text_->installEventFilter(this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("FindStatus"));
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("\u00D7"));
    close->setAutoRaise(true);
    close->setToolTip(tr("Close (Esc)"));
    layout->addWidget(text_, 1);
    layout->addWidget(status_);
    layout->addWidget(close);
    connect(text_, &QLineEdit::returnPressed, this, [this] { Next(); });
    // Editing the needle clears a stale "Not found" or "Search cancelled".
    connect(text_, &QLineEdit::textChanged, status_, &QLabel::clear);
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        grid_->setFocus();
    });
    hide();
}

QString GridFind::StatusText() const {
    return status_->text();
}

void GridFind::Place() {
    // Over the lower right of the rows, so that the grid keeps its size.
    const QRect area = grid_->viewport()->geometry();
    // Half the viewport and at least 220 pixels, but never wider than the viewport: 600 wide gives
    // 300, 300 gives 220, 200 gives 200.
    const int width = std::min(area.width(), std::max(220, area.width() / 2));
    const int height = sizeHint().height();
    // The viewport's geometry is in the grid's coordinates, and the grid is the bar's parent, so
    // the bar lines up with the viewport's lower right corner.
    setGeometry(area.right() - width + 1, area.bottom() - height + 1, width, height);
}

void GridFind::Open() {
    // Placed again on each open, so the bar follows a resized grid.
    Place();
    show();
    raise();
    text_->setFocus(Qt::ShortcutFocusReason);
    // The old needle is selected so that typing replaces it.
    text_->selectAll();
}

bool GridFind::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            hide();
            grid_->setFocus();
            // Returning true consumes the key, so the line edit never sees it.
            return true;
        }
        if (key->matches(QKeySequence::FindNext)) {
            Next();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

bool GridFind::Next() {
    Query* query = grid_->GetQuery();
    const QString needle = text_->text();
    if (needle.isEmpty()) {
        // An empty needle opens the bar so one can be typed, and no search runs.
        Open();
        return false;
    }
    if (!query || !query->Active() || query->FieldCount() == 0) return false;
    const Matcher matcher(needle);
    const QHeaderView& header = *grid_->horizontalHeader();
    std::vector<int> columns;
    // The visible columns in the order shown, the same order the copy uses.
    for (int v = 0; v < header.count(); ++v)
        if (!header.isSectionHidden(header.logicalIndex(v)))
            columns.push_back(header.logicalIndex(v));
    if (columns.empty()) return false;
    const int ncols = static_cast<int>(columns.size());

    // The search starts after the current cell (in the order shown) and ends on it.
    const QModelIndex current = grid_->currentIndex();
    qsizetype start_row = 0;
    int start_col = -1;
    if (current.isValid()) {
        start_row = current.row();
        // If the current cell's column is hidden, find returns the end, so start_col equals ncols
        // and the forward search begins on the next row.
        start_col = static_cast<int>(std::find(columns.begin(), columns.end(), current.column()) -
                                     columns.begin());
    }
    std::string text;
    auto matches = [&](qsizetype row, int column) {
        const FieldDef& field = query->Field(column);
        const NativeCell cell = query->Cell(row, column);
        // The common cells without making their text: NULLs, plain texts as stored, and the
        // numbers the needle cannot be part of.
        switch (cell.kind) {
            // A NULL in a column that is not blob-like never matches; blob-like ones go on to
            // their display text.
            case CellKind::Null:
                if (!field.IsBlobLike()) return false;
                break;
            case CellKind::Text:
                // Plain text columns match against the stored bytes without making any text;
                // decimal texts fall through and are handled like numbers.
                if (!field.IsBlobLike() && !IsDecimalType(field.type))
                    return !cell.s.empty() && matcher.Matches(cell.s);
                [[fallthrough]];
            case CellKind::Int:
            case CellKind::Double:
                // Numbers and decimal texts are skipped outright when the needle holds a character
                // that no number shows.
                if (!field.IsBlobLike() && !matcher.CouldBeNumber()) return false;
                break;
            default:
                break;
        }
        text.clear();
        if (!StoredDisplayText(field, cell, text))
            text = DisplayText(field, query->Value(row, column)).toStdString();
        return !text.empty() && matcher.Matches(text);
    };
    auto found = [&](qsizetype row, int column) {
        status_->clear();
        const QModelIndex at = query->index(static_cast<int>(row), column);
        grid_->setCurrentIndex(at);
        grid_->scrollTo(at);
        return true;
    };

    qsizetype row = start_row;
    // With no current cell start_col is -1, so the search begins at the first shown column of row
    // 0.
    int v = start_col + 1;
    for (;;) {
        // When the search passes the fetched rows, more are fetched in bulk and the same row is
        // tried again; the loop ends once all rows are fetched or a fetch adds none.
        if (row >= query->RecordCount()) {
            if (query->AllFetched()) break;
            try {
                if (query->FetchRows(Query::kBulkRows) == 0) break;
            } catch (const SilentAbort&) {
                status_->setText(tr("Search cancelled"));
                return false;
            } catch (...) {
                grid_->ReportError(std::current_exception());
                return false;
            }
            continue;
        }
        for (; v < ncols; ++v)
            if (matches(row, columns[static_cast<std::size_t>(v)]))
                return found(row, columns[static_cast<std::size_t>(v)]);
        v = 0;
        ++row;
    }
    // Around from the top, up to and with the current cell.
    for (row = 0; row <= start_row && row < query->RecordCount(); ++row) {
        // On the start row the wrap stops at the start cell, clamped to the last column; when the
        // current column is hidden, start_col is ncols, so the whole start row is searched.
        const int end = row == start_row ? std::min(start_col, ncols - 1) : ncols - 1;
        for (v = 0; v <= end; ++v)
            if (matches(row, columns[static_cast<std::size_t>(v)]))
                return found(row, columns[static_cast<std::size_t>(v)]);
    }
    // Reached only when the wrap has come back to the start cell without a match.
    status_->setText(tr("Not found"));
    return false;
}

}  // namespace qs
