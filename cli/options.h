// SPDX-License-Identifier: Apache-2.0
// The exporter's command line: what it asks for, and the usage text shown for --help or a
// mistake.
#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

#include "db/statement_params.h"

namespace qs::cli {

// One statement and the sheet its result fills.
struct Statement {
    QString sheet;     // empty: "Sheet1", "Sheet2", ... by the sheet's place in the workbook
    QString sql;       // the statement given with --sql
    QString sql_file;  // or the file it is read from ("-": standard input)
};

struct Options {
    QString connection;  // the section of the definitions file
    std::vector<Statement> statements;
    QString out;           // the workbook to write; "-": standard output
    QString definitions;   // empty: the fixed path the app reads
    QString password_env;  // the environment variable holding the password, if any
    std::vector<StatementParam> params;
    bool typed = false;
    bool quiet = false;
    bool freeze_header = false;
    bool autofilter = false;
    bool help = false;     // everything else is unchecked then
    bool version = false;  // likewise

    bool ToStdout() const { return out == u"-"; }
};

// A command line the exporter cannot run; the message says what is wrong with it.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// args without the program name. Options take their value as the next argument or after "="
// (--out=x.xlsx); the next argument is a value even when it starts with "--", since a statement
// may begin with a comment. not_utf8 lists the arguments whose bytes were not UTF-8 (decoded
// with replacement characters). Throws UsageError.
Options ParseOptions(const QStringList& args, const QList<qsizetype>& not_utf8 = {});

QString UsageText(const QString& program, const QString& default_definitions);

}  // namespace qs::cli
