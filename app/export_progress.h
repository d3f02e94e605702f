// SPDX-License-Identifier: Apache-2.0
// The progress of the export's write phase: the grid walk runs on the GUI thread, so the walk's
// record loop keeps the window painted, shows a progress dialog once the export takes longer than
// a moment, and stops with SilentAbort when the operator cancels (the file is then not written).
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <memory>

#include "export/grid.h"

class QProgressDialog;
class QWidget;

namespace qs {

class ExportProgress final : public ForwardingGrid {
  public:
    // The dialog shows once the walk has run for show_after_ms.
    ExportProgress(QWidget* window, Grid& grid, int show_after_ms);
    ~ExportProgress() override;
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    Dataset* DataSet() override;

    // Records written so far.
    std::int64_t Records() const { return records_; }

  private:
    class CountingDataset;
    // Called once per record; cheap except every few hundred records.
    void Tick();
    void Update();

    QWidget* window_;
    int show_after_ms_;
    std::unique_ptr<CountingDataset> dataset_;
    std::int64_t records_ = 0;
    std::int64_t total_ = 0;
    QElapsedTimer started_;
    QElapsedTimer last_events_;
    // When the dialog's count was last changed; invalid before the first.
    QElapsedTimer last_shown_;
    static constexpr int kShowEveryMs = 250;
    std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace qs
