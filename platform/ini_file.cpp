#include "platform/ini_file.h"

#include <QFile>
#include <QStringDecoder>

namespace qs {

namespace {

QString DecodeFile(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    QByteArrayView body(bytes);
    if (bytes.startsWith("\xEF\xBB\xBF")) body = body.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(body);
    // Files written by older tools are often in a single-byte code page; Latin-1 keeps every
    // byte instead of turning it into a replacement character.
    if (utf8.hasError()) return QString::fromLatin1(body.data(), body.size());
    return text;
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
    const QString text = DecodeFile(file.readAll());

    Section* current = nullptr;
    bool current_is_duplicate = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            qsizetype close = line.indexOf(u']');
            QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toString();
            // A repeated section adds nothing: lookups stop at its first occurrence.
            current_is_duplicate = Find(sections, name) != nullptr;
            if (!current_is_duplicate) {
                sections.append(Section{name, {}});
                current = &sections.last();
            }
            continue;
        }
        if (!current || current_is_duplicate) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;  // no key name: not an entry
        QString key = line.left(eq).trimmed().toString();
        if (key.isEmpty()) continue;
        bool seen = false;
        for (const Entry& e : current->entries) {
            if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
                seen = true;
                break;
            }
        }
        if (seen) continue;
        QString value = Unquote(line.mid(eq + 1).trimmed().toString());
        // The platform's rule: values longer than the reader's buffer are cut.
        if (value.size() > kMaxValueLength) value.truncate(kMaxValueLength);
        current->entries.append(Entry{std::move(key), std::move(value)});
    }
    return sections;
}

const IniFile::Section* IniFile::Find(const QList<Section>& sections, const QString& name) {
    for (const Section& s : sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

QStringList IniFile::ReadSections() const {
    QStringList names;
    for (const Section& s : Parse()) names.append(s.name);
    return names;
}

QStringList IniFile::ReadSectionValues(const QString& section) const {
    QStringList values;
    if (section.isEmpty()) return values;
    const QList<Section> sections = Parse();
    if (const Section* s = Find(sections, section))
        for (const Entry& e : s->entries) values.append(e.key + u'=' + e.value);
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
