// SPDX-License-Identifier: Apache-2.0
// The window's road to a workbook, for comparing with the exporter's: the result model fetching
// everything, the grid adapter over the result grid, the writer.
#pragma once

#include <QString>
#include <QStringList>
#include <limits>

#include "db/connection.h"
#include "db/query.h"
#include "widgets/data_grid.h"
#include "widgets/grid_adapter.h"
#include "xlsx/grid_export_as_xlsx.h"

namespace qs::test {

inline void AppExport(const QStringList& definition, const QString& sql, const QString& out,
                      bool typed = false) {
    Connection connection;
    connection.SetParams(definition);
    Query query(&connection);
    DataGrid view;
    view.SetQuery(&query);
    GridAdapter grid(&view, &query);
    query.SetSqlText(sql);
    query.Open();
    query.FetchAll(std::numeric_limits<qsizetype>::max());
    GridExportAsXlsx writer;
    writer.SetGrid(&grid);
    writer.SetTypedCells(typed);
    writer.ExportToFile(out.toStdString(), true);
}

}  // namespace qs::test
