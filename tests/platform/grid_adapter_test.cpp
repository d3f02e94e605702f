/*
 * Tests GridAdapter, which presents a DataGrid view and its Query to the export code as a Dataset,
 * a list of visible columns, system colours and a bookmark. init builds a fresh SQLite file of 120
 * rows and a shown view for each test, Open reruns the query with new SQL, and each test then
 * checks through the adapter what the view holds: rows fetched so far, column order and widths
 * after header changes, nested control freezes, the position restored after a walk, palette
 * colours, and the cells an xlsx export writes.
 */
#include "platform/grid_adapter.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "export/grid_export.h"
#include "platform/connection.h"
#include "platform/data_grid.h"
#include "platform/query.h"
#include "tests/platform/test_main.h"
#include "tests/platform/test_support.h"
#include "xlsx/grid_export_as_xlsx.h"

class GridAdapterTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void walkCoversFetchedRowsInOrder();
    void columnsFollowTheGrid();
    void controlsFreezeAndPositionReturns();
    void closedDatasetRefusesTheWalk();
    void systemColoursComeFromThePalette();
    void exportedCellsCarryTheValues();

  private:
    void Open(const QString& sql);

    // One temporary directory serves every test function on this object, which is why init removes
    // the database file before rebuilding it.
    QTemporaryDir dir_;
    QString db_path_;
    std::unique_ptr<qs::Connection> connection_;
    std::unique_ptr<qs::Query> query_;
    std::unique_ptr<qs::DataGrid> view_;
    std::unique_ptr<qs::GridAdapter> grid_;
};

void GridAdapterTest::init() {
    db_path_ = dir_.filePath(u"grid.db"_qs);
    // Deletes a file left by the previous test so CREATE TABLE starts from nothing.
    QFile::remove(db_path_);
    qs::test::Direct setup(qs::test::SqliteDefinition(db_path_));
    // Exec returns an error text, so an empty QString means both statements ran; big is n times
    // 10^10, beyond the 32-bit range.
    QCOMPARE(setup.Exec(
                 {u"CREATE TABLE t (n INTEGER PRIMARY KEY, label TEXT, amount DECIMAL(9,2), "
                  "day DATE, big BIGINT)"_qs,
                  u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 120) "
                  "INSERT INTO t SELECT n, 'row ' || n, n * 1.25, date('2024-01-01', '+' || n || "
                  "' days'), n * 10000000000 FROM r"_qs}),
             QString());
    connection_ = std::make_unique<qs::Connection>();
    connection_->SetParams(qs::test::SqliteDefinition(db_path_));
    query_ = std::make_unique<qs::Query>(connection_.get());
    view_ = std::make_unique<qs::DataGrid>();
    view_->setFont(QFont(u"Tahoma"_qs, 11));
    view_->SetQuery(query_.get());
    view_->resize(600, 400);
    view_->show();
    // Built after SetQuery, so the adapter sees the view already bound to its query.
    grid_ = std::make_unique<qs::GridAdapter>(view_.get(), query_.get());
}

void GridAdapterTest::cleanup() {
    // Torn down in the reverse order of dependence: adapter, view, query, then connection.
    grid_.reset();
    view_.reset();
    query_.reset();
    connection_.reset();
}

void GridAdapterTest::Open(const QString& sql) {
    // The query is closed before its SQL text is replaced.
    query_->Close();
    query_->SetSqlText(sql);
    query_->Open();
}

void GridAdapterTest::walkCoversFetchedRowsInOrder() {
    Open(u"SELECT n, label FROM t ORDER BY n"_qs);
    qs::Dataset* ds = grid_->DataSet();
    QVERIFY(ds->IsSequenced());
    // RecordCount follows the rows fetched so far, 50 here, not the table size, until FetchAll
    // brings in all 120.
    QCOMPARE(ds->RecordCount(), 50);  // what the grid has fetched so far
    query_->FetchAll(1000);
    QCOMPARE(ds->RecordCount(), 120);
    qs::Field* n = grid_->VisibleColumns()[0]->GetField();
    int seen = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        ++seen;
        // RecNo counts from 1 and matches n because of ORDER BY n.
        QCOMPARE(ds->RecNo(), seen);
        QCOMPARE(n->Value().i, seen);
    }
    QCOMPARE(seen, 120);
}

void GridAdapterTest::columnsFollowTheGrid() {
    Open(u"SELECT n, label, amount FROM t"_qs);
    // Each column opens at its default width (from its title and first values).
    for (int c = 0; c < 3; ++c) QCOMPARE(view_->columnWidth(c), view_->DefaultColumnWidth(c));
    qs::ColumnsList& before = grid_->VisibleColumns();
    QCOMPARE(before.size(), std::size_t(3));
    QCOMPARE(before[0]->Title().caption, std::string("n"));
    QCOMPARE(before[0]->Width(), view_->columnWidth(0));
    QCOMPARE(before[0]->Title().color, qs::clBtnFace);
    QCOMPARE(before[0]->GetColor(), qs::clWindow);
    QCOMPARE(before[0]->GetFont().name, std::string("Tahoma"));
    QCOMPARE(before[0]->GetFont().size, 11);
    // The operator moves "amount" to the front and widens "label".
    view_->horizontalHeader()->moveSection(2, 0);
    // setColumnWidth takes the logical index, so "label" is widened, and it shows up third once
    // "amount" has moved to the front.
    view_->setColumnWidth(1, 123);
    qs::ColumnsList& after = grid_->VisibleColumns();
    QCOMPARE(after[0]->Title().caption, std::string("amount"));
    QCOMPARE(after[1]->Title().caption, std::string("n"));
    QCOMPARE(after[2]->Title().caption, std::string("label"));
    QCOMPARE(after[2]->Width(), 123);
}

void GridAdapterTest::controlsFreezeAndPositionReturns() {
    Open(u"SELECT n, label FROM t ORDER BY n"_qs);
    query_->FetchAll(1000);
    // Row 70 of the 120 fetched rows is far enough down that scrolling to it moves the scroll bar.
    view_->setCurrentIndex(query_->index(70, 1));
    view_->scrollTo(query_->index(70, 1));
    const int scroll = view_->verticalScrollBar()->value();
    QVERIFY(scroll > 0);
    qs::Dataset* ds = grid_->DataSet();
    // Two calls nest, so the view stays frozen until both are matched by EnableControls.
    ds->DisableControls();
    ds->DisableControls();
    QVERIFY(!view_->updatesEnabled());
    grid_->SaveBookmark();
    for (ds->First(); !ds->Eof(); ds->Next()) {
    }
    // The scroll position is reset so RestoreBookmark has to bring back both the current cell and
    // the scroll value.
    view_->verticalScrollBar()->setValue(0);
    grid_->RestoreBookmark();
    ds->EnableControls();
    QVERIFY(!view_->updatesEnabled());  // the calls nest
    ds->EnableControls();
    QVERIFY(view_->updatesEnabled());
    QCOMPARE(grid_->DisableCount(), 0);
    QCOMPARE(view_->currentIndex().row(), 70);
    QCOMPARE(view_->currentIndex().column(), 1);
    QCOMPARE(view_->verticalScrollBar()->value(), scroll);
}

void GridAdapterTest::closedDatasetRefusesTheWalk() {
    // No query is opened, so the dataset is closed, reports 0 rows and Eof, and throws on First.
    qs::Dataset* ds = grid_->DataSet();
    QCOMPARE(ds->RecordCount(), 0);
    QVERIFY(ds->Eof());
    try {
        ds->First();
        QFAIL("First on a closed dataset did not fail");
    } catch (const qs::Error& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 u"Cannot perform this operation on a closed dataset."_qs);
    }
}

void GridAdapterTest::systemColoursComeFromThePalette() {
    QPalette palette = QGuiApplication::palette();
    const QPalette saved = palette;
    palette.setColor(QPalette::Base, QColor(0x10, 0x20, 0x30));
    palette.setColor(QPalette::WindowText, QColor(0x01, 0x02, 0x03));
    palette.setColor(QPalette::Button, QColor(0xAA, 0xBB, 0xCC));
    QGuiApplication::setPalette(palette);
    const qs::SystemColors& colors = grid_->Colors();
    // The expected values keep red in the low byte, so Base 0x10,0x20,0x30 reads back as 0x302010.
    QCOMPARE(colors.Rgb(5), 0x302010);
    QCOMPARE(colors.Rgb(8), 0x030201);
    QCOMPARE(colors.Rgb(15), 0xCCBBAA);
    QGuiApplication::setPalette(saved);
}

void GridAdapterTest::exportedCellsCarryTheValues() {
    Open(u"SELECT n, label, amount, day, big FROM t WHERE n <= 2 ORDER BY n"_qs);
    const QString file = dir_.filePath(u"cells.xlsx"_qs);
    qs::SaveGridToExportFile(qs::ExportClassOf<qs::GridExportAsXlsx>(), *grid_, file.toStdString(),
                             true);
    const QStringList rows = qs::test::ReadSheet(file);
    // Integers and decimals as numbers, dates as the grid shows them, large integers as text.
    QCOMPARE(rows, (QStringList{u"n\tlabel\tamount\tday\tbig"_qs,
                                u"1\trow 1\t1.25\t2024-01-02\t10000000000"_qs,
                                u"2\trow 2\t2.5\t2024-01-03\t20000000000"_qs}));
    // Row 2 of the sheet is the first data row; openpyxl type n is numeric and s is string, so day
    // and big are stored as text.
    const QString types = qs::test::RunPython(
        u"import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "print(','.join(c.data_type for c in ws[2]))\n"_qs,
        {file});
    QCOMPARE(types.trimmed(), u"n,s,n,s,s"_qs);
}

QS_REGISTER_TEST(GridAdapterTest);
#include "grid_adapter_test.moc"
