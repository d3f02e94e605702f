// SPDX-License-Identifier: Apache-2.0
// A light SQL highlighter for the statement pane: keywords, quoted strings, comments and numbers.
// It knows no dialect; quoted identifiers ("name") are left plain.
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace qs {

class SqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    explicit SqlHighlighter(QTextDocument* document);

    const QTextCharFormat& KeywordFormat() const { return keyword_; }
    const QTextCharFormat& StringFormat() const { return string_; }
    const QTextCharFormat& CommentFormat() const { return comment_; }
    const QTextCharFormat& NumberFormat() const { return number_; }

  protected:
    void highlightBlock(const QString& text) override;

  private:
    QTextCharFormat keyword_, string_, comment_, number_;
};

}  // namespace qs
