// SPDX-License-Identifier: Apache-2.0
// Named parameters (":name") of a statement: found where the database's own parser would see
// them (not in string literals, quoted names or comments, nor in PostgreSQL's "::" casts), and
// the statement put in the driver's placeholder form with the values to bind. Values are never
// pasted into the text.
#pragma once

#include <QHash>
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

// The parameters by name (the last of a name wins, as in BindStatement).
QHash<QString, const StatementParam*> ParamsByName(const std::vector<StatementParam>& params);

// The value bound for param on a driver of kind (PostgreSQL takes the text as given).
QVariant ParamBindValue(const StatementParam& param, DriverKind kind);

// A statement for a client library that binds parameters itself: each placeholder becomes $n
// on PostgreSQL (one number per name) or "?" on SQLite (one per placeholder), and nothing else
// in the text changes (literals, dollar-quoted bodies, comments and quoted names stay as
// written). params[n - 1] is the parameter of number n, or of the n-th "?".
struct NativeStatement {
    QString sql;
    std::vector<const StatementParam*> params;
};
// SQLite looks up named and numbered parameters (":x", "?3") by a linear search, which is
// quadratic over tens of thousands; plain "?" are bound by position. Throws qs::Error naming a
// placeholder without a value, for SQLite also a marker of its own ("?", "@x") that would share a
// number, and where the text ends inside a literal or comment.
NativeStatement NumberedStatement(const QString& sql, DriverKind kind,
                                  const std::vector<StatementParam>& params);

// PostgreSQL's form with a NULL of each parameter's type in place of each placeholder: what a
// description of the statement's columns goes by where the parameters' own description is too
// long for libpq (whose message reader takes at most 30,000 bytes for it: about 7,500
// parameters). It is only described, never run.
QString NullFilledStatement(const QString& sql, const std::vector<StatementParam>& params);

// The most parameters one statement may have on a database of kind; -1 where none is known.
qsizetype MaxParams(DriverKind kind);
// Throws qs::Error when the parameters sql needs pass that limit (PostgreSQL: one per name;
// SQLite: one per placeholder); what names the statement in the message.
void CheckParamCount(const QString& sql, DriverKind kind, const QString& what);

}  // namespace qs
