// SPDX-License-Identifier: Apache-2.0
// Sorting the grid by a click on a column's title, on real results: the whole result is fetched
// and sorted, the rows show in that order, and what reads the rows (copy, find, the export, an
// edit written back) reads them in the order shown; a cancelled fetch sorts nothing.
#include "widgets/grid_sort.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>

#include "db/connection.h"
#include "db/query.h"
#include "export/grid_export.h"
#include "tests/support/backends.h"
#include "tests/support/test_main.h"
#include "tests/support/workbooks.h"
#include "tests/widgets/grid_stand.h"
#include "widgets/data_grid.h"
#include "widgets/grid_adapter.h"
#include "widgets/grid_commands.h"
#include "widgets/grid_find.h"
#include "xlsx/grid_export_as_xlsx.h"

namespace {

constexpr int kRows = 120;

// The group of row n as the table holds it: NULL for every tenth row.
std::optional<int> Group(int n) {
    if (n % 10 == 0) return std::nullopt;
    return n % 3;
}

// The numbers n in the order a stable sort by group puts them, NULLs first ascending and last
// descending.
QList<int> ByGroup(bool descending) {
    QList<int> order;
    for (int n = 1; n <= kRows; ++n) order << n;
    std::stable_sort(order.begin(), order.end(), [descending](int a, int b) {
        const int ka = Group(a).value_or(-1), kb = Group(b).value_or(-1);
        return descending ? kb < ka : ka < kb;
    });
    return order;
}

}  // namespace

class GridSortTest : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { stand_.Close(); }
    void headerClickSortsTheWholeResult_data() { qs::test::AddBackendRows(); }
    void headerClickSortsTheWholeResult();
    void cancelledFetchSortsNothing();

  private:
    void ClickHeader(int column);
    QList<int> ShownNumbers() const;

    QTemporaryDir dir_;
    qs::test::GridStand stand_;
};

void GridSortTest::ClickHeader(int column) {
    QHeaderView* header = stand_.view->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

QList<int> GridSortTest::ShownNumbers() const {
    QList<int> numbers;
    for (int r = 0; r < stand_.query->rowCount(); ++r)
        numbers << stand_.query->index(r, 0).data(Qt::DisplayRole).toInt();
    return numbers;
}

void GridSortTest::headerClickSortsTheWholeResult() {
    QS_BACKEND(b, u"sort.db"_qs);
    QCOMPARE(b.direct->Exec(b.Recreate(u"gs_sort"_qs,
                                       u"n INTEGER NOT NULL PRIMARY KEY, grp INTEGER, "
                                       "label VARCHAR(20), amount NUMERIC(9,2)"_qs)),
             QString());
    const QString mod = b.Firebird() ? u"MOD(n, 3)"_qs : u"n % 3"_qs;
    QCOMPARE(b.direct->Exec({qs::test::FillNumbers(b, u"gs_sort"_qs, u"n"_qs, kRows),
                             u"UPDATE gs_sort SET grp = %1, amount = n * 1.5 - 90"_qs.arg(mod),
                             u"UPDATE gs_sort SET grp = NULL WHERE n IN (10, 20, 30, 40, 50, 60, "
                             "70, 80, 90, 100, 110, 120)"_qs}),
             QString());
    stand_.Open(b.definition, u"SELECT n, grp, label, amount FROM gs_sort ORDER BY n"_qs);
    QVERIFY2(stand_.errors.isEmpty(), qPrintable(stand_.errors.join(u'\n')));
    QCOMPARE(stand_.query->RecordCount(), qs::Query::kRowsetSize);
    QHeaderView* header = stand_.view->horizontalHeader();
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), -1);

    // A click sorts the whole result ascending, a second click descending.
    ClickHeader(1);
    QVERIFY2(stand_.errors.isEmpty(), qPrintable(stand_.errors.join(u'\n')));
    QVERIFY(stand_.query->AllFetched());
    QCOMPARE(ShownNumbers(), ByGroup(false));
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // The click did not select the column: the selection follows its rows.
    QVERIFY(!stand_.view->selectionModel()->isColumnSelected(1));
    ClickHeader(1);
    QCOMPARE(ShownNumbers(), ByGroup(true));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Copy and find read the rows in the order shown.
    stand_.view->selectionModel()->select(
        QItemSelection(stand_.query->index(0, 0), stand_.query->index(2, 0)),
        QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(stand_.view.get(), Qt::Key_C, Qt::ControlModifier);
    const QList<int> shown = ByGroup(true);
    QCOMPARE(QApplication::clipboard()->text(),
             u"%1\n%2\n%3\n"_qs.arg(shown[0]).arg(shown[1]).arg(shown[2]));
    stand_.view->setCurrentIndex(stand_.query->index(0, 0));
    qs::GridFind& find = stand_.view->Commands().Find();
    find.Open();
    find.TextEdit()->setText(QString::number(shown[5]));
    QVERIFY(find.Next());
    QCOMPARE(stand_.view->currentIndex().row(), 5);

    // An edit of a sorted row is written to that row.
    stand_.view->setCurrentIndex(stand_.query->index(3, 2));
    stand_.query->SetCell(3, 2, u"edited"_qs);
    stand_.view->PostPending();
    QVERIFY2(stand_.errors.isEmpty(), qPrintable(stand_.errors.join(u'\n')));
    QCOMPARE(b.direct->Scalar(u"SELECT n FROM gs_sort WHERE label = 'edited'"_qs).toInt(),
             shown[3]);
    QCOMPARE(b.direct->Scalar(u"SELECT COUNT(*) FROM gs_sort WHERE label IS NOT NULL"_qs).toInt(),
             1);

    // The export writes the rows in the order shown.
    qs::GridAdapter grid(stand_.view.get(), stand_.query.get());
    const QString file = dir_.filePath(u"sorted.xlsx"_qs);
    qs::SaveGridToExportFile(qs::ExportClassOf<qs::GridExportAsXlsx>(), grid, file.toStdString(),
                             true);
    const QString column = qs::test::RunPython(
        u"import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "print(','.join(str(r[0].value) for r in ws.iter_rows(min_row=2)))\n"_qs,
        {file});
    QStringList expected;
    for (int n : shown) expected << QString::number(n);
    QCOMPARE(column.trimmed(), expected.join(u','));

    // A decimal column sorts as numbers (its texts would not: "-1.50" < "-88.50" < "1.50"). The
    // current cell stays on its row.
    stand_.view->setCurrentIndex(stand_.query->index(shown.indexOf(11), 2));
    QVERIFY(stand_.view->Sorting().SortBy(3, Qt::AscendingOrder));
    QCOMPARE(stand_.view->currentIndex(), stand_.query->index(10, 2));
    QCOMPARE(header->sortIndicatorSection(), 3);
    QList<int> ascending;
    for (int n = 1; n <= kRows; ++n) ascending << n;
    QCOMPARE(ShownNumbers(), ascending);
    ClickHeader(3);
    std::reverse(ascending.begin(), ascending.end());
    QCOMPARE(ShownNumbers(), ascending);

    // A new result shows in the order fetched, without the indicator.
    stand_.query->Close();
    stand_.query->Open();
    QCOMPARE(header->sortIndicatorSection(), -1);
    QCOMPARE(stand_.query->index(0, 0).data().toInt(), 1);
    QVERIFY2(stand_.errors.isEmpty(), qPrintable(stand_.errors.join(u'\n')));
}

void GridSortTest::cancelledFetchSortsNothing() {
    stand_.OpenEndless(dir_.filePath(u"endless.db"_qs));
    QVERIFY(stand_.CancelWhileWaiting([this] { ClickHeader(0); }));
    QVERIFY(stand_.query->RecordCount() > qs::Query::kRowsetSize);
    // The rows stay in the order fetched and the title shows no order.
    QCOMPARE(stand_.query->index(0, 0).data().toInt(), 1);
    QCOMPARE(stand_.query->index(1, 0).data().toInt(), 2);
    QCOMPARE(stand_.view->horizontalHeader()->sortIndicatorSection(), -1);
    QVERIFY2(stand_.errors.isEmpty(), qPrintable(stand_.errors.join(u'\n')));
}

QS_REGISTER_TEST(GridSortTest);

#include "grid_sort_test.moc"
