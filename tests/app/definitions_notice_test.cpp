// SPDX-License-Identifier: Apache-2.0
// The window with no connection to list says why: the definitions file's path and whether it is
// missing, cannot be read or holds no sections, in the connection line and, at start, under the
// panes, with no box to dismiss.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QLabel>

#include "tests/app/window_fixture.h"
#include "tests/support/test_main.h"

using qs::test::Window;

class DefinitionsNoticeTest : public QObject {
    Q_OBJECT
  private slots:
    void emptyListSaysWhy_data();
    void emptyListSaysWhy();
    void listedConnectionsNeedNoWord();

  private:
    QTemporaryDir dir_;
};

namespace {

// A socket file: present, not a folder, and no one (not even root) can open it for reading.
bool MakeSocketFile(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

void DefinitionsNoticeTest::emptyListSaysWhy_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QVERIFY(dir_.isValid());
    const QString socket = dir_.filePath(u"socket.ini"_qs);
    QVERIFY(MakeSocketFile(socket));
    const QString folder = dir_.filePath(u"folder.ini"_qs);
    QVERIFY(QDir().mkdir(folder));
    const QString bare = qs::test::WriteFile(dir_.filePath(u"bare defs.ini"_qs),
                                             "; only comments\nDriverID=SQLite\nDatabase=x.db\n");
    const QString empty = qs::test::WriteFile(dir_.filePath(u"empty.ini"_qs), "");

    QTest::newRow("missing") << dir_.filePath(u"nowhere/FDConnectionDefs.ini"_qs)
                             << u"does not exist."_qs;
    QTest::newRow("unreadable") << socket << u"cannot be read: "_qs;
    QTest::newRow("folder") << folder << u"is a folder."_qs;
    QTest::newRow("entries but no section") << bare << u"holds no [sections]."_qs;
    QTest::newRow("empty") << empty << u"holds no [sections]."_qs;
}

void DefinitionsNoticeTest::emptyListSaysWhy() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    Window w(path);
    QCOMPARE(w.List()->count(), 0);
    const QString said = u"No connections: the definitions file \"%1\" %2"_qs.arg(path, reason);
    const QString line = w.Find<QLabel>("ConnectionStatus")->toolTip();
    QVERIFY2(line.startsWith(u"Not connected. "_qs + said), qPrintable(line));
    const QLabel* status = w.Find<QLabel>("StatusText");
    QVERIFY(status->isVisible());
    QVERIFY2(status->text().startsWith(said), qPrintable(status->text()));
    // Said, not asked: no box came up, and the window works on.
    QVERIFY(w.dialogs->errors.isEmpty());
    QVERIFY(w.dialogs->questions.isEmpty());
    QVERIFY(w.window->isVisible());
}

void DefinitionsNoticeTest::listedConnectionsNeedNoWord() {
    QVERIFY(dir_.isValid());
    const QString defs = qs::test::WriteFile(
        dir_.filePath(u"listed.ini"_qs),
        qs::test::Section(u"Only"_qs, qs::test::SqliteDefinition(dir_.filePath(u"x.db"_qs))));
    Window w(defs);
    QCOMPARE(w.List()->count(), 1);
    QCOMPARE(w.Find<QLabel>("ConnectionStatus")->text(), u"Not connected."_qs);
    QVERIFY(!w.Find<QLabel>("StatusText")->isVisible());
}

QS_REGISTER_TEST(DefinitionsNoticeTest);
#include "definitions_notice_test.moc"
