// SPDX-License-Identifier: Apache-2.0
// Reads connection-definition files the way the platform's profile-file functions do.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qs {

// A read-only INI file. Sections and keys come in file order; when a section or a key occurs
// more than once the first occurrence wins; names are compared without regard to case; names
// and values lose their surrounding blanks, and a value also loses one pair of matching
// surrounding quotes. A missing or unreadable file reads as empty. CR, LF and CR LF each end a
// line. A file with a UTF-16 byte-order mark is UTF-16; otherwise each line is UTF-8 when it is
// valid UTF-8 and in the local 8-bit code page (Latin-1 where there is none) when not. Reading
// takes time in proportion to the file's size.
class IniFile {
  public:
    explicit IniFile(QString file_name);
    // The file's content read already (from a pipe, say); file_name only names it.
    IniFile(QString file_name, QByteArray content);

    // The platform reader hands back at most 2047 characters of a value (its buffer holds 2048
    // with the terminating NUL); longer values are cut there.
    static constexpr int kMaxValueLength = 2047;

    const QString& FileName() const { return file_name_; }
    QStringList ReadSections() const;
    // One "key=value" entry per key of the section, in file order.
    QStringList ReadSectionValues(const QString& section) const;
    QString ReadString(const QString& section, const QString& key, const QString& def) const;

  private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };
    // Every section's name in file order (each once); with entries_of, only the first section
    // of that name, with its entries.
    QList<Section> Parse(const QString* entries_of) const;
    static const Section* Find(const QList<Section>& sections, const QString& name);

    QString file_name_;
    std::optional<QByteArray> content_;
};

}  // namespace qs
