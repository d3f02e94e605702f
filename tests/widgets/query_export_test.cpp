// SPDX-License-Identifier: Apache-2.0
// A query's result as the export reads it through the grid adapter: the field types, display
// texts and values of each back end, and a result whose fetch broke off.
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "db/connection.h"
#include "db/query.h"
#include "export/grid.h"
#include "export/grid_export.h"
#include "tests/support/backends.h"
#include "tests/support/error_of.h"
#include "tests/support/test_main.h"
#include "widgets/data_grid.h"
#include "widgets/grid_adapter.h"
#include "xlsx/grid_export_as_xlsx.h"

namespace {

using qs::test::ErrorOf;

QString TypeName(qs::FieldType t) {
    switch (t) {
        case qs::ftString:
            return u"ftString"_qs;
        case qs::ftWideString:
            return u"ftWideString"_qs;
        case qs::ftFixedChar:
            return u"ftFixedChar"_qs;
        case qs::ftFixedWideChar:
            return u"ftFixedWideChar"_qs;
        case qs::ftSmallint:
            return u"ftSmallint"_qs;
        case qs::ftInteger:
            return u"ftInteger"_qs;
        case qs::ftLargeint:
            return u"ftLargeint"_qs;
        case qs::ftFloat:
            return u"ftFloat"_qs;
        case qs::ftSingle:
            return u"ftSingle"_qs;
        case qs::ftBCD:
            return u"ftBCD"_qs;
        case qs::ftFMTBcd:
            return u"ftFMTBcd"_qs;
        case qs::ftDate:
            return u"ftDate"_qs;
        case qs::ftTime:
            return u"ftTime"_qs;
        case qs::ftDateTime:
            return u"ftDateTime"_qs;
        case qs::ftTimeStamp:
            return u"ftTimeStamp"_qs;
        case qs::ftBoolean:
            return u"ftBoolean"_qs;
        case qs::ftMemo:
            return u"ftMemo"_qs;
        case qs::ftWideMemo:
            return u"ftWideMemo"_qs;
        case qs::ftBlob:
            return u"ftBlob"_qs;
        case qs::ftBytes:
            return u"ftBytes"_qs;
        case qs::ftVarBytes:
            return u"ftVarBytes"_qs;
        case qs::ftGuid:
            return u"ftGuid"_qs;
        default:
            return u"ft#%1"_qs.arg(int(t));
    }
}

// The export's view of a value, as one short text.
QString Describe(const qs::FieldValue& v) {
    // Decoding v.s once serves both Decimal and Text as UTF-8, while Bytes re-reads the same raw
    // bytes as hex, so bytes that are not valid UTF-8 still show exactly.
    const QString s = QString::fromUtf8(v.s.data(), static_cast<qsizetype>(v.s.size()));
    switch (v.kind) {
        case qs::FieldValue::Null:
            return u"Null"_qs;
        case qs::FieldValue::Bool:
            return v.b ? u"Bool:1"_qs : u"Bool:0"_qs;
        case qs::FieldValue::Int:
            return u"Int:%1"_qs.arg(v.i);
        case qs::FieldValue::Float:
            // 17 significant digits are enough to tell any two doubles apart, so a value that
            // drifted in conversion shows up instead of rounding to the expected text.
            return u"Float:%1"_qs.arg(v.f, 0, 'g', 17);
        case qs::FieldValue::Decimal:
            return u"Decimal:"_qs + s;
        case qs::FieldValue::Text:
            return u"Text:"_qs + s;
        case qs::FieldValue::Bytes:
            return u"Bytes:"_qs +
                   QString::fromLatin1(QByteArray(v.s.data(), qsizetype(v.s.size())).toHex());
        case qs::FieldValue::DateTime:
            // Each part except the year is zero-padded to two digits, so month 1 prints "01"; a
            // time-only value is expected on 1899-12-30.
            return u"DateTime:%1-%2-%3 %4:%5:%6"_qs.arg(v.dt.year)
                .arg(v.dt.month, 2, 10, QChar(u'0'))
                .arg(v.dt.day, 2, 10, QChar(u'0'))
                .arg(v.dt.hour, 2, 10, QChar(u'0'))
                .arg(v.dt.minute, 2, 10, QChar(u'0'))
                .arg(v.dt.second, 2, 10, QChar(u'0'));
    }
    // Reached only when kind holds none of the enumerators listed above; the empty text then fails
    // the comparison.
    return {};
}

// One result column of the type test: its declaration per backend, the literal stored, and
// what comes back per backend as "type|display text|export value". The ODBC column shows what
// the SQLite ODBC driver reports: DECIMAL as VARCHAR, NUMERIC as DOUBLE, BLOB as BINARY, CLOB
// and CHAR as VARCHAR; the field types follow the driver's description.
struct TypeCase {
    // Used in the CREATE statement and compared, lowercased, with the name the query reports for
    // the field.
    const char* column;
    // ODBC has no declaration of its own: the test picks firebird or postgres by backend and
    // sqlite for every other backend, ODBC included.
    const char* sqlite;
    const char* firebird;
    const char* postgres;
    // Inserted verbatim into the VALUES list, so quoting and casts belong in the text; ODBC again
    // uses the sqlite form.
    const char* literal_sqlite;
    const char* literal_firebird;
    const char* literal_postgres;
    // Unlike the declarations, the expectations differ between SQLite and ODBC, so the test
    // chooses among them by backend name.
    const char* expect_sqlite;
    const char* expect_odbc;
    const char* expect_firebird;
    const char* expect_postgres;
};

// The cases' order is the table's column order after id, so case i is result column i + 1.
const TypeCase kTypeCases[] = {
    {"i", "INTEGER", "INTEGER", "integer", "42", "42", "42", "ftInteger|42|Int:42",
     "ftInteger|42|Int:42", "ftInteger|42|Int:42", "ftInteger|42|Int:42"},
    {"big", "BIGINT", "BIGINT", "bigint", "9000000000", "9000000000", "9000000000",
     "ftLargeint|9000000000|Int:9000000000", "ftLargeint|9000000000|Int:9000000000",
     "ftLargeint|9000000000|Int:9000000000", "ftLargeint|9000000000|Int:9000000000"},
    {"neg", "BIGINT", "BIGINT", "bigint", "-9000000000", "-9000000000", "-9000000000",
     "ftLargeint|-9000000000|Int:-9000000000", "ftLargeint|-9000000000|Int:-9000000000",
     "ftLargeint|-9000000000|Int:-9000000000", "ftLargeint|-9000000000|Int:-9000000000"},
    {"sm", "SMALLINT", "SMALLINT", "smallint", "-7", "-7", "-7", "ftSmallint|-7|Int:-7",
     "ftSmallint|-7|Int:-7", "ftSmallint|-7|Int:-7", "ftSmallint|-7|Int:-7"},
    {"dbl", "DOUBLE", "DOUBLE PRECISION", "double precision", "1.5", "1.5", "1.5",
     "ftFloat|1.5|Float:1.5", "ftFloat|1.5|Float:1.5", "ftFloat|1.5|Float:1.5",
     "ftFloat|1.5|Float:1.5"},
    {"dc", "DECIMAL(9,2)", "DECIMAL(9,2)", "numeric(9,2)", "12.5", "12.5", "12.5",
     "ftBCD|12.50|Decimal:12.50", "ftString|12.5|Text:12.5", "ftBCD|12.50|Decimal:12.50",
     "ftBCD|12.50|Decimal:12.50"},
    {"num", "NUMERIC(18,4)", "NUMERIC(18,4)", "numeric(18,4)", "1234.5678", "1234.5678",
     "1234.5678", "ftBCD|1234.5678|Decimal:1234.5678", "ftFloat|1234.5678|Float:1234.5678",
     "ftBCD|1234.5678|Decimal:1234.5678", "ftBCD|1234.5678|Decimal:1234.5678"},
    {"wide", "NUMERIC(30,10)", "NUMERIC(18,10)", "numeric(30,10)", "'12345.6789012345'",
     "12345.6789012345", "12345.6789012345", "ftFMTBcd|12345.6789012345|Decimal:12345.6789012345",
     "ftFloat|12345.6789012345|Float:12345.6789012345",
     "ftFMTBcd|12345.6789012345|Decimal:12345.6789012345",
     "ftFMTBcd|12345.6789012345|Decimal:12345.6789012345"},
    {"d", "DATE", "DATE", "date", "'2024-01-05'", "'2024-01-05'", "'2024-01-05'",
     "ftDate|2024-01-05|DateTime:2024-01-05 00:00:00",
     "ftDate|2024-01-05|DateTime:2024-01-05 00:00:00",
     "ftDate|2024-01-05|DateTime:2024-01-05 00:00:00",
     "ftDate|2024-01-05|DateTime:2024-01-05 00:00:00"},
    {"ts", "DATETIME", "TIMESTAMP", "timestamp", "'2024-01-05 10:20:30'", "'2024-01-05 10:20:30'",
     "'2024-01-05 10:20:30'", "ftDateTime|2024-01-05 10:20:30|DateTime:2024-01-05 10:20:30",
     "ftTimeStamp|2024-01-05 10:20:30|DateTime:2024-01-05 10:20:30",
     "ftTimeStamp|2024-01-05 10:20:30|DateTime:2024-01-05 10:20:30",
     "ftTimeStamp|2024-01-05 10:20:30|DateTime:2024-01-05 10:20:30"},
    {"tm", "TIME", "TIME", "time", "'11:22:33'", "'11:22:33'", "'11:22:33'",
     "ftTime|11:22:33|DateTime:1899-12-30 11:22:33", "ftTime|11:22:33|DateTime:1899-12-30 11:22:33",
     "ftTime|11:22:33|DateTime:1899-12-30 11:22:33",
     "ftTime|11:22:33|DateTime:1899-12-30 11:22:33"},
    {"vc", "VARCHAR(20)", "VARCHAR(20)", "varchar(20)", "'ไทย ü'", "'ไทย ü'", "'ไทย ü'",
     "ftWideString|ไทย ü|Text:ไทย ü", "ftString|ไทย ü|Text:ไทย ü", "ftWideString|ไทย ü|Text:ไทย ü",
     "ftWideString|ไทย ü|Text:ไทย ü"},
    {"ch", "CHAR(5)", "CHAR(5)", "char(5)", "'ab'", "'ab'", "'ab'", "ftWideString|ab|Text:ab",
     "ftString|ab|Text:ab", "ftFixedWideChar|ab|Text:ab", "ftFixedWideChar|ab|Text:ab"},
    {"b", "BOOLEAN", "BOOLEAN", "boolean", "1", "TRUE", "true", "ftBoolean|True|Bool:1",
     "ftBoolean|True|Bool:1", "ftBoolean|True|Bool:1", "ftBoolean|True|Bool:1"},
    {"bl", "BLOB", "BLOB SUB_TYPE 0", "bytea", "X'0102'", "X'0102'", "'\\x0102'::bytea",
     "ftBlob|(BLOB)|Bytes:0102", "ftBytes|(BYTES)|Bytes:0102", "ftBlob|(BLOB)|Bytes:0102",
     "ftBlob|(BLOB)|Bytes:0102"},
    {"m", "CLOB", "BLOB SUB_TYPE TEXT", "text", "'memo ä'", "'memo ä'", "'memo ä'",
     "ftWideMemo|(WIDEMEMO)|Text:memo ä", "ftString|memo ä|Text:memo ä",
     "ftWideMemo|(WIDEMEMO)|Text:memo ä", "ftWideString|memo ä|Text:memo ä"},
};

}  // namespace

// fieldTypesAndValues_data gets its rows from qs::test::AddBackendRows, so fieldTypesAndValues
// runs once for each of them, while brokenFetchLeavesTheResultIncomplete needs a PG server
// definition.
class QueryExportTest : public QObject {
    Q_OBJECT
  private slots:
    void fieldTypesAndValues_data() { qs::test::AddBackendRows(); }
    void fieldTypesAndValues();
    void brokenFetchLeavesTheResultIncomplete();

  private:
    // Holds the target of the refused export and lives as long as the test object.
    QTemporaryDir dir_;
};

// Builds one table with a column per case plus id, fills row 1 with the literals and row 2 with
// only its id so every other column is NULL, then reads both rows through the grid adapter.
void QueryExportTest::fieldTypesAndValues() {
    QS_BACKEND(b, u"types.db"_qs);
    const QString table = u"qs_p_types"_qs;
    QStringList columns{u"id INTEGER NOT NULL PRIMARY KEY"_qs};
    QStringList names{u"id"_qs}, values{u"1"_qs};
    for (const TypeCase& c : kTypeCases) {
        // Firebird and Postgres get their own declarations; every other backend falls through to
        // the sqlite text.
        const char* decl = b.Firebird() ? c.firebird : b.Postgres() ? c.postgres : c.sqlite;
        const char* literal = b.Firebird()   ? c.literal_firebird
                              : b.Postgres() ? c.literal_postgres
                                             : c.literal_sqlite;
        // For the "dc" case on SQLite this gives "dc DECIMAL(9,2)".
        columns << QString::fromLatin1(c.column) + u' ' + QString::fromLatin1(decl);
        names << QString::fromLatin1(c.column);
        // fromUtf8 rather than fromLatin1, because the text literals hold Thai letters and
        // umlauts.
        values << QString::fromUtf8(literal);
    }
    // The statements from b.Recreate run first, then the two inserts, all in one Exec.
    QStringList setup = b.Recreate(table, columns.join(u", "_qs));
    setup << u"INSERT INTO %1 (%2) VALUES (%3)"_qs.arg(table, names.join(u", "_qs),
                                                       values.join(u", "_qs))
          << u"INSERT INTO %1 (id) VALUES (2)"_qs.arg(table);
    // Exec answers with an empty text on success, so a failing statement shows its error in the
    // comparison.
    QCOMPARE(b.direct->Exec(setup), QString());

    qs::Connection connection;
    connection.SetParams(b.definition);
    qs::Query query(&connection);
    qs::DataGrid view;
    // The view must know the query before the adapter is built over both, since the adapter reads
    // columns through the view.
    view.SetQuery(&query);
    qs::GridAdapter grid(&view, &query);
    query.SetSqlText(u"SELECT * FROM %1 ORDER BY id"_qs.arg(table));
    query.Open();
    // 16 cases plus the id column give 17 fields.
    QCOMPARE(query.FieldCount(), int(std::size(kTypeCases)) + 1);
    // One row of values and one of NULLs.
    QCOMPARE(query.RecordCount(), 2);

    qs::Dataset* ds = grid.DataSet();
    qs::ColumnsList& cols = grid.VisibleColumns();
    // Every field is a visible column, so a column index equals a field index.
    QCOMPARE(int(cols.size()), query.FieldCount());
    ds->First();
    QStringList got_all, expected_all;
    for (std::size_t i = 0; i < std::size(kTypeCases); ++i) {
        const TypeCase& c = kTypeCases[i];
        // Skips the id column at index 0.
        const int column = int(i) + 1;
        const char* expect = b.name == u"SQLite" ? c.expect_sqlite
                             : b.name == u"ODBC" ? c.expect_odbc
                             : b.Firebird()      ? c.expect_firebird
                                                 : c.expect_postgres;
        qs::Field* field = cols[std::size_t(column)]->GetField();
        // For "dc" on SQLite this builds "ftBCD|12.50|Decimal:12.50": the type, the grid's display
        // text and the value the export reads.
        const QString got = TypeName(field->DataType()) + u'|' +
                            QString::fromStdString(cols[std::size_t(column)]->DisplayText()) +
                            u'|' + Describe(field->Value());
        got_all << QString::fromLatin1(c.column) + u' ' + got;
        expected_all << QString::fromLatin1(c.column) + u' ' + QString::fromUtf8(expect);
        QCOMPARE(query.Field(column).name.toLower(), QString::fromLatin1(c.column));
    }
    // On a mismatch the whole list is printed so all differing columns show at once; the
    // item-by-item loop then stops at the first.
    if (got_all != expected_all) qInfo().noquote() << got_all.join(u"\n"_qs);
    for (qsizetype i = 0; i < got_all.size(); ++i) QCOMPARE(got_all[i], expected_all[i]);
    // The row of NULLs: no value, an empty display text, class descriptions for BLOB kinds.
    ds->Next();
    // The second row, id 2, must be there.
    QVERIFY(!ds->Eof());
    for (std::size_t i = 0; i < std::size(kTypeCases); ++i) {
        // i + 1 again skips id.
        qs::Column* column = cols[i + 1];
        QCOMPARE(Describe(column->GetField()->Value()), u"Null"_qs);
        const QString display = QString::fromStdString(column->DisplayText());
        const qs::FieldType t = column->GetField()->DataType();
        // BLOB kinds show a class description even for NULL, in mixed case, while a row with a
        // value shows it in capitals, such as "(BLOB)".
        if (t == qs::ftBlob)
            QCOMPARE(display, u"(Blob)"_qs);
        else if (t == qs::ftBytes)
            QCOMPARE(display, u"(Bytes)"_qs);
        else if (t == qs::ftWideMemo)
            QCOMPARE(display, u"(WideMemo)"_qs);
        else
            QCOMPARE(display, QString());
    }
    ds->Next();
    // Only the two inserted rows exist.
    QVERIFY(ds->Eof());
    // Numbers are right-aligned, everything else left-aligned.
    QCOMPARE(cols[1]->GetAlignment(), qs::taRightJustify);
    // cols[1] is the integer column "i"; the last column is the memo case "m".
    QCOMPARE(cols[std::size_t(query.FieldCount() - 1)]->GetAlignment(), qs::taLeftJustify);
}

void QueryExportTest::brokenFetchLeavesTheResultIncomplete() {
    // The server ends our session while the rest of a large result is fetched: the rows that
    // came stay, the result says it is incomplete and why, and nothing exports it as whole.
    const QStringList def = qs::test::ServerDefinition(u"PG"_qs);
    QS_REQUIRE_SERVER(def);
    // A second, separate session that finds the query's server process and ends it.
    qs::test::Direct admin(def);
    qs::Connection connection;
    connection.SetParams(def);
    qs::Query query(&connection);
    qs::DataGrid view;
    view.SetQuery(&query);
    qs::GridAdapter grid(&view, &query);
    // A name of this process's own tells our statement from those of other test runs.
    const QString mark = u"pad_%1"_qs.arg(QCoreApplication::applicationPid());
    // 300000 rows with a 40-character pad make the result larger than one rowset, so most of it is
    // still on the server when the session is ended.
    const QString sql =
        u"SELECT g, repeat('x', 40) AS %1 FROM generate_series(1, 300000) g"_qs.arg(mark);
    query.SetSqlText(sql);
    query.Open();
    // Open fetches only the first rowset.
    QCOMPARE(query.RecordCount(), qsizetype(qs::Query::kRowsetSize));
    // Matching "<mark> FROM" in the statement text finds the query's session; pg_backend_pid() is
    // excluded because the admin's own statement contains that text too.
    const QVariant pid = admin.Scalar(
        u"SELECT pid FROM pg_stat_activity WHERE position('%1 FROM' in query) > 0 AND pid <> "
        "pg_backend_pid()"_qs.arg(mark));
    QVERIFY(pid.isValid());
    // Created before the termination, so it counts only the changes that follow.
    QSignalSpy completeness(&query, &qs::Query::CompletenessChanged);
    QVERIFY(admin.Scalar(u"SELECT pg_terminate_backend(%1)"_qs.arg(pid.toLongLong())).toBool());

    // The largest limit asks for every remaining row; the ended session makes the fetch fail, and
    // ErrorOf returns its message.
    const QString error = ErrorOf([&] { query.FetchAll(std::numeric_limits<qsizetype>::max()); });
    // The wording depends on the server and client, so either fragment is accepted.
    QVERIFY2(error.contains(u"terminat"_qs) || error.contains(u"closed"_qs), qPrintable(error));
    // The query stays open and counts as fully fetched, since nothing more can come, yet marks
    // itself incomplete.
    QVERIFY(query.Active());
    QVERIFY(query.AllFetched());
    QVERIFY(query.Incomplete());
    QCOMPARE(query.IncompleteReason(), error);
    // The failure changes completeness exactly once.
    QCOMPARE(completeness.count(), 1);
    const qsizetype kept = query.RecordCount();
    // At least the first rowset survives, but never the whole result.
    QVERIFY(kept >= qs::Query::kRowsetSize && kept < 300000);
    // The series starts at 1, so row r must hold r + 1: the kept rows are the result's prefix, in
    // order.
    for (qsizetype r = 0; r < kept; ++r) QCOMPARE(query.Value(r, 0).toLongLong(), r + 1);

    // Asking again gives the same refusal, naming the database's message; the export's walk
    // refuses as well and no file is written.
    const QString refused = ErrorOf([&] { query.CheckComplete(); });
    QVERIFY2(refused.contains(u"incomplete"_qs) && refused.contains(error), qPrintable(refused));
    // Nothing is left to fetch, so a second FetchAll returns without an error.
    QCOMPARE(ErrorOf([&] { query.FetchAll(std::numeric_limits<qsizetype>::max()); }),
             u"<no error>"_qs);
    QCOMPARE(ErrorOf([&] { query.CheckComplete(); }), refused);
    const QString file = dir_.filePath(u"partial.xlsx"_qs);
    // The export checks completeness before writing, so it fails with the same refusal and creates
    // no file.
    QCOMPARE(ErrorOf([&] {
                 qs::SaveGridToExportFile(qs::ExportClassOf<qs::GridExportAsXlsx>(), grid,
                                          file.toStdString(), true);
             }),
             refused);
    QVERIFY(!QFile::exists(file));

    // Running the statement again gives the whole result.
    query.Close();
    QVERIFY(!query.Incomplete());
    QCOMPARE(completeness.count(), 2);
    // The server session behind this connection was ended, so it is marked not connected before
    // the query opens again.
    connection.SetConnected(false);
    query.Open();
    QVERIFY(query.FetchAll(std::numeric_limits<qsizetype>::max()));
    // The full series this time.
    QCOMPARE(query.RecordCount(), 300000);
    QVERIFY(!query.Incomplete());
    QCOMPARE(ErrorOf([&] { query.CheckComplete(); }), u"<no error>"_qs);
}

QS_REGISTER_TEST(QueryExportTest);
#include "query_export_test.moc"
