// SPDX-License-Identifier: Apache-2.0
// Reads connection-definitions files of growing size the way the window does: all section
// names at start, one section's entries at each Connect.
//
//   bench_ini [--dir PATH] [--runs N]
//
// Writes its files into the folder (a temporary one by default). Prints one line per file:
//   file=NAME bytes=B sections=S read_sections_seconds=F read_section_values_seconds=G
// where each time is the best of N runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>

#include "config/ini_file.h"

namespace {

// A definitions file: sections named "conn<i>" with keys_per_section keys each.
QByteArray Definitions(int sections, int keys_per_section) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(sections) * (16 + keys_per_section * 24));
    for (int s = 0; s < sections; ++s) {
        out += "[conn" + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < keys_per_section; ++k)
            out += "Key" + QByteArray::number(k) + " = value " + QByteArray::number(s) + "\r\n";
    }
    return out;
}

double Best(int runs, const std::function<void()>& f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString dir_path;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--dir") == 0) dir_path = QString::fromLocal8Bit(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    QTemporaryDir temp;
    if (dir_path.isEmpty()) dir_path = temp.path();

    struct Case {
        const char* name;
        int sections;
        int keys;
    };
    const Case cases[] = {
        {"sections-10000", 10000, 5},
        {"sections-30000", 30000, 5},
        {"sections-100000", 100000, 5},
        {"keys-30000-in-one-section", 1, 30000},
    };
    for (const Case& c : cases) {
        const QString path = dir_path + u'/' + QString::fromLatin1(c.name) + u".ini"_qs;
        const QByteArray content = Definitions(c.sections, c.keys);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content) != content.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        file.close();
        const qs::IniFile ini(path);
        qsizetype listed = 0;
        const double sections_seconds = Best(runs, [&] { listed = ini.ReadSections().size(); });
        // The last section: a reader that searches section by section pays the most for it.
        const QString last = u"conn"_qs + QString::number(c.sections - 1);
        qsizetype entries = 0;
        const double values_seconds =
            Best(runs, [&] { entries = ini.ReadSectionValues(last).size(); });
        if (listed != c.sections || entries != c.keys) {
            std::fprintf(stderr, "%s: read %lld sections, %lld entries\n", c.name,
                         static_cast<long long>(listed), static_cast<long long>(entries));
            return 1;
        }
        std::printf(
            "file=%s bytes=%lld sections=%d read_sections_seconds=%.4f "
            "read_section_values_seconds=%.4f\n",
            c.name, static_cast<long long>(content.size()), c.sections, sections_seconds,
            values_seconds);
        std::fflush(stdout);
    }
    return 0;
}
