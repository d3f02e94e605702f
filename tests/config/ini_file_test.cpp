// SPDX-License-Identifier: Apache-2.0
#include "config/ini_file.h"

#include <QTemporaryDir>
#include <QTest>

#include "tests/support/definition_files.h"
#include "tests/support/test_main.h"

using qs::IniFile;

class IniFileTest : public QObject {
    Q_OBJECT
  private slots:
    void sections_data();
    void sections();
    void sectionValues_data();
    void sectionValues();
    void longValueIsCut();
    void missingFileReadsEmpty();
    void encodings_data();
    void encodings();
    void lineEnds_data();
    void lineEnds();
    void encodingDecidedPerLine();
    void manySectionsAndKeys();

  private:
    // Every call writes to the same name, defs.ini, inside dir_, and returns the path that the
    // tests then hand to IniFile.
    QString Write(const QByteArray& content) {
        return qs::test::WriteFile(dir_.filePath(u"defs.ini"_qs), content);
    }
    // dir_ lives as long as the test object, so every slot and data row uses the same temporary
    // directory.
    QTemporaryDir dir_;
};

void IniFileTest::sections_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("file order") << QByteArray("[b]\nx=1\n[a]\n[c]\n") << QStringList{"b", "a", "c"};
    // "Main" and "MAIN" name one section, so the second header adds nothing and the list keeps the
    // spelling seen first.
    QTest::newRow("repeated section listed once, first spelling")
        << QByteArray("[Main]\na=1\n[other]\n[MAIN]\nb=2\n") << QStringList{"Main", "other"};
    // The blanks outside and inside the brackets are trimmed, and the CR LF line ends do not leak
    // into the name.
    QTest::newRow("blanks around names")
        << QByteArray("  [ Demo SQLite ]  \r\nk=v\r\n") << QStringList{"Demo SQLite"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    // A key line before any header belongs to no section and must not create one.
    QTest::newRow("keys before any section ignored")
        << QByteArray("loose=1\n[s]\n") << QStringList{"s"};
}

void IniFileTest::sections() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QCOMPARE(IniFile(Write(content)).ReadSections(), expected);
}

void IniFileTest::sectionValues_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("expected");
    // This file is shared by all rows; it holds padded and quoted values, a comment, a line
    // without '=', a repeated key in other case, an empty value and a repeat of [Demo] in lower
    // case.
    const QByteArray file =
        "[Demo]\n"
        "DriverID = SQLite \n"
        "Database=\"/data/demo.db\"\n"
        "Note='quoted single'\n"
        "Half=\"open\n"
        "; a comment line\n"
        "no equals sign\n"
        "driverid=second wins nothing\n"
        "Empty=\n"
        "[Other]\n"
        "DriverID=FB\n"
        "[demo]\n"
        "Extra=from a repeated section\n";
    // Traced: " SQLite " is trimmed; matching quotes are stripped; "Half" keeps its lone quote;
    // the comment and the line without '=' are skipped; "driverid" is dropped because DriverID
    // came first; "Extra" from [demo] does not appear.
    QTest::newRow("entries in file order, trimmed, unquoted, first key wins")
        << file << "Demo"
        << QStringList{"DriverID=SQLite", "Database=/data/demo.db", "Note=quoted single",
                       "Half=\"open", "Empty="};
    QTest::newRow("section name without regard to case")
        << file << "OTHER" << QStringList{"DriverID=FB"};
    // A section that is not in the file gives an empty list, not an error.
    QTest::newRow("missing section") << file << "Nope" << QStringList{};
    QTest::newRow("empty section name") << file << "" << QStringList{};
}

void IniFileTest::sectionValues() {
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QStringList, expected);
    QCOMPARE(IniFile(Write(content)).ReadSectionValues(section), expected);
}

void IniFileTest::longValueIsCut() {
    // A value longer than kMaxValueLength must be cut to that length, and the next line must still
    // be read as its own entry.
    const QByteArray value(3000, 'x');
    const IniFile ini(Write("[s]\nk=" + value + "\nnext=1\n"));
    const QStringList entries = ini.ReadSectionValues(u"s"_qs);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0], u"k="_qs + QString(IniFile::kMaxValueLength, u'x'));
    QCOMPARE(entries[1], u"next=1"_qs);
}

void IniFileTest::missingFileReadsEmpty() {
    // The file sits in a directory that does not exist, and both reads must return empty lists
    // rather than fail.
    const IniFile ini(dir_.filePath(u"absent/defs.ini"_qs));
    QVERIFY(ini.ReadSections().isEmpty());
    QVERIFY(ini.ReadSectionValues(u"any"_qs).isEmpty());
}

void IniFileTest::encodings_data() {
    QTest::addColumn<QByteArray>("content");
    // The Thai section name and the umlaut in the value need non-ASCII bytes, so each row must
    // decode the same text.
    const QString text = u"[ฐานข้อมูล]\nDatabase=/tmp/ä.db\n"_qs;
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QByteArray utf16("\xFF\xFE");
    // utf16() gives code units in host byte order, so the FF FE mark matches these bytes on a
    // little-endian host.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16LE with BOM") << utf16;
}

void IniFileTest::encodings() {
    QFETCH(QByteArray, content);
    const IniFile ini(Write(content));
    QCOMPARE(ini.ReadSections(), QStringList{u"ฐานข้อมูล"_qs});
    QCOMPARE(ini.ReadSectionValues(u"ฐานข้อมูล"_qs), QStringList{u"Database=/tmp/ä.db"_qs});
}

void IniFileTest::lineEnds_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("LF") << QByteArray("[a]\nk=1\nl=2\n[b]\nm=3");
    QTest::newRow("CR LF") << QByteArray("[a]\r\nk=1\r\nl=2\r\n[b]\r\nm=3\r\n");
    QTest::newRow("CR only") << QByteArray("[a]\rk=1\rl=2\r[b]\rm=3\r");
    // Traced: "\r\r" ends a line and then an empty one, and "\n\r\n" does the same; the empty
    // lines add neither sections nor entries.
    QTest::newRow("mixed, blank lines between") << QByteArray("[a]\r\rk=1\n\r\nl=2\r\n\n[b]\rm=3");
    QByteArray utf16("\xFF\xFE");
    const QString text = u"[a]\rk=1\r\nl=2\n[b]\rm=3"_qs;
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // CR-only, CR LF and LF line ends must also split lines once the file is decoded from UTF-16.
    QTest::newRow("UTF-16 with CR only") << utf16;
}

void IniFileTest::lineEnds() {
    QFETCH(QByteArray, content);
    const IniFile ini(Write(content));
    QCOMPARE(ini.ReadSections(), (QStringList{u"a"_qs, u"b"_qs}));
    QCOMPARE(ini.ReadSectionValues(u"a"_qs), (QStringList{u"k=1"_qs, u"l=2"_qs}));
    QCOMPARE(ini.ReadSectionValues(u"b"_qs), QStringList{u"m=3"_qs});
}

void IniFileTest::encodingDecidedPerLine() {
    // One byte that is not UTF-8, in a comment and in one value, leaves the other lines as
    // UTF-8; the lines holding such bytes read as Latin-1.
    const QByteArray content =
        "; written by \xE9"
        "diteur\n[Lohn]\nPassword=p\xC3\xA4ssw\xC3\xB6rd\n"
        "User_Name=J\xFCrgen\n[Caf\xE9]\nDatabase=/tmp/caf\xC3\xA9.db\n";
    const IniFile ini(Write(content));
    // The comment line and "[Caf\xE9]" read as Latin-1, which gives "Café"; the Password line is
    // valid UTF-8, which gives "pässwörd"; "\xFC" on the User_Name line gives "Jürgen".
    QCOMPARE(ini.ReadSections(), (QStringList{u"Lohn"_qs, u"Café"_qs}));
    QCOMPARE(ini.ReadSectionValues(u"Lohn"_qs),
             (QStringList{u"Password=pässwörd"_qs, u"User_Name=Jürgen"_qs}));
    // "CAFÉ" finds "Café", so section names match without regard to case beyond ASCII too.
    QCOMPARE(ini.ReadSectionValues(u"CAFÉ"_qs), QStringList{u"Database=/tmp/café.db"_qs});
}

void IniFileTest::manySectionsAndKeys() {
    // Large files keep every rule: file order, first occurrence wins, names without case.
    QByteArray content;
    for (int i = 0; i < 20000; ++i)
        content += "[s" + QByteArray::number(i) + "]\nk=" + QByteArray::number(i) + "\n";
    // [S7] repeats s7 in other case, so the count stays 20000 sections plus [big], and s7 keeps
    // "k=7".
    content += "[S7]\nk=late\n[big]\n";
    for (int i = 0; i < 20000; ++i)
        content += "key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    // KEY5 repeats key5 in other case, so it is dropped and [big] keeps exactly 20000 keys with
    // key5=5.
    content += "KEY5=late\n";
    const IniFile ini(Write(content));
    const QStringList sections = ini.ReadSections();
    QCOMPARE(sections.size(), 20001);
    QCOMPARE(sections[19999], u"s19999"_qs);
    QCOMPARE(sections.back(), u"big"_qs);
    QCOMPARE(ini.ReadSectionValues(u"s7"_qs), QStringList{u"k=7"_qs});
    const QStringList keys = ini.ReadSectionValues(u"BIG"_qs);
    QCOMPARE(keys.size(), 20000);
    QCOMPARE(keys[5], u"key5=5"_qs);
    QCOMPARE(keys.back(), u"key19999=19999"_qs);
}

QS_REGISTER_TEST(IniFileTest);
#include "ini_file_test.moc"
