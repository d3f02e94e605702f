// SPDX-License-Identifier: Apache-2.0
#include "app/edit_flow.h"

#include <QItemSelectionModel>
#include <QLabel>

#include "app/user_message.h"
#include "app/window_services.h"
#include "db/query.h"
#include "widgets/data_grid.h"

namespace qs {

EditFlow::EditFlow(QWidget* window, WindowServices& services, DataGrid* grid, Query* query,
                   QLabel* status)
    : grid_(grid), query_(query), status_(status) {
    grid_->SetConfirm(
        [window, &services](const QString& text) { return services.Confirm(window, text); });
    connect(query_, &Query::CompletenessChanged, this, &EditFlow::UpdateStatus);
    connect(query_, &QAbstractItemModel::modelReset, this, &EditFlow::UpdateStatus);
    connect(grid_, &DataGrid::EditRefused, this, &EditFlow::ShowStatus);
    connect(grid_, &DataGrid::EditRefusalEnded, this, &EditFlow::UpdateStatus);
    // A command that did part of its work says so on the same line, until the next move.
    connect(grid_, &DataGrid::Notice, this, &EditFlow::ShowStatus);
    // A refusal is about the cell the operator tried; moving on clears it, unless the refused
    // value still waits in its editor (a click elsewhere brings the operator back to it).
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (!grid_->HoldsRefusedValue()) UpdateStatus();
    });
}

void EditFlow::WritePending() {
    grid_->PostPending();
}

void EditFlow::ShowStatus(const QString& text) {
    if (query_->Incomplete()) return;  // the incomplete result matters more
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

void EditFlow::UpdateStatus() {
    if (query_->Incomplete()) {
        status_->setText(
            QStringLiteral("The result is incomplete: only the first %L1 records could be fetched, "
                           "so it cannot be exported. Run the statement again to fetch it whole.")
                .arg(query_->RecordCount()) +
            u'\n' + FormatUserMessage(query_->IncompleteReason()).text);
        status_->show();
        return;
    }
    status_->clear();
    status_->hide();
}

}  // namespace qs
