// SPDX-License-Identifier: Apache-2.0
// A script of several statements cut where the database's own command-line client cuts it: at
// each terminator outside string literals, quoted names and comments. PostgreSQL as psql reads it
// (dollar-quoted bodies, nested comments, E'' strings, parentheses), SQLite as its shell does
// (brackets, backquotes, trigger bodies up to END), Firebird as isql does (SET TERM changes the
// terminator and is not sent, q'' strings), ODBC databases with brackets.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

#include "db/connection.h"

namespace qs {

struct SplitScript {
    // The statements in order, each without its terminator and the white space around it.
    // Statements holding nothing but white space and comments are left out.
    std::vector<QString> statements;
    // The script held client commands (Firebird's SET TERM) that are not statements: its text
    // as a whole is no statement the server takes.
    bool client_commands = false;
};

// Never fails: a literal or comment left open runs to the end of the text, which then is the last
// statement, for the server to judge.
SplitScript SplitStatements(QStringView script, DriverKind kind);

}  // namespace qs
