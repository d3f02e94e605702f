// SPDX-License-Identifier: Apache-2.0
#include "db/script_split.h"

#include <QRegularExpression>

namespace qs {

namespace {

// Word characters are letters, digits, '_' and '$'. Run uses them to find where a word starts, and
// the quote checks use them to tell a lone prefix (E, q, $) from the end of a longer identifier.
bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// A single pass over the text with one cursor, i_. start_ and the per-statement fields are reset
// by EndStatement after each cut, while terminator_ carries over from one statement to the next.
// Run moves out_ away, so each instance serves one call.
class Splitter {
  public:
    Splitter(QStringView text, DriverKind kind) : s_(text), n_(text.size()), kind_(kind) {}

    // The order of the checks matters. White space and comments are tested first, so they never
    // set start_. The terminator is tested before Content, so a lone terminator opens no
    // statement. Content runs before SkipQuoted, so a statement made only of a literal still
    // counts. The final EndStatement(n_) keeps a last statement that has no terminator.
    SplitScript Run() {
        while (i_ < n_) {
            const QChar c = s_[i_];
            if (c.isSpace()) {
                ++i_;
                continue;
            }
            if (SkipComment()) continue;
            if (AtTerminator()) {
                // The end is taken before the cursor moves, so the statement text leaves the
                // terminator out.
                const qsizetype end = i_;
                i_ += terminator_.size();
                EndStatement(end);
                continue;
            }
            Content();
            if (SkipQuoted()) continue;
            // Word is called only at the first character of a word, and it consumes the whole
            // word, so last_word_ always holds a complete word.
            if (IsWordChar(c) && (i_ == 0 || !IsWordChar(s_[i_ - 1]))) {
                Word();
                continue;
            }
            // Only PostgreSQL counts parentheses, so a ';' inside them does not cut. The count
            // never drops below zero, so a stray ')' cannot hide a later ';'.
            if (kind_ == DriverKind::Postgres) {
                if (c == u'(') ++parens_;
                if (c == u')' && parens_ > 0) --parens_;
            }
            last_word_ = {};
            ++i_;
        }
        EndStatement(n_);
        return std::move(out_);
    }

  private:
    // Bounds-checked look-ahead: past the end it is false rather than an out-of-range read.
    bool At(qsizetype at, char16_t c) const { return at < n_ && s_[at] == c; }
    // True when the character before at is a word character. For example, the E in "NAME'" is part
    // of a name and is not a string prefix.
    bool AfterWord(qsizetype at) const { return at > 0 && IsWordChar(s_[at - 1]); }

    void Content() {
        if (start_ < 0) start_ = i_;
    }

    // Firebird compares the whole current terminator, which SET TERM can make longer than one
    // character, and ignores parentheses and triggers. Every other kind cuts only at ';'.
    bool AtTerminator() const {
        if (kind_ == DriverKind::Firebird) return s_.sliced(i_).startsWith(terminator_);
        if (s_[i_] != u';') return false;
        if (kind_ == DriverKind::Postgres && parens_ > 0) return false;
        // The SQLite shell sends a trigger whole: its body's statements end in ';' too, and only
        // "END;" ends the CREATE TRIGGER.
        if (kind_ == DriverKind::Sqlite && in_trigger_ &&
            last_word_.compare(u"END", Qt::CaseInsensitive) != 0)
            return false;
        return true;
    }

    // Comments are no content: a statement of only comments is not sent.
    bool SkipComment() {
        // A line comment ends after its newline, or at the end of the text when there is none.
        if (s_[i_] == u'-' && At(i_ + 1, u'-')) {
            const qsizetype eol = s_.indexOf(u'\n', i_);
            i_ = eol < 0 ? n_ : eol + 1;
            return true;
        }
        if (s_[i_] == u'/' && At(i_ + 1, u'*')) {
            // PostgreSQL's comments nest; the others end at the first "*/".
            const bool nests = kind_ == DriverKind::Postgres;
            int depth = 0;
            while (i_ < n_) {
                if (s_[i_] == u'/' && At(i_ + 1, u'*') && (depth == 0 || nests)) {
                    ++depth;
                    i_ += 2;
                } else if (s_[i_] == u'*' && At(i_ + 1, u'/')) {
                    i_ += 2;
                    if (--depth == 0) break;
                } else {
                    ++i_;
                }
            }
            return true;
        }
        return false;
    }

    // Moves past a quoted span that starts here, if one does.
    bool SkipQuoted() {
        const QChar c = s_[i_];
        // This is cleared for every character that reaches here. Word sets it again, so only a
        // word followed by nothing but white space or comments can make a following ';' end a
        // trigger.
        last_word_ = {};
        if (c == u'\'') {
            // Backslash escapes apply only after a standalone E. In "E'a\'b'" the escaped quote
            // stays inside the literal, while "NAME'" opens a plain string.
            const bool escapes = kind_ == DriverKind::Postgres && i_ > 0 &&
                                 (s_[i_ - 1] == u'E' || s_[i_ - 1] == u'e') && !AfterWord(i_ - 1);
            i_ = Closing(i_ + 1, u'\'', true, escapes);
            return true;
        }
        if (c == u'"') {
            i_ = Closing(i_ + 1, u'"', true, false);
            return true;
        }
        if (c == u'`' && kind_ == DriverKind::Sqlite) {
            i_ = Closing(i_ + 1, u'`', true, false);
            return true;
        }
        if (c == u'[' && (kind_ == DriverKind::Sqlite || kind_ == DriverKind::Odbc)) {
            // In ODBC a doubled "]]" stays inside the name. In SQLite the first ']' closes it.
            i_ = Closing(i_ + 1, u']', kind_ == DriverKind::Odbc, false);
            return true;
        }
        // A '$' that follows a word character is part of an identifier such as a$b, so it starts
        // no dollar quote.
        if (c == u'$' && kind_ == DriverKind::Postgres && !AfterWord(i_)) return SkipDollarQuote();
        // The caller guarantees that a delimiter character exists at i_ + 2 before
        // SkipFirebirdQString reads it.
        if ((c == u'q' || c == u'Q') && kind_ == DriverKind::Firebird && At(i_ + 1, u'\'') &&
            i_ + 2 < n_ && !AfterWord(i_))
            return SkipFirebirdQString();
        return false;
    }

    // The index after the closing quote (a doubled one is part of the text), or the end.
    qsizetype Closing(qsizetype from, QChar quote, bool doubled, bool backslash) const {
        // A backslash skips the character after it, and a doubled quote is skipped as text. For
        // example, in 'it''s' the pair '' is passed over and the last quote returns the index
        // after it. An unclosed span returns n_, so the rest of the text becomes one statement.
        for (qsizetype j = from; j < n_; ++j) {
            if (backslash && s_[j] == u'\\') {
                ++j;
                continue;
            }
            if (s_[j] != quote) continue;
            if (doubled && At(j + 1, quote.unicode())) {
                ++j;
                continue;
            }
            return j + 1;
        }
        return n_;
    }

    // $tag$ ... $tag$ (the tag may be empty); "$1" is a parameter, not a quote.
    bool SkipDollarQuote() {
        qsizetype j = i_ + 1;
        // "$1" returns false with i_ unchanged, so Run then treats the '$' as the start of a word.
        // The same happens when no closing '$' follows the name, as in "$abc ".
        if (j < n_ && s_[j].isDigit()) return false;
        while (j < n_ && (s_[j].isLetterOrNumber() || s_[j] == u'_')) ++j;
        if (!At(j, u'$')) return false;
        // The tag includes both dollar signs, so "$$" works as an empty tag, and "$fn$ a; $$ b
        // $fn$" ends only at the second "$fn$".
        const QStringView tag = s_.sliced(i_, j + 1 - i_);
        const qsizetype close = s_.indexOf(tag, j + 1);
        i_ = close < 0 ? n_ : close + tag.size();
        return true;
    }

    // q'<text>' with a delimiter of choice; brackets close with their partner.
    bool SkipFirebirdQString() {
        // Opening brackets close with their partner, and any other delimiter closes itself. The
        // text ends at that character followed by a quote, and with no such pair it runs to the
        // end.
        QChar close = s_[i_ + 2];
        switch (close.unicode()) {
            case u'(':
                close = u')';
                break;
            case u'[':
                close = u']';
                break;
            case u'{':
                close = u'}';
                break;
            case u'<':
                close = u'>';
                break;
            default:
                break;
        }
        for (qsizetype j = i_ + 3; j < n_; ++j) {
            if (s_[j] == close && At(j + 1, u'\'')) {
                i_ = j + 2;
                return true;
            }
        }
        i_ = n_;
        return true;
    }

    void Word() {
        qsizetype j = i_;
        while (j < n_ && IsWordChar(s_[j])) ++j;
        last_word_ = s_.sliced(i_, j - i_);
        // Only SQLite's first three words are examined. "CREATE TEMP TRIGGER" keeps create_
        // through TEMP and sets in_trigger_ at TRIGGER, while "CREATE TABLE" clears create_ at
        // TABLE. last_word_ is a view into the script, valid while the script is.
        if (kind_ == DriverKind::Sqlite && words_ < 3) {
            // CREATE [TEMP|TEMPORARY] TRIGGER
            const auto is = [this](const char16_t* w) {
                return last_word_.compare(QStringView(w), Qt::CaseInsensitive) == 0;
            };
            if (words_ == 0)
                create_ = is(u"CREATE");
            else if (create_ && is(u"TRIGGER"))
                in_trigger_ = true;
            else if (!(words_ == 1 && (is(u"TEMP") || is(u"TEMPORARY"))))
                create_ = false;
            ++words_;
        }
        i_ = j;
    }

    void EndStatement(qsizetype end) {
        if (start_ >= 0) {
            // The text is trimmed, so the leading and trailing white space around a terminator
            // never reaches the statement.
            const QString text = s_.sliced(start_, end - start_).trimmed().toString();
            // The expression is built once and shared by all calls. It must match the whole
            // statement: "SET TERM ^ ;" is cut at ';' as "SET TERM ^" and makes "^" the
            // terminator, and "SET TERM ; ^" later turns it back.
            static const QRegularExpression set_term(uR"(^SET\s+TERM\s+(\S+)$)"_qs,
                                                     QRegularExpression::CaseInsensitiveOption);
            QRegularExpressionMatch m;
            if (kind_ == DriverKind::Firebird && (m = set_term.match(text)).hasMatch()) {
                terminator_ = m.captured(1);
                out_.client_commands = true;
            } else {
                out_.statements.push_back(text);
            }
        }
        // These fields are reset even when nothing was emitted, so a statement of only comments
        // leaves no trigger or parenthesis state behind.
        start_ = -1;
        parens_ = 0;
        words_ = 0;
        create_ = in_trigger_ = false;
        last_word_ = {};
    }

    QStringView s_;
    qsizetype n_;
    DriverKind kind_;
    qsizetype i_ = 0;
    qsizetype start_ = -1;  // the statement's first character that is no comment or space
    QString terminator_ = u";"_qs;
    int parens_ = 0;
    int words_ = 0;
    bool create_ = false;
    bool in_trigger_ = false;
    QStringView last_word_;
    SplitScript out_;
};

}  // namespace

// A fresh Splitter for each call, so no state passes between scripts.
SplitScript SplitStatements(QStringView script, DriverKind kind) {
    return Splitter(script, kind).Run();
}

}  // namespace qs
