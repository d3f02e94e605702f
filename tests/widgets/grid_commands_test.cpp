// SPDX-License-Identifier: Apache-2.0
// The grid's own commands on real results: copying a selection as spreadsheets paste it (read
// back from the real clipboard), the rows not yet fetched, NULL told from an empty text and set
// back, and find through rows not yet fetched.
#include "widgets/grid_commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "db/connection.h"
#include "db/query.h"
#include "tests/support/backends.h"
#include "tests/support/test_main.h"
#include "tests/widgets/grid_stand.h"
#include "widgets/data_grid.h"
#include "widgets/grid_copy.h"
#include "widgets/grid_find.h"
#include "widgets/null_cell_delegate.h"

namespace {

// The delegate's view of a cell, as it is about to draw it.
class NullCellProbe : public qs::NullCellDelegate {
  public:
    using qs::NullCellDelegate::NullCellDelegate;
    // Calls the delegate's protected initStyleOption, which fills in the text, font and palette
    // the delegate would paint the cell with, so the test can check them without painting.
    QStyleOptionViewItem Option(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option;
    }
};

// Splits tab-separated text as a spreadsheet reads it (Python's csv reader in its "excel-tab"
// dialect), one list of fields per row.
QList<QStringList> ReadBack(const QString& text) {
    // The text goes in on standard input and the rows come back as JSON. If the interpreter fails
    // or is not done within 20 seconds, the output does not parse, toList() is empty, and the
    // caller's comparison fails.
    QProcess python;
    python.start(u"/usr/bin/python3"_qs,
                 {u"-c"_qs,
                  u"import csv, io, json, sys\n"
                  "rows = list(csv.reader(io.StringIO(sys.stdin.read(), newline=''), "
                  "dialect='excel-tab'))\n"
                  "print(json.dumps(rows))"_qs});
    python.write(text.toUtf8());
    // Closing the write side ends standard input, so sys.stdin.read() returns; without it the
    // script would wait until the timeout.
    python.closeWriteChannel();
    python.waitForFinished(20000);
    QList<QStringList> rows;
    const QByteArray out = python.readAllStandardOutput();
    for (const QVariant& row : QJsonDocument::fromJson(out).toVariant().toList())
        rows << row.toStringList();
    return rows;
}

}  // namespace

// Each test function works on stand_, and cleanup closes it after every function so the next one
// opens its own connection. dir_ holds the SQLite files that tests create.
class GridCommandsTest : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { stand_.Close(); }
    // Adds one data row per backend, so the test below runs once for each; QS_BACKEND then opens
    // the backend of the current row.
    void copiesTheSelectionAsSpreadsheetsRead_data() { qs::test::AddBackendRows(); }
    void copiesTheSelectionAsSpreadsheetsRead();
    void copyTakesTheRowsNotYetFetched();
    void copyOfAnEndlessResultSaysWhatItCopied();
    void nullShowsApartAndCanBeSetBack_data() { qs::test::AddBackendRows(); }
    void nullShowsApartAndCanBeSetBack();
    void findGoesThroughRowsNotYetFetched();

  private:
    QString Clipboard() const { return QApplication::clipboard()->text(); }
    // Selects the rectangle from (top, left) to (bottom, right) in model coordinates.
    // ClearAndSelect replaces the selection; Select adds to it, which is how a second piece is
    // added.
    void Select(int top, int left, int bottom, int right,
                QItemSelectionModel::SelectionFlags how = QItemSelectionModel::ClearAndSelect);

    QTemporaryDir dir_;
    qs::test::GridStand stand_;
};

void GridCommandsTest::Select(int top, int left, int bottom, int right,
                              QItemSelectionModel::SelectionFlags how) {
    stand_.view->selectionModel()->select(
        QItemSelection(stand_.query->index(top, left), stand_.query->index(bottom, right)), how);
}

void GridCommandsTest::copiesTheSelectionAsSpreadsheetsRead() {
    QS_BACKEND(b, u"copy.db"_qs);
    // Exec returns an empty string when the statements ran; any other text is the error, which
    // QCOMPARE then prints.
    QCOMPARE(b.direct->Exec(b.Recreate(u"gc_copy"_qs,
                                       u"n INTEGER NOT NULL PRIMARY KEY, label VARCHAR(40), "
                                       "note VARCHAR(40)"_qs)),
             QString());
    // Each backend writes a control character in SQL differently: ASCII_CHAR in Firebird, an E''
    // escape in PostgreSQL, and char() elsewhere. Row 2 therefore holds a real tab and a real line
    // feed.
    const QString tab = b.Firebird()   ? u"'tab' || ASCII_CHAR(9) || 'in'"_qs
                        : b.Postgres() ? u"E'tab\\tin'"_qs
                                       : u"'tab' || char(9) || 'in'"_qs;
    const QString lf = b.Firebird()   ? u"'two' || ASCII_CHAR(10) || 'lines'"_qs
                       : b.Postgres() ? u"E'two\\nlines'"_qs
                                      : u"'two' || char(10) || 'lines'"_qs;
    // The rows cover a NULL (row 1), a tab and a line break (row 2), a value that starts with a
    // quote next to an empty text (row 3), and a quote inside a value (row 4).
    QCOMPARE(b.direct->Exec({u"INSERT INTO gc_copy VALUES (1, 'plain', NULL)"_qs,
                             u"INSERT INTO gc_copy VALUES (2, %1, %2)"_qs.arg(tab, lf),
                             u"INSERT INTO gc_copy VALUES (3, '\"quoted\" start', '')"_qs,
                             u"INSERT INTO gc_copy VALUES (4, 'say \"hi\"', 'x')"_qs}),
             QString());
    stand_.Open(b.definition, u"SELECT n, label, note FROM gc_copy ORDER BY n"_qs);
    QVERIFY2(stand_.errors.isEmpty(), qPrintable(stand_.errors.join(u'\n')));

    // What each selection copies; the keys are the ones an operator presses.
    Select(0, 0, 3, 2);
    QTest::keyClick(stand_.view.get(), Qt::Key_C, Qt::ControlModifier);
    // Fields that hold a tab or a line break, or that start with a quote, are wrapped in quotes
    // with their inner quotes doubled. For example, "quoted" start becomes """quoted"" start". say
    // "hi" stays bare because it does not start with a quote. NULL and the empty text both copy as
    // nothing, and every row ends with a line feed, the last one included.
    const QString all =
        u"1\tplain\t\n2\t\"tab\tin\"\t\"two\nlines\"\n3\t\"\"\"quoted\"\" start\"\t\n4\tsay "
        "\"hi\"\tx\n"_qs;
    QCOMPARE(Clipboard(), all);
    // A spreadsheet reads the same cells back, NULL and the empty text both as empty cells.
    const QList<QStringList> cells{{u"1"_qs, u"plain"_qs, u""_qs},
                                   {u"2"_qs, u"tab\tin"_qs, u"two\nlines"_qs},
                                   {u"3"_qs, u"\"quoted\" start"_qs, u""_qs},
                                   {u"4"_qs, u"say \"hi\""_qs, u"x"_qs}};
    QCOMPARE(ReadBack(Clipboard()), cells);

    // what names the case in a failure message. select sets up the selection, headers chooses the
    // CopyWithHeaders action over Ctrl+C, and text is the clipboard content expected.
    struct Case {
        const char* what;
        std::function<void()> select;
        bool headers;
        QString text;
    };
    const Case cases[] = {
        {"one cell, nothing selected",
         [&] {
             stand_.view->selectionModel()->clearSelection();
             stand_.view->setCurrentIndex(stand_.query->index(3, 1));
             // setCurrentIndex also selects the cell, so the selection is cleared again
             // afterwards. This leaves a current cell with nothing selected, and the copy then
             // takes that one cell.
             stand_.view->selectionModel()->clearSelection();
         },
         false, u"say \"hi\""_qs},
        {"one cell holding a line break: the value alone", [&] { Select(1, 2, 1, 2); }, false,
         u"two\nlines"_qs},
        {"a range with headers", [&] { Select(0, 1, 1, 2); }, true,
         b.Id(u"label"_qs) + u'\t' + b.Id(u"note"_qs) +
             u"\nplain\t\n\"tab\tin\"\t\"two\nlines\"\n"_qs},
        {"two pieces: the rows and columns they span, the gaps empty",
         [&] {
             Select(0, 0, 0, 0);
             // The pieces are (0,0) and (3,2). Only rows 0 and 3 and columns 0 and 2 are copied,
             // giving two lines of two fields. Row 0 has no selected cell in column 2 and row 3
             // has none in column 0, so those fields are empty: "1\t" and "\tx".
             Select(3, 2, 3, 2, QItemSelectionModel::Select);
         },
         false, u"1\t\n\tx\n"_qs},
        {"a column, moved to the front",
         [&] {
             // Moving the note column to the front changes only its visual position, so
             // selectColumn(2) still selects note. The copy follows the visual order, with note
             // first and then n.
             stand_.view->horizontalHeader()->moveSection(2, 0);
             stand_.view->selectColumn(2);
             Select(0, 0, 3, 0, QItemSelectionModel::Select);
         },
         true,
         b.Id(u"note"_qs) + u'\t' + b.Id(u"n"_qs) + u"\n\t1\n\"two\nlines\"\t2\n\t3\nx\t4\n"_qs},
    };
    for (const Case& c : cases) {
        c.select();
        // Clearing the clipboard keeps a case that copies nothing from passing on the previous
        // case's text.
        QApplication::clipboard()->clear();
        if (c.headers)
            stand_.view->findChild<QAction*>(u"CopyWithHeaders"_qs)->trigger();
        else
            QTest::keyClick(stand_.view.get(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY2(Clipboard() == c.text,
                 qPrintable(QString::fromLatin1(c.what) + u": "_qs + Clipboard()));
    }
    // The context menu offers the commands.
    QStringList names;
    // The view's actions are what the context menu offers; they are matched by their texts.
    for (QAction* a : stand_.view->actions()) names << a->text();
    QVERIFY2(names.contains(u"Copy with headers"_qs) && names.contains(u"Set to NULL"_qs),
             qPrintable(names.join(u", "_qs)));
}

void GridCommandsTest::copyTakesTheRowsNotYetFetched() {
    const QString path = dir_.filePath(u"many.db"_qs);
    stand_.OpenNewSqlite(path,
                         {u"CREATE TABLE many (n INTEGER)"_qs,
                          u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r "
                          "WHERE n < 120) INSERT INTO many SELECT n FROM r"_qs},
                         u"SELECT n FROM many ORDER BY n"_qs);
    // Opening reads only the first rowset of the 120 rows, so the copy below has to fetch the
    // rest.
    QCOMPARE(stand_.query->RecordCount(), qs::Query::kRowsetSize);
    QTest::keyClick(stand_.view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(stand_.view.get(), Qt::Key_C, Qt::ControlModifier);
    QString expected;
    // Expected result: the numbers 1 to 120, one per line.
    for (int n = 1; n <= 120; ++n) expected += QString::number(n) + u'\n';
    QCOMPARE(Clipboard(), expected);
    // The selection shown grew with the rows.
    QVERIFY(stand_.view->selectionModel()->isSelected(stand_.query->index(119, 0)));

    // A selection that stops short of the end copies only itself.
    stand_.Open(qs::test::SqliteDefinition(path), u"SELECT n FROM many ORDER BY n"_qs);
    Select(1, 0, 2, 0);
    QTest::keyClick(stand_.view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(Clipboard(), u"2\n3\n"_qs);
    // The count is unchanged, which shows that a selection ending inside the fetched rows fetches
    // nothing more.
    QCOMPARE(stand_.query->RecordCount(), qs::Query::kRowsetSize);
}

void GridCommandsTest::copyOfAnEndlessResultSaysWhatItCopied() {
    stand_.OpenEndless(dir_.filePath(u"endless.db"_qs));
    QStringList notices;
    connect(stand_.view.get(), &qs::DataGrid::Notice, this,
            [&notices](const QString& text) { notices << text; });
    // CancelWhileWaiting shows the progress dialog while the copy fetches the endless result and
    // presses its Cancel. The copy then keeps only what had been fetched by that point.
    QVERIFY(stand_.CancelWhileWaiting([this] {
        QTest::keyClick(stand_.view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(stand_.view.get(), Qt::Key_C, Qt::ControlModifier);
    }));
    const qsizetype rows = stand_.query->RecordCount();
    QVERIFY(rows > qs::Query::kRowsetSize);
    QCOMPARE(notices, QStringList{u"Copied the first %1 rows; the rest of the result was not "
                                  "fetched."_qs.arg(rows)});
    const QString text = Clipboard();
    // Each copied row ends with a line feed, so the number of line feeds equals the number of
    // rows. Because n counts up from 1, the last line is the row count itself.
    QCOMPARE(text.count(u'\n'), rows);
    QVERIFY(text.endsWith(u'\n' + QString::number(rows) + u'\n'));
    // The cancel is caught as SilentAbort by the stand's handler, so it must not appear among the
    // errors.
    QVERIFY2(stand_.errors.isEmpty(), qPrintable(stand_.errors.join(u'\n')));
}

void GridCommandsTest::nullShowsApartAndCanBeSetBack() {
    QS_BACKEND(b, u"null.db"_qs);
    QCOMPARE(b.direct->Exec(
                 b.Recreate(u"gc_null"_qs,
                            u"n INTEGER NOT NULL PRIMARY KEY, note VARCHAR(20), "
                            "amount INTEGER, data %1"_qs.arg(b.Firebird()   ? u"BLOB SUB_TYPE 0"_qs
                                                             : b.Postgres() ? u"BYTEA"_qs
                                                                            : u"BLOB"_qs))),
             QString());
    // Row 1 is NULL throughout, row 2 holds an empty text, and row 3 holds the text NULL. These
    // tell a real NULL apart from text that looks like one.
    QCOMPARE(b.direct->Exec({u"INSERT INTO gc_null VALUES (1, NULL, NULL, NULL)"_qs,
                             u"INSERT INTO gc_null VALUES (2, '', 5, NULL)"_qs,
                             u"INSERT INTO gc_null VALUES (3, 'NULL', 7, NULL)"_qs}),
             QString());
    stand_.Open(b.definition, u"SELECT n, note, amount, data FROM gc_null ORDER BY n"_qs);
    QVERIFY2(stand_.errors.isEmpty(), qPrintable(stand_.errors.join(u'\n')));
    const NullCellProbe probe;
    struct Shown {
        int row, column;
        const char* text;
        bool italic;
    };
    // A NULL shows as "NULL" in italics, while the empty text, the text NULL and the number 5 show
    // plainly. The italic flag also marks which cells must differ from the view's text colour.
    for (const Shown& s :
         {Shown{0, 1, "NULL", true}, Shown{0, 2, "NULL", true}, Shown{1, 1, "", false},
          Shown{2, 1, "NULL", false}, Shown{1, 2, "5", false}}) {
        const QStyleOptionViewItem o = probe.Option(stand_.query->index(s.row, s.column));
        QCOMPARE(o.text, QString::fromLatin1(s.text));
        QCOMPARE(o.font.italic(), s.italic);
        // A NULL is grey; text that reads "NULL" is not.
        QCOMPARE(o.palette.color(QPalette::Text) != stand_.view->palette().color(QPalette::Text),
                 s.italic);
    }
    // A binary column keeps its own mark for NULL.
    const QModelIndex blob = stand_.query->index(0, 3);
    // The binary column's NULL text starts with "(". The delegate passes it through unchanged and
    // not in italics.
    QVERIFY(blob.data(Qt::DisplayRole).toString().startsWith(u'('));
    QCOMPARE(probe.Option(blob).text, blob.data(Qt::DisplayRole).toString());
    QVERIFY(!probe.Option(blob).font.italic());
    // The grid draws through that delegate.
    QVERIFY(dynamic_cast<qs::NullCellDelegate*>(stand_.view->itemDelegate()));

    // Back to NULL from the context menu's command, written when the row is left.
    for (int column : {1, 2}) {
        // Set to NULL acts on the current cell. It marks row 1 as pending, with the cell reading
        // as NULL in the model but not yet written to the database.
        stand_.view->setCurrentIndex(stand_.query->index(1, column));
        stand_.view->findChild<QAction*>(u"SetNull"_qs)->trigger();
        QCOMPARE(stand_.query->PendingRow(), 1);
        QVERIFY(stand_.query->index(1, column).data(qs::Query::kIsNullRole).toBool());
    }
    // Moving to another row leaves row 1, which writes the pending change. PendingRow then goes
    // back to -1.
    stand_.view->setCurrentIndex(stand_.query->index(2, 1));
    QVERIFY2(stand_.errors.isEmpty(), qPrintable(stand_.errors.join(u'\n')));
    QCOMPARE(stand_.query->PendingRow(), -1);
    // The database confirms that both columns set to NULL were stored for n = 2.
    QCOMPARE(b.direct
                 ->Scalar(u"SELECT COUNT(*) FROM gc_null WHERE n = 2 AND note IS NULL AND "
                          "amount IS NULL"_qs)
                 .toInt(),
             1);
    // A column that cannot be written refuses, and says why.
    stand_.Open(b.definition, u"SELECT n, note || 'x' AS t FROM gc_null ORDER BY n"_qs);
    // note || 'x' is computed, so it has no column to write back to. Set to NULL reports exactly
    // one error through the handler and leaves no row pending.
    stand_.view->setCurrentIndex(stand_.query->index(1, 1));
    stand_.view->findChild<QAction*>(u"SetNull"_qs)->trigger();
    QCOMPARE(stand_.errors.size(), 1);
    QCOMPARE(stand_.query->PendingRow(), -1);
}

void GridCommandsTest::findGoesThroughRowsNotYetFetched() {
    // Creates 300 rows. Only n = 250 gets a label with ß, for the case-folding checks below.
    stand_.OpenNewSqlite(dir_.filePath(u"find.db"_qs),
                         {u"CREATE TABLE f (n INTEGER, label TEXT)"_qs,
                          u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r "
                          "WHERE n < 300) INSERT INTO f SELECT n, 'Row ' || n FROM r"_qs,
                          u"UPDATE f SET label = 'Größe ' || n WHERE n = 250"_qs},
                         u"SELECT n, label FROM f ORDER BY n"_qs);
    qs::GridFind& find = stand_.view->Commands().Find();
    // Ctrl+F opens the bar with the focus in it; Enter finds.
    QTest::keyClick(stand_.view.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(find.isVisible());
    QVERIFY(find.TextEdit()->hasFocus());
    // The match ignores case: "row 12" finds "Row 12" at n = 12, which is row index 11, column 1.
    QTest::keyClicks(find.TextEdit(), u"row 12"_qs);
    QTest::keyClick(find.TextEdit(), Qt::Key_Return);
    QCOMPARE(stand_.view->currentIndex(), stand_.query->index(11, 1));
    // F3: the next match in the order shown, past the rows fetched so far.
    struct Step {
        int row, column;
    };
    // From n = 12, the next labels containing "row 12" are n = 120, 121 and 122, at row indexes
    // 119, 120 and 121.
    for (const Step s : {Step{119, 1}, Step{120, 1}, Step{121, 1}}) {
        QTest::keyClick(find.TextEdit(), Qt::Key_F3);
        QCOMPARE(stand_.view->currentIndex(), stand_.query->index(s.row, s.column));
    }
    // Case folded beyond ASCII, through the rest of the result.
    find.TextEdit()->setText(u"GRÖSSE"_qs);
    // "GRÖSSE" does not match "Größe": ß and SS are not treated as equal.
    QVERIFY(!find.Next());
    find.TextEdit()->setText(u"GRÖßE 25"_qs);
    // "GRÖßE 25" matches "Größe 250" at row index 249, which lies beyond the rows fetched at the
    // start.
    QVERIFY(find.Next());
    QCOMPARE(stand_.view->currentIndex(), stand_.query->index(249, 1));
    QVERIFY(stand_.query->AllFetched());
    // Around from the top; nothing found says so and stays.
    find.TextEdit()->setText(u"12"_qs);
    QVERIFY(find.Next());
    QCOMPARE(stand_.view->currentIndex(), stand_.query->index(11, 0));
    find.TextEdit()->setText(u"nowhere"_qs);
    // When nothing matches, Next returns false, the status reads Not found, and the current cell
    // does not move.
    QVERIFY(!find.Next());
    QCOMPARE(find.StatusText(), u"Not found"_qs);
    QCOMPARE(stand_.view->currentIndex(), stand_.query->index(11, 0));
    // Esc closes the bar and gives the grid its focus back.
    QTest::keyClick(find.TextEdit(), Qt::Key_Escape);
    // Esc hides the bar and hands the focus back to the grid.
    QVERIFY(!find.isVisible());
    QVERIFY(stand_.view->hasFocus());
    QVERIFY2(stand_.errors.isEmpty(), qPrintable(stand_.errors.join(u'\n')));
}

QS_REGISTER_TEST(GridCommandsTest);
#include "grid_commands_test.moc"
