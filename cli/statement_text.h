// SPDX-License-Identifier: Apache-2.0
// Checks on text that reaches the database as it is: a statement read from a file or standard
// input, an argument typed on the command line. A NUL would end the statement early in the client
// library (the rest silently dropped), and bytes that are not UTF-8 would be run as other
// characters, so either is refused before anything connects.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace qs::cli {

// The offset of the first byte that does not belong to well-formed UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF included); -1 when all of it does.
qsizetype FirstNonUtf8Byte(QByteArrayView bytes);

// What is wrong with a statement's bytes, as the end of a sentence that names where they came
// from; empty when nothing is.
QString StatementBytesProblem(QByteArrayView bytes);

}  // namespace qs::cli
