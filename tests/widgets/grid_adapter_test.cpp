// SPDX-License-Identifier: Apache-2.0
#include "widgets/grid_adapter.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "db/connection.h"
#include "db/query.h"
#include "export/grid_export.h"
#include "tests/support/databases.h"
#include "tests/support/test_main.h"
#include "tests/support/workbooks.h"
#include "widgets/data_grid.h"
#include "xlsx/grid_export_as_xlsx.h"

// Checks GridAdapter over a DataGrid and its query from several sides: walking the records as a
// dataset, columns that follow the grid's order and widths, nested control freezing with
// bookmarks, palette colours, and workbook export that reads cells as the grid holds them.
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
    void exportReadsCellsAsTheGridHoldsThem();

  private:
    void Open(const QString& sql);

    // One temporary folder serves the whole test object, so the database and the workbooks of
    // every test share it.
    QTemporaryDir dir_;
    QString db_path_;
    std::unique_ptr<qs::Connection> connection_;
    std::unique_ptr<qs::Query> query_;
    std::unique_ptr<qs::DataGrid> view_;
    std::unique_ptr<qs::GridAdapter> grid_;
};

// Each test starts from a fresh 120-row table. Removing the file first keeps CREATE TABLE from
// failing on the table the previous test left. Row n holds n, 'row n', n * 1.25, the day n days
// after 2024-01-01 and n * 10000000000; n = 2 gives 2.5, 2024-01-03 and 20000000000.
void GridAdapterTest::init() {
    db_path_ = dir_.filePath(u"grid.db"_qs);
    QFile::remove(db_path_);
    qs::test::Direct setup(qs::test::SqliteDefinition(db_path_));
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
    // The fixed font is what columnsFollowTheGrid expects the adapter's columns to report.
    view_->setFont(QFont(u"Tahoma"_qs, 11));
    view_->SetQuery(query_.get());
    view_->resize(600, 400);
    view_->show();
    // The adapter is built before any query is opened, so closedDatasetRefusesTheWalk sees a
    // closed dataset.
    grid_ = std::make_unique<qs::GridAdapter>(view_.get(), query_.get());
}

// Resets in reverse order of creation: the adapter goes before the view and query it was given,
// and the query before its connection.
void GridAdapterTest::cleanup() {
    grid_.reset();
    view_.reset();
    query_.reset();
    connection_.reset();
}

// Closing first lets a test replace the SQL that a previous Open ran.
void GridAdapterTest::Open(const QString& sql) {
    query_->Close();
    query_->SetSqlText(sql);
    query_->Open();
}

// The dataset counts only the fetched rows: the first open fetches 50 and FetchAll brings the
// other 70. The walk must then give RecNo 1 to 120, with field n equal to the record number.
void GridAdapterTest::walkCoversFetchedRowsInOrder() {
    Open(u"SELECT n, label FROM t ORDER BY n"_qs);
    qs::Dataset* ds = grid_->DataSet();
    QVERIFY(ds->IsSequenced());
    QCOMPARE(ds->RecordCount(), 50);  // what the grid has fetched so far
    query_->FetchAll(1000);
    QCOMPARE(ds->RecordCount(), 120);
    // The field is taken once and read after each Next, so its value must follow the current
    // record.
    qs::Field* n = grid_->VisibleColumns()[0]->GetField();
    int seen = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        ++seen;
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
    // Titles carry clBtnFace and cells clWindow.
    QCOMPARE(before[0]->Title().color, qs::clBtnFace);
    QCOMPARE(before[0]->GetColor(), qs::clWindow);
    QCOMPARE(before[0]->GetFont().name, std::string("Tahoma"));
    QCOMPARE(before[0]->GetFont().size, 11);
    // The operator moves "amount" to the front and widens "label".
    view_->horizontalHeader()->moveSection(2, 0);
    view_->setColumnWidth(1, 123);
    // Read again after the change, the list follows the visual order. Moving section 2 to the
    // front gives amount, n, label, and label (logical column 1, now third) has the width 123.
    qs::ColumnsList& after = grid_->VisibleColumns();
    QCOMPARE(after[0]->Title().caption, std::string("amount"));
    QCOMPARE(after[1]->Title().caption, std::string("n"));
    QCOMPARE(after[2]->Title().caption, std::string("label"));
    QCOMPARE(after[2]->Width(), 123);
}

// Disables twice and enables twice. In between, the walk passes all 120 records and the scroll bar
// is reset to 0. The restored bookmark must bring back cell (70, 1) and the earlier scroll value.
void GridAdapterTest::controlsFreezeAndPositionReturns() {
    Open(u"SELECT n, label FROM t ORDER BY n"_qs);
    query_->FetchAll(1000);
    view_->setCurrentIndex(query_->index(70, 1));
    view_->scrollTo(query_->index(70, 1));
    const int scroll = view_->verticalScrollBar()->value();
    QVERIFY(scroll > 0);
    qs::Dataset* ds = grid_->DataSet();
    ds->DisableControls();
    ds->DisableControls();
    QVERIFY(!view_->updatesEnabled());
    // The bookmark is saved before the walk moves the record and restored while updates are still
    // off.
    grid_->SaveBookmark();
    for (ds->First(); !ds->Eof(); ds->Next()) {
    }
    view_->verticalScrollBar()->setValue(0);
    grid_->RestoreBookmark();
    ds->EnableControls();
    QVERIFY(!view_->updatesEnabled());  // the calls nest
    ds->EnableControls();
    QVERIFY(view_->updatesEnabled());
    // Equal numbers of disable and enable calls bring the count back to zero.
    QCOMPARE(grid_->DisableCount(), 0);
    QCOMPARE(view_->currentIndex().row(), 70);
    QCOMPARE(view_->currentIndex().column(), 1);
    QCOMPARE(view_->verticalScrollBar()->value(), scroll);
}

// No query was opened here, so the dataset is closed. RecordCount and Eof answer quietly, but
// First throws a qs::Error with the message the operator reads.
void GridAdapterTest::closedDatasetRefusesTheWalk() {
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

// Palette entries map to system colour indexes: Base to 5, WindowText to 8, Button to 15. Rgb puts
// red in the low byte, so (0x10, 0x20, 0x30) reads 0x302010.
void GridAdapterTest::systemColoursComeFromThePalette() {
    QPalette palette = QGuiApplication::palette();
    const QPalette saved = palette;
    palette.setColor(QPalette::Base, QColor(0x10, 0x20, 0x30));
    palette.setColor(QPalette::WindowText, QColor(0x01, 0x02, 0x03));
    palette.setColor(QPalette::Button, QColor(0xAA, 0xBB, 0xCC));
    QGuiApplication::setPalette(palette);
    const qs::SystemColors& colors = grid_->Colors();
    QCOMPARE(colors.Rgb(5), 0x302010);
    QCOMPARE(colors.Rgb(8), 0x030201);
    QCOMPARE(colors.Rgb(15), 0xCCBBAA);
    // Puts the application's palette back so later tests see their usual colours.
    QGuiApplication::setPalette(saved);
}

// Rows 1 and 2 only. ReadSheet prints numbers through repr, so 2 * 1.25 shows as 2.5; the big
// column is text, so its digits appear as written.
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
    // ws[2] is the first data row, because row 1 holds the titles; 'n' marks a number cell and 's'
    // a string cell.
    const QString types = qs::test::RunPython(
        u"import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "print(','.join(c.data_type for c in ws[2]))\n"_qs,
        {file});
    QCOMPARE(types.trimmed(), u"n,s,n,s,s"_qs);
}

void GridAdapterTest::exportReadsCellsAsTheGridHoldsThem() {
    // The export reads stored values without the grid's own conversions: what it gets must be
    // the grid's text and the grid's value, for the usual forms and the odd ones (texts in date
    // columns that are no dates, milliseconds, early years, values of another kind).
    qs::test::Direct setup(qs::test::SqliteDefinition(db_path_));
    // Row 1 has usual forms with milliseconds and non-ASCII text. Row 2 has early years, an empty
    // string and a negative amount. Row 3 has texts that are no valid dates or numbers. Row 4 has
    // values of another storage class in each column. Row 5 is all NULL.
    QCOMPARE(setup.Exec({u"CREATE TABLE odd (id INTEGER PRIMARY KEY, d DATE, ts DATETIME, tm TIME, "
                         "s VARCHAR(10), m NUMERIC(9,2), b BOOLEAN)"_qs,
                         u"INSERT INTO odd VALUES (1, '2024-02-29', '2024-01-05 10:20:30.123', "
                         "'10:20:30.004', 'ไทย 😀', 12.345, 1)"_qs,
                         u"INSERT INTO odd VALUES (2, '0999-12-31', '0001-01-01 00:00:00', "
                         "'23:59:59', '', -0.5, 0)"_qs,
                         u"INSERT INTO odd VALUES (3, '2024-02-30', '2024-01-05T10:20:30', '7:00', "
                         "'x', 'abc', 'yes')"_qs,
                         u"INSERT INTO odd VALUES (4, 20240105, 1.5, 7, 42, X'00', NULL)"_qs,
                         u"INSERT INTO odd VALUES (5, NULL, NULL, NULL, NULL, NULL, NULL)"_qs}),
             QString());
    Open(u"SELECT d, ts, tm, s, m, b FROM odd ORDER BY id"_qs);
    qs::Dataset* ds = grid_->DataSet();
    const qs::ColumnsList& cols = grid_->VisibleColumns();
    qsizetype row = 0;
    // The model row counts from 0 alongside the dataset walk, so each record's fields are compared
    // with the query's own cell at the same place.
    for (ds->First(); !ds->Eof(); ds->Next(), ++row) {
        for (int c = 0; c < int(cols.size()); ++c) {
            const QString where = u"row %1 column %2"_qs.arg(row).arg(c);
            qs::Field* f = cols[std::size_t(c)]->GetField();
            QCOMPARE(QString::fromStdString(cols[std::size_t(c)]->DisplayText()),
                     query_->CellDisplayText(row, c));
            const QVariant v = query_->Value(row, c);
            const qs::FieldValue fv = f->Value();
            QCOMPARE(f->IsNull(), v.isNull());
            // The variant's type decides which FieldValue kind must match: no type means a null
            // field, dates and times must be DateTime, strings may be Text or Decimal, and any
            // other type fails with its place.
            switch (v.typeId()) {
                case QMetaType::UnknownType:
                    QVERIFY2(fv.kind == qs::FieldValue::Null, qPrintable(where));
                    break;
                case QMetaType::QDate:
                case QMetaType::QDateTime:
                case QMetaType::QTime: {
                    QVERIFY2(fv.kind == qs::FieldValue::DateTime, qPrintable(where));
                    // A bare date becomes midnight UTC and a bare time that time on 1899-12-30, so
                    // every temporal variant compares as one date and time.
                    const QDateTime dt = v.typeId() == QMetaType::QDate
                                             ? v.toDate().startOfDay(Qt::UTC)
                                         : v.typeId() == QMetaType::QTime
                                             ? QDateTime(QDate(1899, 12, 30), v.toTime(), Qt::UTC)
                                             : v.toDateTime();
                    // Both sides are rebuilt in UTC from their parts, so time spec and offset play
                    // no part. Milliseconds come from nanosecond / 1000000, so 123000000 gives
                    // 123.
                    QCOMPARE(QDateTime(QDate(fv.dt.year, fv.dt.month, fv.dt.day),
                                       QTime(fv.dt.hour, fv.dt.minute, fv.dt.second,
                                             fv.dt.nanosecond / 1000000),
                                       Qt::UTC),
                             QDateTime(dt.date(), dt.time(), Qt::UTC));
                    break;
                }
                case QMetaType::QString: {
                    QVERIFY2(fv.kind == qs::FieldValue::Text || fv.kind == qs::FieldValue::Decimal,
                             qPrintable(where));
                    QCOMPARE(QString::fromUtf8(fv.s.data(), qsizetype(fv.s.size())), v.toString());
                    break;
                }
                case QMetaType::Bool:
                    QVERIFY2(fv.kind == qs::FieldValue::Bool, qPrintable(where));
                    QCOMPARE(fv.b, v.toBool());
                    break;
                case QMetaType::Double:
                    QVERIFY2(fv.kind == qs::FieldValue::Float, qPrintable(where));
                    QCOMPARE(fv.f, v.toDouble());
                    break;
                case QMetaType::LongLong:
                    QVERIFY2(fv.kind == qs::FieldValue::Int, qPrintable(where));
                    QCOMPARE(fv.i, v.toLongLong());
                    break;
                case QMetaType::QByteArray:
                    QVERIFY2(fv.kind == qs::FieldValue::Bytes, qPrintable(where));
                    QCOMPARE(QByteArray(fv.s.data(), qsizetype(fv.s.size())), v.toByteArray());
                    break;
                default:
                    QFAIL(qPrintable(where + u": "_qs + QString::fromLatin1(v.typeName())));
            }
        }
    }
    // All five rows were walked, the all-NULL one included.
    QCOMPARE(row, 5);
    // The texts that are no dates stay text; the dates are stored as dates.
    QCOMPARE(query_->Cell(0, 0).kind, qs::CellKind::Date);
    QCOMPARE(query_->Cell(2, 0).kind, qs::CellKind::Other);
    QCOMPARE(query_->CellDisplayText(2, 0), u"2024-02-30"_qs);
    QCOMPARE(query_->CellDisplayText(0, 1), u"2024-01-05 10:20:30.123"_qs);
    QCOMPARE(query_->CellDisplayText(1, 0), u"0999-12-31"_qs);
}

// Registers the class under the name GridAdapterTest, which the program's first argument can
// select.
QS_REGISTER_TEST(GridAdapterTest);
#include "grid_adapter_test.moc"
