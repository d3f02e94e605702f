#include "cli/sheet_names.h"

#include <QRegularExpression>

#include "xlsx/sheet_names.h"

namespace qs::cli {

namespace {

// Whether other is one of the continuation names of base ("base (2)" and on).
bool IsContinuationOf(const QString& other, const QString& base) {
    static const QRegularExpression numbered(u"^(.*) \\(([0-9]+)\\)$"_qs);
    const QRegularExpressionMatch m = numbered.match(other);
    if (!m.hasMatch()) return false;
    bool ok = false;
    const int n = m.captured(2).toInt(&ok);
    if (!ok || n < 2) return false;
    const QString continuation =
        QString::fromStdString(ContinuationSheetName(base.toStdString(), n));
    return continuation.compare(other, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString SheetNamesProblem(const std::vector<QString>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        if (name.isEmpty()) continue;
        const std::string problem = SheetNameProblem(name.toStdString());
        if (!problem.empty())
            return u"--sheet \"%1\": %2"_qs.arg(name, QString::fromStdString(problem));
        for (std::size_t j = 0; j < names.size(); ++j) {
            const QString& other = names[j];
            if (j == i || other.isEmpty()) continue;
            if (j > i && name.compare(other, Qt::CaseInsensitive) == 0)
                return u"--sheet \"%1\" and --sheet \"%2\" name the same sheet (a sheet name "
                       "ignores case)"_qs.arg(name, other);
            if (IsContinuationOf(other, name))
                return u"--sheet \"%1\" is the name the sheets after \"%2\" take when its result "
                       "does not fit one sheet"_qs.arg(other, name);
        }
    }
    return {};
}

}  // namespace qs::cli
