// SPDX-License-Identifier: Apache-2.0
#include "config/ini_file.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

namespace qs {

namespace {

// A line of an 8-bit file: UTF-8 when it is valid UTF-8, else the local 8-bit code page (on
// systems without one, Latin-1, which keeps every byte). Deciding per line keeps one stray byte
// from changing how the rest of the file reads.
QString DecodeLine(QByteArrayView line) {
    if (line.isValidUtf8()) return QString::fromUtf8(line);
#ifdef Q_OS_WIN
    return QStringDecoder(QStringDecoder::System).decode(line);
#else
    return QString::fromLatin1(line);
#endif
}

// Calls take(line) for every line of text; CR, LF and CR LF each end a line. take returns false
// to stop.
template <class Take>
void SplitLines(QStringView all, Take&& take) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        if (c != u'\r' && c != u'\n') continue;
        if (!take(all.sliced(start, i - start))) return;
        if (c == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < all.size()) take(all.sliced(start));
}

// The same over the file's bytes, decoded as the file's encoding says.
template <class Take>
void ForEachLine(const QByteArray& bytes, Take&& take) {
    const bool utf16le = bytes.startsWith("\xFF\xFE");
    if (utf16le || bytes.startsWith("\xFE\xFF")) {
        const QString text =
            QStringDecoder(utf16le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE)
                .decode(QByteArrayView(bytes).sliced(2));
        SplitLines(text, take);
        return;
    }
    QByteArrayView all(bytes);
    if (all.startsWith("\xEF\xBB\xBF")) all = all.sliced(3);
    if (all.isValidUtf8()) {
        // The usual case, decoded in one go.
        const QString text = QString::fromUtf8(all);
        SplitLines(text, take);
        return;
    }
    qsizetype start = 0;
    const char* data = all.data();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n') continue;
        const QString line = DecodeLine(all.sliced(start, i - start));
        if (!take(QStringView(line))) return;
        if (c == '\r' && i + 1 < all.size() && data[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < all.size()) {
        const QString line = DecodeLine(all.sliced(start));
        take(QStringView(line));
    }
}

QString Unquote(QString value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

IniFile::IniFile(QString file_name) : file_name_(std::move(file_name)) {}

IniFile::IniFile(QString file_name, QByteArray content)
    : file_name_(std::move(file_name)), content_(std::move(content)) {}

QList<IniFile::Section> IniFile::Parse(const QString* entries_of) const {
    QList<Section> sections;
    QByteArray bytes;
    if (content_) {
        bytes = *content_;
    } else {
        QFile file(file_name_);
        if (!file.open(QIODevice::ReadOnly)) return sections;
        bytes = file.readAll();
    }

    // Names seen so far, case-folded: lookups stay constant-time however long the file is.
    QSet<QString> section_names;
    QSet<QString> keys;  // of the section whose entries are read
    Section* current = nullptr;
    ForEachLine(bytes, [&](QStringView line) {
        line = line.trimmed();
        if (line.isEmpty() || line.front() == u';') return true;
        if (line.front() == u'[') {
            // The section whose entries were wanted is complete: a repeated one adds nothing.
            if (current && entries_of) return false;
            current = nullptr;
            const qsizetype close = line.indexOf(u']');
            const QStringView name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            if (entries_of) {
                if (name.compare(*entries_of, Qt::CaseInsensitive) != 0) return true;
                sections.append(Section{name.toString(), {}});
                current = &sections.last();
                return true;
            }
            // A repeated section is listed once, under its first spelling.
            QString folded = name.toString().toCaseFolded();
            if (!section_names.contains(folded)) {
                section_names.insert(std::move(folded));
                sections.append(Section{name.toString(), {}});
            }
            return true;
        }
        if (!current) return true;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) return true;  // no key name: not an entry
        QString key = line.left(eq).trimmed().toString();
        if (key.isEmpty()) return true;
        const QString folded = key.toCaseFolded();
        if (keys.contains(folded)) return true;
        keys.insert(folded);
        QString value = Unquote(line.mid(eq + 1).trimmed().toString());
        // The platform's rule: values longer than the reader's buffer are cut.
        if (value.size() > kMaxValueLength) value.truncate(kMaxValueLength);
        current->entries.append(Entry{std::move(key), std::move(value)});
        return true;
    });
    return sections;
}

const IniFile::Section* IniFile::Find(const QList<Section>& sections, const QString& name) {
    for (const Section& s : sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

QStringList IniFile::ReadSections() const {
    QStringList names;
    const QList<Section> sections = Parse(nullptr);
    names.reserve(sections.size());
    for (const Section& s : sections) names.append(s.name);
    return names;
}

QStringList IniFile::ReadSectionValues(const QString& section) const {
    QStringList values;
    if (section.isEmpty()) return values;
    const QList<Section> sections = Parse(&section);
    if (const Section* s = Find(sections, section)) {
        values.reserve(s->entries.size());
        for (const Entry& e : s->entries) values.append(e.key + u'=' + e.value);
    }
    return values;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const QList<Section> sections = Parse(&section);
    if (const Section* s = Find(sections, section))
        for (const Entry& e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0) return e.value;
    return def;
}

}  // namespace qs
