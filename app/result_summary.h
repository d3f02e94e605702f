// SPDX-License-Identifier: Apache-2.0
// The row count and the time of the last statement: "300 rows in 0.04 s" once the whole result
// is here, "first 50 rows of more in 0.04 s" while rows remain to be fetched. The count follows
// the rows as they are fetched, added and deleted. It sits at the left of the grid's horizontal
// scroll bar, as a spreadsheet's sheet tabs do, so that the grid keeps its size.
#pragma once

#include <QElapsedTimer>
#include <QLabel>

class QAbstractScrollArea;

namespace qs {

class Query;

class ResultSummary : public QLabel {
  public:
    // The query and the grid are the window's and outlive the label.
    ResultSummary(Query* query, QAbstractScrollArea* grid);

    // A statement starts (the summary empties until it is done); its result is open.
    void Started();
    void Finished();

    static QString Text(qsizetype rows, bool all_fetched, qint64 msecs);

  private:
    void Update();

    Query* query_;
    QAbstractScrollArea* grid_;
    QElapsedTimer timer_;
    qint64 msecs_ = -1;  // -1: no statement ran
};

}  // namespace qs
