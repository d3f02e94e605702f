// SPDX-License-Identifier: Apache-2.0
// A result grid as an operator meets it: a connection of its own, the query, the grid shown with
// the focus; what either of them reports is kept to be checked.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTest>
#include <exception>
#include <functional>
#include <memory>

#include "db/connection.h"
#include "db/db_thread.h"
#include "db/query.h"
#include "tests/support/cancel_when_shown.h"
#include "tests/support/databases.h"
#include "widgets/data_grid.h"
#include "widgets/progress_wait.h"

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

    // Runs sql on a fresh SQLite file at path that the statements setup made.
    void OpenNewSqlite(const QString& path, const QStringList& setup, const QString& sql) {
        QFile::remove(path);
        {
            const Direct direct(SqliteDefinition(path));
            QCOMPARE(direct.Exec(setup), QString());
        }
        Open(SqliteDefinition(path), sql);
    }

    // A result without end: SQLite counting up, on a fresh file at path.
    void OpenEndless(const QString& path) {
        OpenNewSqlite(
            path, {},
            u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r"_qs);
    }

    // Does act while the database's waits show their progress dialog after 50 ms, and presses
    // its Cancel 100 ms after it shows, as an operator would; whether Cancel was pressed.
    bool CancelWhileWaiting(const std::function<void()>& act) {
        ProgressWait wait(view.get());
        connection->Thread().SetWaitUi(&wait);
        connection->Thread().SetShowProgressAfter(50);
        const CancelWhenShown cancel(u"DatabaseProgress"_qs, 100);
        act();
        connection->Thread().SetWaitUi(nullptr);
        return cancel.Clicked();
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
