// SPDX-License-Identifier: Apache-2.0
#include "widgets/sql_highlighter.h"

#include <QSet>

namespace qs {

namespace {

// Block states: what a line leaves open for the next one.
enum State { kPlain = 0, kInComment = 1, kInString = 2 };

// Built once, on the first call; callers look words up in upper case, so select, Select and SELECT
// all match.
const QSet<QString>& Keywords() {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* w :
             {"SELECT",    "FROM",    "WHERE", "AND",    "OR",      "NOT",    "NULL",   "IS",
              "IN",        "AS",      "ON",    "JOIN",   "LEFT",    "RIGHT",  "INNER",  "OUTER",
              "FULL",      "CROSS",   "GROUP", "BY",     "ORDER",   "HAVING", "UNION",  "ALL",
              "DISTINCT",  "INSERT",  "INTO",  "VALUES", "UPDATE",  "SET",    "DELETE", "CREATE",
              "ALTER",     "DROP",    "TABLE", "VIEW",   "INDEX",   "WITH",   "CASE",   "WHEN",
              "THEN",      "ELSE",    "END",   "LIKE",   "BETWEEN", "EXISTS", "ASC",    "DESC",
              "LIMIT",     "OFFSET",  "FIRST", "SKIP",   "ROWS",    "FETCH",  "TOP",    "CAST",
              "TRUE",      "FALSE",   "COUNT", "SUM",    "MIN",     "MAX",    "AVG",    "COALESCE",
              "RETURNING", "PRIMARY", "KEY",   "DEFAULT"})
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

// With '_' and '$' counted as word characters, names such as order_id or x$from stay one word and
// are not split into keyword pieces.
bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

}  // namespace

SqlHighlighter::SqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    keyword_.setForeground(QColor(0x00, 0x00, 0xA0));
    keyword_.setFontWeight(QFont::Bold);
    string_.setForeground(QColor(0xA0, 0x30, 0x00));
    comment_.setForeground(QColor(0x60, 0x80, 0x60));
    comment_.setFontItalic(true);
    number_.setForeground(QColor(0x80, 0x00, 0x80));
}

void SqlHighlighter::highlightBlock(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    int state = previousBlockState() < 0 ? kPlain : previousBlockState();
    // A comment or string left open by the previous line goes on here.
    if (state == kInComment) {
        const qsizetype end = text.indexOf(u"*/");
        const qsizetype stop = end < 0 ? n : end + 2;
        setFormat(0, static_cast<int>(stop), comment_);
        i = stop;
        state = end < 0 ? kInComment : kPlain;
    } else if (state == kInString) {
        // Finds the quote that closes the string. A doubled '' is an escaped quote and is skipped:
        // in it''s' x the string ends at the quote after s.
        qsizetype j = 0;
        for (;; ++j) {
            if (j >= n) break;
            if (text[j] == u'\'') {
                if (j + 1 < n && text[j + 1] == u'\'') {
                    ++j;
                    continue;
                }
                break;
            }
        }
        // min() keeps the format inside the line when no quote closes the string.
        setFormat(0, static_cast<int>(std::min(j + 1, n)), string_);
        i = j + 1;
        state = j >= n ? kInString : kPlain;
    }
    // Runs only while nothing is open, because whatever is left open has already been formatted to
    // the end of the line.
    while (i < n && state == kPlain) {
        const QChar c = text[i];
        // A "--" comment takes the rest of the line and never carries over.
        if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            setFormat(static_cast<int>(i), static_cast<int>(n - i), comment_);
            break;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(u"*/", i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            setFormat(static_cast<int>(i), static_cast<int>(stop - i), comment_);
            if (end < 0) state = kInComment;
            i = stop;
            continue;
        }
        if (c == u'\'') {
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (text[j] != u'\'') continue;
                if (j + 1 < n && text[j + 1] == u'\'') {
                    ++j;
                    continue;
                }
                break;
            }
            setFormat(static_cast<int>(i), static_cast<int>(std::min(j + 1, n) - i), string_);
            if (j >= n) state = kInString;
            i = j + 1;
            continue;
        }
        if (c == u'"') {
            // A quoted name: skipped whole, so that a keyword inside it stays plain.
            const qsizetype end = text.indexOf(u'"', i + 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (IsWordChar(c)) {
            qsizetype j = i;
            while (j < n && (IsWordChar(text[j]) || (text[i].isDigit() && text[j] == u'.'))) ++j;
            const QString word = text.mid(i, j - i);
            if (c.isDigit())
                setFormat(static_cast<int>(i), static_cast<int>(j - i), number_);
            else if (Keywords().contains(word.toUpper()))
                setFormat(static_cast<int>(i), static_cast<int>(j - i), keyword_);
            i = j;
            continue;
        }
        // Operators, spaces and other characters stay plain.
        ++i;
    }
    // Storing the state lets the highlighter redo the next line whenever what is left open
    // changes.
    setCurrentBlockState(state);
}

}  // namespace qs
