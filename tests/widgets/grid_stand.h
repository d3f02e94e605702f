// SPDX-License-Identifier: Apache-2.0
// A result grid as an operator meets it: a connection of its own, the query, the grid shown with
// the focus; what either of them reports is kept to be checked.
#pragma once

#include <QStringList>
#include <QTest>
#include <exception>
#include <memory>

#include "db/connection.h"
#include "db/db_thread.h"
#include "db/query.h"
#include "widgets/data_grid.h"

namespace qs::test {

struct GridStand {
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Query> query;
    std::unique_ptr<DataGrid> view;
    // The messages of the query's and the grid's errors; an operator's cancel is none.
    QStringList errors;

    ~GridStand() { Close(); }

    // Runs sql on a fresh connection to definition, in a shown grid; what was open goes first.
    void Open(const QStringList& definition, const QString& sql) {
        Close();
        connection = std::make_unique<Connection>();
        connection->SetParams(definition);
        query = std::make_unique<Query>(connection.get());
        const auto collect = [this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const SilentAbort&) {
            } catch (const std::exception& x) {
                errors << QString::fromUtf8(x.what());
            }
        };
        query->SetErrorHandler(collect);
        view = std::make_unique<DataGrid>();
        view->SetQuery(query.get());
        view->SetErrorHandler(collect);
        view->resize(600, 400);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        view->setFocus();
        query->SetSqlText(sql);
        query->Open();
    }

    // The grid goes before the query it shows, the query before its connection.
    void Close() {
        view.reset();
        query.reset();
        connection.reset();
        errors.clear();
    }
};

}  // namespace qs::test
