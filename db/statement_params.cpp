// SPDX-License-Identifier: Apache-2.0
#include "db/statement_params.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>

#ifdef QS_HAVE_SQLITE3
#include <sqlite3.h>
#endif

#include "export/types.h"

namespace qs {

namespace {

// The message is thrown as a std::string in UTF-8, through qs::Error.
[[noreturn]] void Fail(const QString& message) {
    throw Error(message.toStdString());
}

bool IsNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}

// Unlike IsNameStart, this also accepts digits and '$' inside a name.
bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// One pass over the statement: what is text the database parses, and where the placeholders are.
struct Piece {
    // Scan's pieces follow each other with no gap and no overlap and cover the whole text.
    // BindStatement and ReplacePlaceholders depend on this to rebuild the text piece by piece.
    enum Kind { Sql, Quoted, Comment, Placeholder } kind;  // Quoted: a literal or quoted name
    qsizetype begin;
    qsizetype end;  // past the last character
};

// Unlike the script splitter, this refuses an unterminated literal, quoted name or comment, and
// throws instead of running to the end.
std::vector<Piece> Scan(const QString& s, DriverKind kind) {
    std::vector<Piece> pieces;
    const qsizetype n = s.size();
    qsizetype sql_from = 0;
    // cut flushes the pending run of plain SQL up to at, and pushes nothing when that run is
    // empty.
    const auto cut = [&](qsizetype at) {
        if (at > sql_from) pieces.push_back({Piece::Sql, sql_from, at});
    };
    const auto quoted = [&](qsizetype from, qsizetype to) {
        cut(from);
        pieces.push_back({Piece::Quoted, from, to});
        sql_from = to;
    };
    const auto unterminated = [](const char* what) {
        Fail(u"The statement ends inside %1."_qs.arg(QLatin1StringView(what)));
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == u'\'') {
            const qsizetype from = i;
            // PostgreSQL's E'...' strings take backslash escapes.
            const bool escapes = kind == DriverKind::Postgres && i > 0 &&
                                 (s[i - 1] == u'E' || s[i - 1] == u'e') &&
                                 (i < 2 || !IsNameChar(s[i - 2]));
            ++i;
            for (;; ++i) {
                if (i >= n) unterminated("a string literal");
                if (escapes && s[i] == u'\\') {
                    ++i;
                } else if (s[i] == u'\'') {
                    // A doubled quote '' stays inside the literal, and scanning goes on after it.
                    if (i + 1 < n && s[i + 1] == u'\'') {
                        ++i;
                    } else {
                        break;
                    }
                }
            }
            // The piece includes both quotes.
            quoted(from, ++i);
        } else if (c == u'"' || c == u'`' ||
                   (c == u'[' && (kind == DriverKind::Odbc || kind == DriverKind::Sqlite))) {
            const qsizetype from = i;
            const QChar close = c == u'[' ? u']' : c;
            ++i;
            for (;; ++i) {
                if (i >= n) unterminated("a quoted name");
                if (s[i] == close) {
                    if (i + 1 < n && s[i + 1] == close) {
                        ++i;
                    } else {
                        break;
                    }
                }
            }
            quoted(from, ++i);
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            cut(i);
            // The comment stops before its newline, so the newline falls into the next Sql piece.
            qsizetype end = s.indexOf(u'\n', i);
            if (end < 0) end = n;
            pieces.push_back({Piece::Comment, i, end});
            i = sql_from = end;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            cut(i);
            const qsizetype from = i;
            int depth = 0;
            for (;;) {
                if (i + 1 >= n) unterminated("a comment");
                if (s[i] == u'/' && s[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else if (s[i] == u'*' && s[i + 1] == u'/') {
                    i += 2;
                    // Only PostgreSQL nests comments.
                    if (--depth == 0 || kind != DriverKind::Postgres) break;
                } else {
                    ++i;
                }
            }
            pieces.push_back({Piece::Comment, from, i});
            sql_from = i;
        } else if (c == u'$' && kind == DriverKind::Postgres && (i == 0 || !IsNameChar(s[i - 1]))) {
            // $tag$ ... $tag$
            qsizetype t = i + 1;
            // A tag must start with a letter or '_'. "$1" leaves t at the digit, fails the '$'
            // test and moves on by one, while "$$" is the empty tag.
            if (t < n && IsNameStart(s[t]))
                while (t < n && (s[t].isLetterOrNumber() || s[t] == u'_')) ++t;
            if (t < n && s[t] == u'$') {
                const QString tag = s.mid(i, t - i + 1);
                const qsizetype end = s.indexOf(tag, t + 1);
                if (end < 0) unterminated("a dollar-quoted string");
                quoted(i, end + tag.size());
                // quoted has already moved sql_from past the closing tag.
                i = end + tag.size();
            } else {
                ++i;
            }
        } else if (c == u':') {
            // "::" is a PostgreSQL cast and is skipped whole, so in "x::int" no placeholder is
            // found.
            if (i + 1 < n && s[i + 1] == u':') {
                i += 2;  // a cast
            } else if (i + 1 < n && IsNameStart(s[i + 1]) && (i == 0 || s[i - 1] != u':')) {
                qsizetype end = i + 2;
                while (end < n && (s[end].isLetterOrNumber() || s[end] == u'_')) ++end;
                cut(i);
                pieces.push_back({Piece::Placeholder, i, end});
                i = sql_from = end;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    cut(n);
    return pieces;
}

// Where Qt's SQL layer would still find a ":name" of its own in text given to the driver: it
// knows single quotes only. A statement it would misread is refused, not passed on changed.
qsizetype QtWouldBind(const QString& s) {
    // Every single quote toggles the state, so a doubled '' leaves it unchanged. Double-quoted
    // names and comments are not recognised, so a colon inside them counts. The result is the
    // index of the first such colon, or -1.
    bool quoted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u':' && (i == 0 || s[i - 1] != u':') && i + 1 < s.size() &&
            (s[i + 1].isLetterOrNumber() || s[i + 1] == u'_'))
            return i;
    }
    return -1;
}

int DecimalScale(const QString& value) {
    const qsizetype dot = value.indexOf(u'.');
    // Counts the characters after the first '.', so "12.345" gives 3 and "12" gives 0.
    return dot < 0 ? 0 : static_cast<int>(value.size() - dot - 1);
}

// The text standing for one placeholder occurrence, and the value bound to it.
QString PlaceholderText(const StatementParam& p, DriverKind kind, int number) {
    const QString mark = kind == DriverKind::Postgres ? u"$%1"_qs.arg(number) : u"?"_qs;
    // chars sizes Firebird's VARCHAR to the value's length, at least 1.
    const qsizetype chars = std::max<qsizetype>(1, p.value.size());
    if (kind == DriverKind::Postgres) {
        switch (p.type) {
            case ParamType::Untyped:
                return mark;
            case ParamType::Int:
                return u"CAST(%1 AS bigint)"_qs.arg(mark);
            case ParamType::Decimal:
                return u"CAST(%1 AS numeric)"_qs.arg(mark);
            case ParamType::Date:
                return u"CAST(%1 AS date)"_qs.arg(mark);
            case ParamType::Timestamp:
                return u"CAST(%1 AS timestamp)"_qs.arg(mark);
            case ParamType::Text:
                return u"CAST(%1 AS text)"_qs.arg(mark);
        }
    }
    if (kind == DriverKind::Firebird) {
        // Firebird cannot type a bare "?" in many places, and the client converts decimals
        // through floating point: text it converts exactly.
        const QString text = u"CAST(? AS VARCHAR(%1))"_qs.arg(chars);
        switch (p.type) {
            case ParamType::Untyped:
            case ParamType::Text:
                return text;
            case ParamType::Int:
                return u"CAST(? AS BIGINT)"_qs;
            case ParamType::Decimal:
                // For "12.50" this gives CAST(CAST(? AS VARCHAR(5)) AS DECIMAL(18,2)).
                return u"CAST(%1 AS DECIMAL(18,%2))"_qs.arg(text).arg(DecimalScale(p.value));
            case ParamType::Date:
                return u"CAST(? AS DATE)"_qs;
            case ParamType::Timestamp:
                return u"CAST(? AS TIMESTAMP)"_qs;
        }
    }
    return mark;
}

QVariant ValueFor(const StatementParam& p, DriverKind kind) {
    // PostgreSQL parses the text as the parameter's type (cast or inferred) on the server.
    if (kind == DriverKind::Postgres) return p.value;
    QString timestamp = p.value;
    // Replacing 'T' with a space lets an ISO date and time be split at that space. The date is
    // before the first space and the time is everything after it.
    timestamp.replace(u'T', u' ');
    switch (p.type) {
        case ParamType::Untyped:
        case ParamType::Text:
            return p.value;
        case ParamType::Int:
            // QString::toLongLong gives 0 for text that is not a number.
            return p.value.toLongLong();
        case ParamType::Decimal:
            // SQLite has no exact decimals; elsewhere the text is converted by the database.
            return kind == DriverKind::Sqlite ? QVariant(p.value.toDouble()) : QVariant(p.value);
        case ParamType::Date:
            return kind == DriverKind::Sqlite ? QVariant(p.value)
                                              : QVariant(QDate::fromString(p.value, Qt::ISODate));
        case ParamType::Timestamp:
            // SQLite keeps timestamps as text: the form they are usually stored in.
            if (kind == DriverKind::Sqlite) return timestamp;
            return QDateTime(QDate::fromString(timestamp.section(u' ', 0, 0), Qt::ISODate),
                             QTime::fromString(timestamp.section(u' ', 1), Qt::ISODateWithMs));
    }
    // Reached only with a value outside the enumeration.
    return p.value;
}

[[noreturn]] void NoValue(const QString& name) {
    Fail(u"The statement uses the parameter :%1, but no value was given for it."_qs.arg(name));
}

// A parameter marker of SQLite's own in the parsed text ("?", "?3", "@x", "$x", "#x"), which no
// --param gives a value to; empty when there is none.
QString ForeignSqliteMarker(QStringView text, bool after_name_char) {
    // "?" counts wherever it appears, and the name characters after it join the marker, so the
    // result is "?" or "?3". '@', '$' and '#' count only when they are not preceded by a name
    // character and are followed by a name start. after_name_char supplies the character before a
    // piece that starts mid-word.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool prefix = c == u'@' || c == u'$' || c == u'#';
        const bool free = i > 0 ? !IsNameChar(text[i - 1]) : !after_name_char;
        if (c == u'?' || (prefix && free && i + 1 < text.size() && IsNameStart(text[i + 1]))) {
            qsizetype end = i + 1;
            while (end < text.size() && IsNameChar(text[end])) ++end;
            return text.mid(i, end - i).toString();
        }
    }
    return {};
}

// sql (as kind reads it) with each placeholder replaced by what replace gives for its
// parameter; every other character kept.
template <class Replace>
QString ReplacePlaceholders(const QString& sql, DriverKind kind,
                            const std::vector<StatementParam>& params, Replace replace) {
    // QHash::insert replaces earlier entries, so with duplicate names the last parameter given
    // wins.
    const QHash<QString, const StatementParam*> by_name = ParamsByName(params);
    QString out;
    out.reserve(sql.size());
    qsizetype copied = 0;
    for (const Piece& piece : Scan(sql, kind)) {
        // Only plain SQL is searched for markers, so a "?" inside a literal or comment is allowed.
        if (kind == DriverKind::Sqlite && piece.kind == Piece::Sql) {
            // Numbered placeholders would share their numbers with SQLite's own markers.
            const QString marker =
                ForeignSqliteMarker(QStringView(sql).mid(piece.begin, piece.end - piece.begin),
                                    piece.begin > 0 && IsNameChar(sql[piece.begin - 1]));
            if (!marker.isEmpty())
                Fail(
                    u"The statement has the parameter marker \"%1\", which no --param can give "
                    "a value to: name its parameters :name."_qs.arg(marker));
        }
        if (piece.kind != Piece::Placeholder) continue;
        const QString name = sql.mid(piece.begin + 1, piece.end - piece.begin - 1);
        const StatementParam* param = by_name.value(name);
        if (!param) NoValue(name);
        // The text between placeholders, comments and literals included, is copied unchanged.
        out += QStringView(sql).mid(copied, piece.begin - copied);
        out += replace(*param);
        copied = piece.end;
    }
    out += QStringView(sql).mid(copied);
    return out;
}

}  // namespace

// The hash holds pointers into params, so the vector must not change or die while the hash is
// used.
QHash<QString, const StatementParam*> ParamsByName(const std::vector<StatementParam>& params) {
    QHash<QString, const StatementParam*> by_name;
    by_name.reserve(static_cast<qsizetype>(params.size()));
    for (const StatementParam& p : params) by_name.insert(p.name, &p);
    return by_name;
}

QVariant ParamBindValue(const StatementParam& param, DriverKind kind) {
    return ValueFor(param, kind);
}

// For PostgreSQL, numbers follow each name's first use: ":a, :b, :a" becomes "$1, $2, $1" with
// params [a, b]. Every other kind gets "?, ?, ?" with params [a, b, a]. numbered[...] inserts 0
// for a new name.
NativeStatement NumberedStatement(const QString& sql, DriverKind kind,
                                  const std::vector<StatementParam>& params) {
    QHash<QString, int> numbered;
    NativeStatement out;
    out.sql = ReplacePlaceholders(sql, kind, params, [&](const StatementParam& param) {
        if (kind != DriverKind::Postgres) {
            out.params.push_back(&param);
            return u"?"_qs;
        }
        int& number = numbered[param.name];
        if (number == 0) {
            out.params.push_back(&param);
            number = static_cast<int>(out.params.size());
        }
        return u'$' + QString::number(number);
    });
    return out;
}

// Always read as PostgreSQL. Each placeholder becomes a NULL cast to its declared type, and an
// Untyped one becomes a bare NULL, so the result has no parameters left.
QString NullFilledStatement(const QString& sql, const std::vector<StatementParam>& params) {
    return ReplacePlaceholders(sql, DriverKind::Postgres, params, [](const StatementParam& param) {
        switch (param.type) {
            case ParamType::Untyped:
                break;
            case ParamType::Int:
                return u"CAST(NULL AS bigint)"_qs;
            case ParamType::Decimal:
                return u"CAST(NULL AS numeric)"_qs;
            case ParamType::Date:
                return u"CAST(NULL AS date)"_qs;
            case ParamType::Timestamp:
                return u"CAST(NULL AS timestamp)"_qs;
            case ParamType::Text:
                return u"CAST(NULL AS text)"_qs;
        }
        return u"NULL"_qs;
    });
}

// -1 means no count is checked. For SQLite, a temporary in-memory database is opened only to ask
// sqlite3_limit, whose -1 reads the limit without changing it. sqlite3_close accepts null if the
// open failed.
qsizetype MaxParams(DriverKind kind) {
    switch (kind) {
        case DriverKind::Postgres:
            // The protocol counts a statement's parameters in 16 bits.
            return 65535;
        case DriverKind::Sqlite: {
#ifdef QS_HAVE_SQLITE3
            // The limit this build of the library was made with.
            sqlite3* db = nullptr;
            int limit = -1;
            if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
                limit = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
            sqlite3_close(db);
            if (limit > 0) return limit;
#endif
            return 32766;
        }
        default:
            return -1;
    }
}

// PostgreSQL counts distinct names and the others count every occurrence, so ":a :a :b" counts 2
// and 3. Kinds with no limit return at once, and what names the statement in the message.
void CheckParamCount(const QString& sql, DriverKind kind, const QString& what) {
    const qsizetype max = MaxParams(kind);
    if (max < 0) return;
    // PostgreSQL numbers each name once; SQLite takes one "?" per occurrence.
    qsizetype count = 0;
    if (kind == DriverKind::Postgres) {
        count = PlaceholderNames(sql, kind).size();
    } else {
        for (const Piece& p : Scan(sql, kind)) count += p.kind == Piece::Placeholder;
    }
    if (count > max)
        Fail(u"%1 uses %2 parameters; the database takes at most %3 in one statement."_qs.arg(what)
                 .arg(count)
                 .arg(max));
}

QStringList PlaceholderNames(const QString& sql, DriverKind kind) {
    QStringList names;
    // The set holds views into sql, which outlives the loop. The names come out unique, in the
    // order of their first use.
    QSet<QStringView> seen;
    for (const Piece& p : Scan(sql, kind)) {
        if (p.kind != Piece::Placeholder) continue;
        const QStringView name = QStringView(sql).mid(p.begin + 1, p.end - p.begin - 1);
        if (seen.contains(name)) continue;
        seen.insert(name);
        names.append(name.toString());
    }
    return names;
}

BoundStatement BindStatement(const QString& sql, DriverKind kind,
                             const std::vector<StatementParam>& params) {
    // Unlike ReplacePlaceholders, Scan's pieces are used directly here.
    const std::vector<Piece> pieces = Scan(sql, kind);
    bool any = false;
    for (const Piece& p : pieces) any |= p.kind == Piece::Placeholder;
    // With no placeholder the text is returned as given, comments included, with no values.
    if (!any) return {sql, {}};

    const QHash<QString, const StatementParam*> by_name = ParamsByName(params);
    BoundStatement bound;
    QHash<QString, int> numbered;  // PostgreSQL: one $n per name
    for (const Piece& piece : pieces) {
        const QString text = sql.mid(piece.begin, piece.end - piece.begin);
        if (piece.kind == Piece::Sql || piece.kind == Piece::Quoted) {
            bound.sql += text;
            continue;
        }
        if (piece.kind == Piece::Comment) {
            bound.sql += u' ';
            continue;
        }
        const QString name = text.mid(1);
        const StatementParam* param = by_name.value(name);
        if (!param) NoValue(name);
        int number = 0;
        // For PostgreSQL a value is appended only at a name's first use, so the values stay in $n
        // order. Every other kind appends one value per occurrence and leaves number at 0, which
        // PlaceholderText does not use for them.
        if (kind == DriverKind::Postgres) {
            number = numbered.value(name);
            if (number == 0) {
                number = static_cast<int>(numbered.size()) + 1;
                numbered.insert(name, number);
                bound.values.append(ValueFor(*param, kind));
            }
        } else {
            bound.values.append(ValueFor(*param, kind));
        }
        bound.sql += PlaceholderText(*param, kind, number);
    }
    // The check runs on the finished text, and the message quotes up to 12 characters from the
    // colon.
    const qsizetype stray = QtWouldBind(bound.sql);
    if (stray >= 0)
        Fail(
            u"The statement has \"%1\" inside a quoted name or string that the driver would take "
            "for a parameter; write it another way (for example with CHR(58) for the colon)."_qs
                .arg(bound.sql.mid(stray, 12)));
    return bound;
}

}  // namespace qs
