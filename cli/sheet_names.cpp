// SPDX-License-Identifier: Apache-2.0
#include "cli/sheet_names.h"

#include <QRegularExpression>

#include "xlsx/sheet_names.h"

namespace qs::cli {

namespace {

QString Continuation(const QString& base, int sheet) {
    return QString::fromStdString(ContinuationSheetName(base.toStdString(), sheet));
}

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Whether other is one of the continuation names of base ("base (2)" and on).
bool IsContinuationOf(const QString& other, const QString& base) {
    static const QRegularExpression numbered(u"^(.*) \\(([0-9]+)\\)$"_qs);
    const QRegularExpressionMatch m = numbered.match(other);
    if (!m.hasMatch()) return false;
    bool ok = false;
    const int n = m.captured(2).toInt(&ok);
    if (!ok || n < 2) return false;
    return Same(Continuation(base, n), other);
}

// A continuation name ends in " (N)", so two bases can only meet on the same N; and how much of
// a base is kept depends only on how many digits N has. One N of each length covers them all.
int SharedContinuation(const QString& a, const QString& b) {
    for (const int n : {2, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000})
        if (Same(Continuation(a, n), Continuation(b, n))) return n;
    return 0;
}

// N when name is "SheetN" (any case, N without leading zeros), else 0.
qsizetype DefaultSheetNumber(const QString& name) {
    static const QRegularExpression numbered(u"^sheet([1-9][0-9]{0,17})$"_qs,
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = numbered.match(name);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

}  // namespace

QString SheetNamesProblem(const std::vector<QString>& names) {
    // The first unnamed statement's sheets start at its place and may run on to any number.
    qsizetype first_unnamed = 0;
    for (std::size_t i = 0; i < names.size() && first_unnamed == 0; ++i)
        if (names[i].isEmpty()) first_unnamed = static_cast<qsizetype>(i) + 1;

    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        if (name.isEmpty()) continue;
        const std::string problem = SheetNameProblem(name.toStdString());
        if (!problem.empty())
            return u"--sheet \"%1\": %2"_qs.arg(name, QString::fromStdString(problem));
        const qsizetype number = DefaultSheetNumber(name);
        if (first_unnamed > 0 && number >= first_unnamed)
            return u"--sheet \"%1\" is a name the sheets of statement %2 may take: a statement "
                   "without --sheet fills Sheet1, Sheet2, ... by place; name that statement "
                   "or choose another name"_qs.arg(name)
                       .arg(first_unnamed);
        for (std::size_t j = 0; j < names.size(); ++j) {
            const QString& other = names[j];
            if (j == i || other.isEmpty()) continue;
            if (j > i && Same(name, other))
                return u"--sheet \"%1\" and --sheet \"%2\" name the same sheet (a sheet name "
                       "ignores case)"_qs.arg(name, other);
            if (IsContinuationOf(other, name))
                return u"--sheet \"%1\" is the name the sheets after \"%2\" take when its result "
                       "does not fit one sheet"_qs.arg(other, name);
            if (j > i && !Same(name, other)) {
                if (const int n = SharedContinuation(name, other))
                    return u"--sheet \"%1\" and --sheet \"%2\" are cut to the same name, \"%3\", "
                           "for the sheets that follow them when their results do not fit one "
                           "sheet; make them differ within their first %4 characters"_qs
                               .arg(name, other, Continuation(name, n))
                               .arg(Continuation(name, n).size() - (QString::number(n).size() + 3));
            }
        }
    }
    return {};
}

}  // namespace qs::cli
