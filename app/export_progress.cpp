// SPDX-License-Identifier: Apache-2.0
#include "app/export_progress.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QWidget>

#include "db/db_thread.h"

namespace qs {

class ExportProgress::CountingDataset final : public ForwardingDataset {
  public:
    CountingDataset(ExportProgress& owner, Dataset& inner)
        : ForwardingDataset(inner), owner_(owner) {}
    std::int64_t RecordCount() override {
        const std::int64_t count = inner_.RecordCount();
        // A count that grows as the rows are read says nothing of the whole.
        owner_.total_ = inner_.RecordCountKnown() ? count : 0;
        return count;
    }
    void Next() override {
        inner_.Next();
        owner_.Tick();
    }

  private:
    ExportProgress& owner_;
};

ExportProgress::ExportProgress(QWidget* window, Grid& grid, int show_after_ms)
    : ForwardingGrid(grid), window_(window), show_after_ms_(show_after_ms) {
    started_.start();
    last_events_.start();
}

ExportProgress::~ExportProgress() = default;

Dataset* ExportProgress::DataSet() {
    Dataset* inner = inner_.DataSet();
    if (!inner) return nullptr;
    // The walk and the writer each ask; they must get the same object.
    if (!dataset_ || &dataset_->Inner() != inner)
        dataset_ = std::make_unique<CountingDataset>(*this, *inner);
    return dataset_.get();
}

void ExportProgress::Tick() {
    ++records_;
    // The clock is read every 256 records only: the walk's loop is the export's hot path.
    if ((records_ & 255) == 0) Update();
}

void ExportProgress::Update() {
    if (last_events_.elapsed() < 50) return;
    last_events_.restart();
    if (!dialog_ && started_.elapsed() >= show_after_ms_) {
        dialog_ =
            std::make_unique<QProgressDialog>(QString(), QStringLiteral("Cancel"), 0, 0, window_);
        dialog_->setObjectName(QStringLiteral("ExportProgress"));
        dialog_->setWindowTitle(QStringLiteral("Please wait"));
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        if (total_ > 0 && total_ <= 0x7fffffff) dialog_->setMaximum(static_cast<int>(total_));
        dialog_->show();
    }
    if (dialog_) {
        // The count and the bar change a few times a second: each change lays the dialog out and
        // paints it while the walk waits, and the eye follows no faster. Input and painting are
        // still served at every update.
        if (!last_shown_.isValid() || last_shown_.elapsed() >= kShowEveryMs) {
            last_shown_.start();
            dialog_->setLabelText(
                total_ > records_
                    ? QStringLiteral("Writing the workbook: %L1 of %L2 records...")
                          .arg(records_)
                          .arg(total_)
                    : QStringLiteral("Writing the workbook: %L1 records...").arg(records_));
            if (dialog_->maximum() > 0) dialog_->setValue(static_cast<int>(records_));
        }
        // The dialog is modal: input reaches its Cancel button and nothing else.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (dialog_->wasCanceled()) throw SilentAbort();
    } else {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace qs
