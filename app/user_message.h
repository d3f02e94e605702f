// SPDX-License-Identifier: Apache-2.0
// What an error box shows of a failure's text: a first part in the database's own words, without
// the driver's prefixes, codes and layout, and a details part that keeps them (the database's
// whole message, the SQLSTATE, the driver's text) for whoever needs to look further.
#pragma once

#include <QString>

namespace qs {

struct UserMessage {
    QString text;
    QString details;  // empty when the text says everything
};

// Continuation lines (libpq indents them with a tab) are joined to the line they continue;
// "ERROR:"/"FATAL:" severities, "(57P01)" codes and lines of Qt's drivers ("QPSQL: Unable to get
// result") go to the details; each remaining line is a sentence of its own.
UserMessage FormatUserMessage(const QString& raw);

// text as a sentence: a full stop is added unless it already ends in punctuation.
QString AsSentence(const QString& text);

}  // namespace qs
