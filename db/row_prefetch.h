// SPDX-License-Identifier: Apache-2.0
// The next block of a statement's rows read on a helper thread while the current block is
// written: the server and the client library work while the workbook is made, instead of in
// turns. Only for rows read through a client library alone (DirectRows), never through Qt,
// whose connections serve only the thread that opened them.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "db/db_cancel.h"
#include "db/result_fetch.h"
#include "result/field_def.h"

namespace qs {

class RowPrefetch {
  public:
    // Borrowed: rows must outlive this object and be used by nothing else while it lives.
    // canceller stops the statement when the reading does not stop by itself (see below).
    RowPrefetch(DirectRows& rows, StatementCanceller canceller, int columns, qsizetype max_rows,
                std::size_t max_text_bytes);
    // Stops the reading after its current batch of rows and waits for it; a reading still
    // waiting on the server after a moment has its statement cancelled, as it is being ended.
    ~RowPrefetch();
    RowPrefetch(const RowPrefetch&) = delete;
    RowPrefetch& operator=(const RowPrefetch&) = delete;

    // Starts reading the next block, each value converted by these fields (copied: the caller
    // may change its own once this returns).
    void Request(const std::vector<FieldDef>& fields);
    // Waits for the block Request started and swaps it into out. While it waits, waiting is
    // called about every 50 ms with the rows read so far, on this thread; if it throws, the
    // reading stops at its next batch and the exception goes on. Rethrows what the reading
    // threw.
    void Take(FetchOutcome& out, const std::function<void(qsizetype)>& waiting);

  private:
    void Loop();

    DirectRows& rows_;
    StatementCanceller canceller_;
    const qsizetype max_rows_;
    const std::size_t max_text_bytes_;
    std::vector<FieldDef> fields_;
    FetchOutcome next_;
    std::exception_ptr failure_;
    std::atomic<qsizetype> rows_read_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool requested_ = false;  // a block is wanted and not yet read
    bool ready_ = false;      // next_ holds a block not yet taken
    bool busy_ = false;       // the helper is reading
    std::thread thread_;
};

}  // namespace qs
