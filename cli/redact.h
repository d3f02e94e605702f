// Keeps a definition's secrets out of what the exporter prints: a driver or server message that
// quotes a password gets it masked.
#pragma once

#include <QString>
#include <QStringList>

namespace qs::cli {

// message with every value of definition's secret entries (keys that name a password) replaced
// by asterisks.
QString WithoutSecrets(QString message, const QStringList& definition);

}  // namespace qs::cli
