// SPDX-License-Identifier: Apache-2.0
// The rest of a result read on the database thread while the GUI thread goes on with the rows it
// has (the window writes them to a workbook meanwhile). The reading is one operation, as the
// fetch of the whole rest is: its progress and Cancel, its cancel between rows that leaves the
// rest to be fetched later. Each block read waits in a queue until the GUI thread takes it into
// the result, where the grid shows it.
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

#include "db/db_thread.h"
#include "db/wait_ui.h"

namespace qs {

class Query;

class StreamedFetch {
  public:
    // Rows per block: small, so that the first block is soon there to be taken.
    static constexpr qsizetype kBlockRows = 8192;

    // Starts reading the rest of query's open result. The query is borrowed and must stay
    // open while this lives; nothing else may read its rows meanwhile (its thread counts as
    // busy, so the grid asks for no more rows).
    explicit StreamedFetch(Query& query, qsizetype block_rows = kBlockRows);
    // Stops the reading when it still goes on (Stop).
    ~StreamedFetch();
    StreamedFetch(const StreamedFetch&) = delete;
    StreamedFetch& operator=(const StreamedFetch&) = delete;

    // Whether rows may still come: the reading goes on, or blocks read wait to be taken.
    bool MoreToCome() const;
    // Takes the next block read into the query, waiting for it when none is there yet (the
    // window repaints; progress with Cancel shows after a moment). Returns false once nothing
    // more comes: the result is all fetched. Throws qs::Error when reading failed (the result
    // is then incomplete; the message says so, with the database's reason), SilentAbort when the
    // operator cancelled the waiting (the rows read so far are taken and stay).
    bool TakeNext();
    // Stops the reading: it is cancelled between rows and waited for, the rows read so far are
    // taken and stay, and the rest can still be fetched later. Never throws.
    void Stop() noexcept;

  private:
    struct Queue;
    // Takes every block queued; after a cancel a failed read counts as cut, not failed.
    void TakeQueued() noexcept;

    Query& query_;
    DbThread& thread_;
    std::shared_ptr<Queue> queue_;
    std::unique_ptr<DbThread::Started> started_;
    std::unique_ptr<WaitUi::Busy> busy_;
};

}  // namespace qs
