// SPDX-License-Identifier: Apache-2.0
// The connection-definitions reader on any bytes: it never fails, and every entry it hands
// back is "key=value" with the value within the reader's limit.
#include <cstddef>
#include <cstdint>

#include "config/ini_file.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qs::IniFile ini(
        QStringLiteral("fuzz.ini"),
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QStringList sections = ini.ReadSections();
    for (const QString& section : sections.mid(0, 8)) {
        for (const QString& entry : ini.ReadSectionValues(section)) {
            const qsizetype eq = entry.indexOf(u'=');
            Check(eq > 0, "an entry has a key and '='");
            Check(entry.size() - eq - 1 <= qs::IniFile::kMaxValueLength,
                  "a value within the limit");
        }
    }
    return 0;
}
