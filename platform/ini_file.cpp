#include "platform/ini_file.h"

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

// Calls take(line) for every line of the file's text; CR, LF and CR LF each end a line.
template <class Take>
void ForEachLine(const QByteArray& bytes, Take&& take) {
    const bool utf16le = bytes.startsWith("\xFF\xFE");
    if (utf16le || bytes.startsWith("\xFE\xFF")) {
        const QString text =
            QStringDecoder(utf16le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE)
                .decode(QByteArrayView(bytes).sliced(2));
        const QStringView all(text);
        qsizetype start = 0;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const QChar c = all[i];
            if (c != u'\r' && c != u'\n') continue;
            take(all.sliced(start, i - start));
            if (c == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
            start = i + 1;
        }
        if (start < all.size()) take(all.sliced(start));
        return;
    }
    QByteArrayView all(bytes);
    if (all.startsWith("\xEF\xBB\xBF")) all = all.sliced(3);
    qsizetype start = 0;
    const char* data = all.data();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n') continue;
        const QString line = DecodeLine(all.sliced(start, i - start));
        take(QStringView(line));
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

QList<IniFile::Section> IniFile::Parse() const {
    QList<Section> sections;
    QFile file(file_name_);
    if (!file.open(QIODevice::ReadOnly)) return sections;
    const QByteArray bytes = file.readAll();

    // Names seen so far, case-folded: lookups stay constant-time however long the file is.
    QSet<QString> section_names;
    QSet<QString> keys;  // of the current section
    Section* current = nullptr;
    ForEachLine(bytes, [&](QStringView line) {
        line = line.trimmed();
        if (line.isEmpty() || line.front() == u';') return;
        if (line.front() == u'[') {
            const qsizetype close = line.indexOf(u']');
            QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toString();
            keys.clear();
            // A repeated section adds nothing: lookups stop at its first occurrence.
            const QString folded = name.toCaseFolded();
            if (section_names.contains(folded)) {
                current = nullptr;
                return;
            }
            section_names.insert(folded);
            sections.append(Section{std::move(name), {}});
            current = &sections.last();
            return;
        }
        if (!current) return;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) return;  // no key name: not an entry
        QString key = line.left(eq).trimmed().toString();
        if (key.isEmpty()) return;
        const QString folded = key.toCaseFolded();
        if (keys.contains(folded)) return;
        keys.insert(folded);
        QString value = Unquote(line.mid(eq + 1).trimmed().toString());
        // The platform's rule: values longer than the reader's buffer are cut.
        if (value.size() > kMaxValueLength) value.truncate(kMaxValueLength);
        current->entries.append(Entry{std::move(key), std::move(value)});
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
    const QList<Section> sections = Parse();
    names.reserve(sections.size());
    for (const Section& s : sections) names.append(s.name);
    return names;
}

QStringList IniFile::ReadSectionValues(const QString& section) const {
    QStringList values;
    if (section.isEmpty()) return values;
    const QList<Section> sections = Parse();
    if (const Section* s = Find(sections, section)) {
        values.reserve(s->entries.size());
        for (const Entry& e : s->entries) values.append(e.key + u'=' + e.value);
    }
    return values;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const QList<Section> sections = Parse();
    if (const Section* s = Find(sections, section))
        for (const Entry& e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0) return e.value;
    return def;
}

}  // namespace qs
