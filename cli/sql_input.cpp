#include "cli/sql_input.h"

#include <QFile>
#include <cstdio>

#include "export/types.h"

namespace qs::cli {

QString ReadStatement(const Statement& options) {
    if (options.sql_file.isEmpty()) return options.sql;
    const bool from_stdin = options.sql_file == u"-";
    QFile file(from_stdin ? QString() : options.sql_file);
    const auto fail = [&] {
        throw Error(
            u"Cannot read the statement from %1: %2"_qs
                .arg(from_stdin ? u"standard input"_qs : options.sql_file, file.errorString())
                .toStdString());
    };
    if (!(from_stdin ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly)))
        fail();
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) fail();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

}  // namespace qs::cli
