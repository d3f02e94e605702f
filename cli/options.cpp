// SPDX-License-Identifier: Apache-2.0
#include "cli/options.h"

#include <QHash>
#include <QSet>

#include "cli/param_values.h"
#include "cli/sheet_names.h"

namespace qs::cli {

namespace {

// Every rejection ends the parse here. The message becomes UTF-8 bytes for std::runtime_error, and
// main decodes them with fromUtf8 before printing them above the usage text.
[[noreturn]] void Usage(const QString& message) {
    throw UsageError(message.toStdString());
}

// [A-Za-z_][A-Za-z0-9_]*, checked by hand: a regular expression per name costs more than the
// rest of reading tens of thousands of them.
bool IsParamName(QStringView n) {
    // The underscore counts as a letter, so "_x1" is a name, while "1x" fails on its first
    // character.
    const auto letter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    };
    if (n.isEmpty() || !letter(n[0])) return false;
    for (QChar c : n)
        if (!letter(c) && !(c >= u'0' && c <= u'9')) return false;
    return true;
}

// "NAME=VALUE" split at the first "="; a usage error names the option otherwise.
std::pair<QString, QString> NameAndValue(const QString& option, const QString& text) {
    // The split is at the first "=", so the value may hold more: "a=b=c" gives the name "a" and
    // the value "b=c".
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0) Usage(u"%1 takes NAME=VALUE, not \"%2\""_qs.arg(option, text));
    QString n = text.left(eq);
    // One leading colon is dropped, so ":id=5" and "id=5" name the same placeholder; "::id" still
    // fails the name check.
    if (n.startsWith(u':')) n.remove(0, 1);
    if (!IsParamName(n))
        Usage(u"%1: \"%2\" is not a parameter name (letters, digits and _)"_qs.arg(option, n));
    return {n, text.mid(eq + 1)};
}

}  // namespace

// Two passes over the arguments. The first pass only looks for help or version. The second pass
// reads every option. Checks that need the whole line (required options, types against values,
// sheet names) run after the second pass.
Options ParseOptions(const QStringList& args, const QList<qsizetype>& not_utf8) {
    Options o;
    QStringList seen;
    // Any argument that is exactly --help, -h or --version wins before anything else is checked,
    // so "--bogus --help" shows the help rather than a usage error.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            o.help = true;
            return o;
        }
        if (arg == u"--version") {
            o.version = true;
            return o;
        }
    }
    // A --sheet waits here until the next --sql or --sql-file takes it; sheet_pending tells
    // whether one is waiting.
    QString pending_sheet;
    bool sheet_pending = false;
    bool stdin_used = false;
    // Types are kept aside and applied after the loop, so --param-type may come before or after
    // its --param.
    std::vector<std::pair<QString, ParamType>> types;
    QHash<QString, std::size_t> param_index;  // name -> index in o.params
    QSet<QString> typed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool has_value = false;
        qsizetype value_at = i;
        // Only an option spelled with "=" after its name is split: "--out=x.xlsx" gives "--out"
        // and "x.xlsx". "--=x" is not split and ends as an unknown option.
        const qsizetype eq = name.indexOf(u'=');
        if (name.startsWith(u"--") && eq > 2) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            has_value = true;
        }
        // Positional arguments and a bare "--" are rejected; every value belongs to an option.
        if (!name.startsWith(u"--") || name.size() == 2)
            Usage(u"unexpected argument \"%1\""_qs.arg(args[i]));

        static const char16_t* const kFlags[] = {u"--typed", u"--quiet", u"--freeze-header",
                                                 u"--autofilter"};
        // Indexed in step with kFlags, so the flag at place f sets the field at place f.
        bool* flag_targets[] = {&o.typed, &o.quiet, &o.freeze_header, &o.autofilter};
        bool is_flag = false;
        for (std::size_t f = 0; f < std::size(kFlags); ++f) {
            if (name != QStringView(kFlags[f])) continue;
            // A flag given a value, such as "--quiet=1", is refused rather than ignored.
            if (has_value) Usage(u"%1 takes no value"_qs.arg(name));
            if (seen.contains(name)) Usage(u"%1 is given twice"_qs.arg(name));
            seen.append(name);
            *flag_targets[f] = true;
            is_flag = true;
        }
        if (is_flag) continue;

        static const char16_t* const kValued[] = {
            u"--connection", u"--sql",   u"--sql-file",   u"--out",         u"--definitions",
            u"--sheet",      u"--param", u"--param-type", u"--password-env"};
        bool known = false;
        for (const char16_t* v : kValued) known |= name == QStringView(v);
        if (!known) {
            // --password gets its own message instead of "unknown option".
            if (name == u"--password")
                Usage(
                    u"a password is never taken on the command line, where other users can "
                    "see it; use --password-env VAR, the desktop keyring or the prompt"_qs);
            Usage(u"unknown option %1"_qs.arg(name));
        }
        // The value is the next argument whatever it starts with. value_at records the value's
        // index so the UTF-8 check below looks at the value's argument, not the option's.
        if (!has_value) {
            if (i + 1 >= args.size()) Usage(u"%1 needs a value"_qs.arg(name));
            value_at = ++i;
            value = args[i];
        }
        // This also catches "--out=" and an empty next argument.
        if (value.isEmpty()) Usage(u"%1 needs a value that is not empty"_qs.arg(name));
        // Text that goes to the database or into the workbook is taken as it was typed or not at
        // all: bytes that are not UTF-8 would reach them as other characters. Paths are the
        // system's bytes and may be anything.
        if (not_utf8.contains(value_at) && (name == u"--sql" || name == u"--sheet" ||
                                            name == u"--param" || name == u"--connection"))
            Usage(u"the value of %1 holds bytes that are not UTF-8 text"_qs.arg(name));

        // Repeatable: one per statement or parameter.
        if (name == u"--sheet") {
            // Two --sheet in a row would lose the first name silently, so they are refused.
            if (sheet_pending)
                Usage(
                    u"--sheet \"%1\" is followed by another --sheet; each --sheet names the "
                    "sheet of the --sql or --sql-file after it"_qs.arg(pending_sheet));
            pending_sheet = value;
            sheet_pending = true;
            continue;
        }
        if (name == u"--sql" || name == u"--sql-file") {
            Statement s;
            (name == u"--sql" ? s.sql : s.sql_file) = value;
            // Standard input can be read only once, so "--sql-file -" may appear once.
            if (name == u"--sql-file" && value == u"-") {
                if (stdin_used) Usage(u"--sql-file - is given twice"_qs);
                stdin_used = true;
            }
            // Empty when no --sheet came before; the sheet then gets its default name.
            s.sheet = pending_sheet;
            pending_sheet.clear();
            sheet_pending = false;
            o.statements.push_back(s);
            continue;
        }
        if (name == u"--param") {
            const auto [n, v] = NameAndValue(name, value);
            // Looked up by name: tens of thousands of parameters are read in linear time.
            if (param_index.contains(n)) Usage(u"--param %1 is given twice"_qs.arg(n));
            // The index is taken before push_back, so it is the new entry's place in o.params.
            param_index.insert(n, o.params.size());
            o.params.push_back({n, v, ParamType::Untyped});
            continue;
        }
        if (name == u"--param-type") {
            const auto [n, t] = NameAndValue(name, value);
            const std::optional<ParamType> type = ParamTypeNamed(t);
            if (!type)
                Usage(
                    u"--param-type %1: \"%2\" is not one of int, decimal, date, timestamp, "
                    "text"_qs.arg(n, t));
            // A second type for the same name is refused even if it is the same type.
            if (typed.contains(n)) Usage(u"--param-type %1 is given twice"_qs.arg(n));
            typed.insert(n);
            types.emplace_back(n, *type);
            continue;
        }

        // Every other valued option was handled above, so the last branch is --password-env.
        QString* target = nullptr;
        if (name == u"--connection")
            target = &o.connection;
        else if (name == u"--out")
            target = &o.out;
        else if (name == u"--definitions")
            target = &o.definitions;
        else
            target = &o.password_env;
        // Single-valued options are refused when repeated instead of the last one winning.
        if (seen.contains(name)) Usage(u"%1 is given twice"_qs.arg(name));
        seen.append(name);
        *target = value;
    }
    // These checks run only after every argument is read, so options may come in any order.
    if (o.connection.isEmpty()) Usage(u"--connection is required"_qs);
    // A --sheet left waiting at the end names no statement.
    if (sheet_pending)
        Usage(
            u"--sheet \"%1\" names no statement: put it before the --sql or --sql-file whose "
            "result it holds"_qs.arg(pending_sheet));
    if (o.statements.empty()) Usage(u"--sql or --sql-file is required"_qs);
    if (o.out.isEmpty()) Usage(u"--out is required"_qs);

    for (const auto& [n, type] : types) {
        const auto at = param_index.constFind(n);
        // A type for a name with no --param is an error, e.g. "--param-type id=int" alone.
        if (at == param_index.cend()) Usage(u"--param-type %1 has no --param %1=VALUE"_qs.arg(n));
        o.params[*at].type = type;
    }
    // Values are checked only after all types are applied, so each value meets its final type;
    // untyped values always pass.
    for (const StatementParam& p : o.params) {
        const QString problem = ParamValueProblem(p.type, p.value);
        if (!problem.isEmpty()) Usage(u"--param %1: \"%2\" %3"_qs.arg(p.name, p.value, problem));
    }
    // Sheet names are checked together, including the empty ones that take defaults.
    std::vector<QString> sheets;
    for (const Statement& s : o.statements) sheets.push_back(s.sheet);
    const QString problem = SheetNamesProblem(sheets);
    if (!problem.isEmpty()) Usage(problem);
    return o;
}

// %1 is the program's name and %2 the default definitions path. The two-argument arg fills both in
// one pass, so a "%2" inside the program name is not replaced again.
QString UsageText(const QString& program, const QString& default_definitions) {
    return uR"usage(Usage: %1 --connection NAME [--sheet NAME] (--sql TEXT | --sql-file FILE) ...
           --out FILE.xlsx|- [--param NAME=VALUE ...] [--param-type NAME=TYPE ...]
           [--password-env VAR] [--definitions FILE] [--typed] [--freeze-header]
           [--autofilter] [--quiet]

Runs SQL statements on a connection from the connection-definitions file and writes each whole
result, in turn, to the sheets of one XLSX workbook, reading the rows one at a time.

  --connection NAME    the section of the definitions file to connect with
  --sheet NAME         the sheet the next statement's result fills (a result longer than a
                       sheet goes on to "NAME (2)", ...); default Sheet1, Sheet2, ...
  --sql TEXT           a statement, run unchanged; give several for several sheets
  --sql-file FILE      read a statement from FILE ("-": standard input)
  --param NAME=VALUE   the value of the placeholder :NAME in the statements, bound by the
                       driver, never pasted into the SQL
  --param-type NAME=TYPE
                       the type it is bound as: int, decimal, date (YYYY-MM-DD),
                       timestamp (YYYY-MM-DD HH:MM:SS) or text
  --out FILE.xlsx      the workbook; an existing file is replaced only when the export completes
  --out -              write the workbook to standard output (the summary goes to standard error)
  --password-env VAR   take a password that the definition leaves out from the environment
                       variable VAR; without it, the desktop keyring entry the window keeps,
                       then a prompt when standard input is a terminal
  --definitions FILE   the connection definitions (default: %2)
  --typed              numbers, dates, times and booleans as typed cells; NULL as no cell
  --freeze-header      keep each sheet's title row in view
  --autofilter         put a filter on each sheet's title row
  --quiet              no progress and no server notices on standard error
  --version            show the version
  --help               show this text

On success prints one line: rows=N sheets=S bytes=B seconds=T, then with several sheets one
line per sheet: sheet="NAME" rows=N
Exit status: 0 done, 1 failed (a reader that closed standard output early too), 2 wrong
usage, 130 or 143 cancelled by SIGINT or SIGTERM (the target is left as it was).
)usage"_qs.arg(program, default_definitions);
}

}  // namespace qs::cli
