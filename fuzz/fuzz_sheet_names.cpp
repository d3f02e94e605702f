// SPDX-License-Identifier: Apache-2.0
// The sheet-name rules on any bytes. One line per --sheet (an empty line: a statement without
// one). The checks never fail on any input; a name they accept is one the workbook can hold,
// and so are its continuation names; the UTF-8 check agrees with a decode and re-encode.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/sheet_names.h"
#include "cli/statement_text.h"
#include "fuzz/check.h"
#include "xlsx/sheet_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const bool utf8 = qs::cli::FirstNonUtf8Byte(bytes) < 0;
    if (utf8) Check(QString::fromUtf8(bytes).toUtf8() == bytes, "UTF-8 that was accepted decodes");

    std::vector<QString> names;
    for (const QByteArray& line : bytes.split('\n')) {
        const std::string raw = line.toStdString();
        if (qs::SheetNameProblem(raw).empty()) {
            Check(qs::cli::FirstNonUtf8Byte(line) < 0, "an accepted name is UTF-8");
            Check(raw.find("\xEF\xBF\xBE") == std::string::npos &&
                      raw.find("\xEF\xBF\xBF") == std::string::npos,
                  "an accepted name holds no U+FFFE or U+FFFF");
            for (int n : {2, 10, 100000})
                Check(qs::SheetNameProblem(qs::ContinuationSheetName(raw, n)).empty(),
                      "the continuation names of an accepted name are accepted");
        }
        names.push_back(QString::fromUtf8(line));
        if (names.size() == 16) break;
    }
    const QString problem = qs::cli::SheetNamesProblem(names);
    // Accepted names, pairwise: never the same sheet, and never the same continuation sheet.
    if (problem.isEmpty()) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].isEmpty()) continue;
            for (std::size_t j = i + 1; j < names.size(); ++j) {
                if (names[j].isEmpty()) continue;
                Check(names[i].compare(names[j], Qt::CaseInsensitive) != 0, "names differ");
                for (int n : {2, 10})
                    Check(
                        QString::fromStdString(qs::ContinuationSheetName(names[i].toStdString(), n))
                                .compare(QString::fromStdString(
                                             qs::ContinuationSheetName(names[j].toStdString(), n)),
                                         Qt::CaseInsensitive) != 0,
                        "continuation names differ");
            }
        }
    }
    return 0;
}
