// SPDX-License-Identifier: Apache-2.0
#include "widgets/data_grid.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaProperty>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "db/db_thread.h"
#include "db/row_changed.h"
#include "export/types.h"
#include "widgets/grid_commands.h"
#include "widgets/grid_sort.h"
#include "widgets/null_cell_delegate.h"

namespace qs {

namespace {

// Rows whose values decide the default column widths: those fetched when a result opens.
constexpr int kWidthSampleRows = Query::kRowsetSize;
constexpr int kMinWidthDigits = 4;
constexpr int kMaxWidthDigits = 40;

// The indicator column: the model's edit markers, and an arrow at the current row.
class IndicatorHeader : public QHeaderView {
  public:
    explicit IndicatorHeader(DataGrid* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {
        setSectionsClickable(true);
        setHighlightSections(true);
    }

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override {
        // The style may leave a clip behind; the arrow is drawn in a state of its own.
        painter->save();
        QHeaderView::paintSection(painter, rect, logical);
        painter->restore();
        if (!rect.isValid() || !grid_->ShowsCurrentRowArrow(logical)) return;
        // A right-pointing triangle, as grids mark the current record.
        const qreal h = std::max(4, std::min(rect.height(), rect.width()) * 2 / 5);
        const QPointF c = QRectF(rect).center();
        QPainterPath arrow;
        arrow.moveTo(c.x() - h / 4, c.y() - h / 2);
        arrow.lineTo(c.x() + h / 4 + 1, c.y());
        arrow.lineTo(c.x() - h / 4, c.y() + h / 2);
        arrow.closeSubpath();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(arrow, palette().color(QPalette::ButtonText));
        painter->restore();
    }

  private:
    DataGrid* grid_;
};

// What an editor holds, read through its user property (the text of a line edit).
QString EditorText(const QWidget* editor) {
    const QMetaProperty property = editor->metaObject()->userProperty();
    return property.isValid() ? property.read(editor).toString() : QString();
}

}  // namespace

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
    setVerticalHeader(new IndicatorHeader(this));
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    // Cells, rows, columns and ranges select as in any table, for copying.
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(true);
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumWidth(12);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalScrollBar()->setSingleStep(8);
    setItemDelegate(new NullCellDelegate(this));
    commands_ = new GridCommands(this);
    sort_ = new GridSort(this);
}

void DataGrid::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addActions(actions());
    menu.exec(event->globalPos());
}

void DataGrid::SetQuery(Query* query) {
    query_ = query;
    setModel(query);
    connect(query, &QAbstractItemModel::modelReset, this, &DataGrid::ResultOpened);
    sort_->Watch(query);
    // A result whose first rows arrive after it opened is measured when they come.
    connect(query, &QAbstractItemModel::rowsInserted, this, [this] {
        if (widths_await_rows_) ResultOpened();
    });
    ResultOpened();
}

void DataGrid::Report(std::exception_ptr e) const {
    if (error_handler_) error_handler_(e);
}

QString DataGrid::DiscardQuestion(const QString& message) {
    return message + QStringLiteral("\n\nDiscard the values typed in this row and go on?");
}

int DataGrid::DefaultColumnWidth(int column) const {
    if (!query_ || column < 0 || column >= query_->FieldCount()) return 64;
    const QFontMetrics cells(font());
    const QFontMetrics titles(horizontalHeader()->font());
    const int digit = cells.horizontalAdvance(u'0');
    // The item delegate's text margins, the grid line, and a little air: text laid out at
    // fractional widths is elided when it fits only to the pixel.
    const int padding =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1 + 4;
    const int title_padding =
        2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 1 + 4;
    const int low = kMinWidthDigits * digit + padding;
    int high = kMaxWidthDigits * digit + padding;
    const int view = viewport()->width();
    if (view > 0) high = std::min(high, std::max(view * 2 / 3, 12 * digit + padding));
    high = std::max(high, low);

    int width = titles.horizontalAdvance(query_->Field(column).name) + title_padding;
    const int rows = static_cast<int>(std::min<qsizetype>(query_->RecordCount(), kWidthSampleRows));
    for (int r = 0; r < rows && width < high; ++r) {
        // Beyond the upper bound the length no longer matters.
        const QString text = query_->CellDisplayText(r, column).left(kMaxWidthDigits * 2);
        width = std::max(width, cells.horizontalAdvance(text) + padding);
    }
    return std::clamp(width, low, high);
}

void DataGrid::ApplyDefaultWidths() {
    if (!query_) return;
    widths_await_rows_ = query_->FieldCount() > 0 && query_->RecordCount() == 0;
    for (int c = 0; c < query_->FieldCount(); ++c) setColumnWidth(c, DefaultColumnWidth(c));
    const QFontMetrics metrics(font());
    verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    // Room for the current-row arrow.
    verticalHeader()->setMinimumWidth(std::max(12, verticalHeader()->fontMetrics().height()));
}

void DataGrid::ResultOpened() {
    ApplyDefaultWidths();
    // The first record is the current one, as a dataset stands on it once open.
    if (query_ && query_->rowCount() > 0 && query_->columnCount() > 0 && !currentIndex().isValid())
        selectionModel()->setCurrentIndex(query_->index(0, 0), QItemSelectionModel::NoUpdate);
}

bool DataGrid::ShowsCurrentRowArrow(int row) const {
    if (!query_ || row < 0 || row != currentIndex().row()) return false;
    return model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString().isEmpty();
}

void DataGrid::Refuse(const QString& message, const QRect& cell) {
    edit_message_ = message;
    // A tooltip at the cell, not a box: it does not stop the operator's typing.
    QToolTip::showText(viewport()->mapToGlobal(cell.bottomLeft()), message, viewport(), cell,
                       10000);
    emit EditRefused(message);
}

void DataGrid::CommitEditor() {
    if (state() != EditingState || !editing_.isValid()) return;
    QWidget* editor = indexWidget(editing_);
    if (!editor) return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    // A refused value stays in its editor; the operation that wanted it cannot go on.
    if (refused_editor_ == editor) throw Error(edit_message_.toStdString());
}

void DataGrid::PostPending() {
    CommitEditor();
    if (!query_) return;
    try {
        query_->PostPending();
    } catch (const RowChangedError& e) {
        // Writing again cannot succeed; the operator decides whether the typed values go.
        if (!confirm_) throw;
        // The question already said why; No keeps the row as typed without saying it again.
        if (!confirm_(DiscardQuestion(QString::fromUtf8(e.what())))) throw SilentAbort();
        query_->CancelPending();
    }
}

void DataGrid::commitData(QWidget* editor) {
    if (!query_ || !editing_.isValid()) {
        QTableView::commitData(editor);
        return;
    }
    refused_editor_ = nullptr;
    try {
        query_->SetCell(editing_.row(), editing_.column(), EditorText(editor));
    } catch (const Error& e) {
        // Not a value of the field's kind (or not to be changed): the editor stays open with
        // what was typed, so that the operator can correct it or press Esc.
        refused_editor_ = editor;
        Refuse(QString::fromUtf8(e.what()), visualRect(editing_));
    } catch (...) {
        Report(std::current_exception());
    }
}

void DataGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (editor == refused_editor_ && hint != QAbstractItemDelegate::RevertModelCache) {
        // Back to the editor, also when a click moved the current cell away meanwhile.
        const QPointer<QWidget> kept(editor);
        const QPersistentModelIndex at = editing_;
        QTimer::singleShot(0, this, [this, kept, at] {
            if (!kept || !at.isValid()) return;
            if (currentIndex() != QModelIndex(at)) {
                reverting_ = true;
                selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
                reverting_ = false;
            }
            kept->setFocus();
        });
        return;
    }
    const bool was_refused = editor == refused_editor_;
    refused_editor_ = nullptr;
    editing_ = QPersistentModelIndex();
    QTableView::closeEditor(editor, hint);
    if (was_refused) emit EditRefusalEnded();
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    // While a refused value waits in its editor, its row is not written.
    if (reverting_ || refused_editor_ || !query_ || !previous.isValid()) return;
    const int pending = query_->PendingRow();
    if (pending < 0 || pending != previous.row() || current.row() == previous.row()) return;
    try {
        query_->PostPending();
    } catch (...) {
        Report(std::current_exception());
        // Back to the row that was not written, so that nothing typed is lost from sight.
        const int row = query_->PendingRow();
        const int column = previous.column();
        QTimer::singleShot(0, this, [this, row, column] {
            if (!query_ || row < 0 || row >= query_->rowCount()) return;
            reverting_ = true;
            setCurrentIndex(query_->index(row, std::max(column, 0)));
            reverting_ = false;
        });
    }
}

bool DataGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (query_ && index.isValid() && state() != EditingState) {
        bool attempt = trigger == AllEditTriggers || (editTriggers() & trigger);
        if (trigger == AnyKeyPressed && event && event->type() == QEvent::KeyPress) {
            // Only keys that type a character start an edit; shortcuts do not.
            const QString text = static_cast<QKeyEvent*>(event)->text();
            attempt = attempt && !text.isEmpty() && text.front().isPrint();
        }
        if (attempt) {
            // What cannot be saved cannot be typed: no editor opens, and the grid says why.
            const QString reason = query_->ColumnReadOnlyReason(index.column());
            if (!reason.isEmpty()) {
                Refuse(reason, visualRect(index));
                return false;
            }
        }
    }
    const bool opened = QTableView::edit(index, trigger, event);
    if (opened && state() == EditingState) editing_ = index;
    return opened;
}

void DataGrid::InsertAt(int row) {
    try {
        query_->InsertRow(row);
        const int column = std::max(currentIndex().column(), 0);
        reverting_ = true;
        setCurrentIndex(query_->index(row, column));
        reverting_ = false;
    } catch (...) {
        reverting_ = false;
        Report(std::current_exception());
    }
}

void DataGrid::DeleteCurrent() {
    const int row = currentIndex().row();
    if (row < 0) return;
    if (!(query_->PendingRow() == row && query_->PendingIsInsert())) {
        if (confirm_ && !confirm_(DeleteQuestion())) return;
    }
    try {
        query_->DeleteRow(row);
    } catch (...) {
        Report(std::current_exception());
    }
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && state() != EditingState && !edit_message_.isEmpty()) {
        // Esc puts the refusal aside with whatever else it cancels.
        edit_message_.clear();
        emit EditRefusalEnded();
    }
    if (query_ && query_->Active() && state() != EditingState) {
        const auto mods = event->modifiers() & ~Qt::KeypadModifier;
        switch (event->key()) {
            case Qt::Key_Escape:
                if (mods == Qt::NoModifier && query_->PendingRow() >= 0) {
                    query_->CancelPending();
                    return;
                }
                break;
            case Qt::Key_Insert:
                if (mods == Qt::NoModifier) {
                    InsertAt(std::max(currentIndex().row(), 0));
                    return;
                }
                break;
            case Qt::Key_Delete:
                if (mods == Qt::ControlModifier) {
                    DeleteCurrent();
                    return;
                }
                break;
            case Qt::Key_Down: {
                // Moving down from the last row of a complete result adds a row, unless that
                // row is itself a new one with nothing typed yet.
                const int row = currentIndex().row();
                const int last = query_->rowCount() - 1;
                if (mods == Qt::NoModifier && row == last && row >= 0 && query_->AllFetched() &&
                    query_->ReadOnlyReason().isEmpty() &&
                    !(query_->PendingRow() == row && query_->PendingIsInsert())) {
                    InsertAt(last + 1);
                    return;
                }
                break;
            }
            default:
                break;
        }
    }
    QTableView::keyPressEvent(event);
}

}  // namespace qs
