// SPDX-License-Identifier: Apache-2.0
#include "app/result_summary.h"

#include <QAbstractScrollArea>

#include "db/query.h"

namespace qs {

ResultSummary::ResultSummary(Query* query, QAbstractScrollArea* grid) : query_(query), grid_(grid) {
    setObjectName(QStringLiteral("ResultSummary"));
    setContentsMargins(4, 0, 6, 0);
    grid_->addScrollBarWidget(this, Qt::AlignLeft);
    // After the model's own handlers: the end of a fetch lets the cursor go after its rows
    // are in.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(query_, signal, this, &ResultSummary::Update, Qt::QueuedConnection);
    connect(query_, &QAbstractItemModel::modelReset, this, &ResultSummary::Update,
            Qt::QueuedConnection);
    connect(query_, &Query::CompletenessChanged, this, &ResultSummary::Update,
            Qt::QueuedConnection);
}

QString ResultSummary::Text(qsizetype rows, bool all_fetched, qint64 msecs) {
    const double seconds = static_cast<double>(msecs) / 1000.0;
    // Two decimals say what a quick statement took; beyond ten seconds they are noise.
    const QString time = QString::number(seconds, 'f', seconds < 10 ? 2 : 1);
    if (!all_fetched) return QStringLiteral("first %L1 rows of more in %2 s").arg(rows).arg(time);
    return (rows == 1 ? QStringLiteral("%L1 row in %2 s") : QStringLiteral("%L1 rows in %2 s"))
        .arg(rows)
        .arg(time);
}

void ResultSummary::Started() {
    msecs_ = -1;
    timer_.start();
    Update();
}

void ResultSummary::Finished() {
    msecs_ = timer_.elapsed();
    Update();
}

void ResultSummary::Update() {
    QString text;
    if (msecs_ >= 0 && query_->Active()) {
        // An incomplete result is explained under the grid.
        text = query_->Incomplete()
                   ? QStringLiteral("first %L1 rows, incomplete").arg(query_->RecordCount())
                   : Text(query_->RecordCount(), query_->AllFetched(), msecs_);
    }
    setText(text);
    // The scroll bar's row stays while there is something to say in it.
    grid_->setHorizontalScrollBarPolicy(text.isEmpty() ? Qt::ScrollBarAsNeeded
                                                       : Qt::ScrollBarAlwaysOn);
}

}  // namespace qs
