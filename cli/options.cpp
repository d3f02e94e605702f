#include "cli/options.h"

namespace qs::cli {

namespace {

[[noreturn]] void Usage(const QString& message) {
    throw UsageError(message.toStdString());
}

}  // namespace

Options ParseOptions(const QStringList& args) {
    Options o;
    QStringList seen;
    bool sql_given = false;
    bool sql_file_given = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            o.help = true;
            return o;
        }
    }
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool has_value = false;
        const qsizetype eq = name.indexOf(u'=');
        if (name.startsWith(u"--") && eq > 2) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            has_value = true;
        }
        if (!name.startsWith(u"--") || name.size() == 2)
            Usage(u"unexpected argument \"%1\""_qs.arg(args[i]));

        if (name == u"--typed" || name == u"--quiet") {
            if (has_value) Usage(u"%1 takes no value"_qs.arg(name));
            if (seen.contains(name)) Usage(u"%1 is given twice"_qs.arg(name));
            seen.append(name);
            (name == u"--typed" ? o.typed : o.quiet) = true;
            continue;
        }
        QString* target = nullptr;
        if (name == u"--connection")
            target = &o.connection;
        else if (name == u"--sql")
            target = &o.sql;
        else if (name == u"--sql-file")
            target = &o.sql_file;
        else if (name == u"--out")
            target = &o.out;
        else if (name == u"--definitions")
            target = &o.definitions;
        else
            Usage(u"unknown option %1"_qs.arg(name));

        if (seen.contains(name)) Usage(u"%1 is given twice"_qs.arg(name));
        seen.append(name);
        if (!has_value) {
            if (i + 1 >= args.size()) Usage(u"%1 needs a value"_qs.arg(name));
            value = args[++i];
        }
        if (value.isEmpty()) Usage(u"%1 needs a value that is not empty"_qs.arg(name));
        *target = value;
        if (name == u"--sql") sql_given = true;
        if (name == u"--sql-file") sql_file_given = true;
    }
    if (o.connection.isEmpty()) Usage(u"--connection is required"_qs);
    if (sql_given && sql_file_given) Usage(u"give either --sql or --sql-file, not both"_qs);
    if (!sql_given && !sql_file_given) Usage(u"--sql or --sql-file is required"_qs);
    if (o.out.isEmpty()) Usage(u"--out is required"_qs);
    return o;
}

QString UsageText(const QString& program, const QString& default_definitions) {
    return uR"(Usage: %1 --connection NAME (--sql TEXT | --sql-file FILE | --sql-file -)
           --out FILE.xlsx [--definitions FILE] [--typed] [--quiet]

Runs one SQL statement on a connection from the connection-definitions file and writes its
whole result to an XLSX workbook, reading the rows one at a time.

  --connection NAME    the section of the definitions file to connect with
  --sql TEXT           the statement, run unchanged
  --sql-file FILE      read the statement from FILE ("-": standard input)
  --out FILE.xlsx      the workbook; an existing file is replaced only when the export completes
  --definitions FILE   the connection definitions (default: %2)
  --typed              numbers, dates, times and booleans as typed cells; NULL as no cell
  --quiet              no progress on standard error
  --help               show this text

On success prints one line: rows=N sheets=S bytes=B seconds=T
Exit status: 0 done, 1 failed, 2 wrong usage, 130 or 143 cancelled by SIGINT or SIGTERM
(the target is left as it was).
)"_qs.arg(program, default_definitions);
}

}  // namespace qs::cli
