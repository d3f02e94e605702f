// Named parameters (":name") of a statement: found where the database's own parser would see
// them (not in string literals, quoted names or comments, nor in PostgreSQL's "::" casts), and
// the statement put in the driver's placeholder form with the values to bind. Values are never
// pasted into the text.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

#include "db/connection.h"

namespace qs {

enum class ParamType { Untyped, Int, Decimal, Date, Timestamp, Text };

struct StatementParam {
    QString name;   // without the colon
    QString value;  // as given; already checked against its type
    ParamType type = ParamType::Untyped;
};

struct BoundStatement {
    QString sql;          // unchanged when it has no placeholders
    QVariantList values;  // in the order the driver binds them
};

// The placeholder names of sql, each once, in order of first appearance. Throws qs::Error when
// the text ends inside a literal or comment that cannot be told apart.
QStringList PlaceholderNames(const QString& sql, DriverKind kind);

// sql for the driver of kind with each placeholder's value to bind: PostgreSQL's $n, "?"
// elsewhere; a typed parameter is cast to its type where the database cannot tell it. Comments
// are dropped from a statement with placeholders (the driver layer would read names in them).
// Throws qs::Error naming a placeholder without a value.
BoundStatement BindStatement(const QString& sql, DriverKind kind,
                             const std::vector<StatementParam>& params);

}  // namespace qs
