// SPDX-License-Identifier: Apache-2.0
// A query on a connection of its own, set up as the window sets one up.
#pragma once

#include <QString>
#include <QStringList>

#include "db/connection.h"
#include "db/query.h"

namespace qs::test {

struct QueryOn {
    Connection connection;
    Query query;

    explicit QueryOn(const QStringList& definition) : query(WithParams(connection, definition)) {}

    // Runs sql; the query shows its first rows then.
    Query& Open(const QString& sql) {
        query.SetSqlText(sql);
        query.Open();
        return query;
    }

  private:
    // The connection knows its definition before the query looks at it.
    static Connection* WithParams(Connection& connection, const QStringList& definition) {
        connection.SetParams(definition);
        return &connection;
    }
};

}  // namespace qs::test
