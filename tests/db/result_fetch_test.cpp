// SPDX-License-Identifier: Apache-2.0
// Reading an open statement's rows into a block of the result store: the stored values follow
// the field rules, on any thread, with cancel and progress.
#include "db/result_fetch.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <atomic>
#include <thread>

#include "tests/support/test_main.h"
#include "tests/support/value_text.h"

using qs::test::Show;

class ResultFetchTest : public QObject {
    Q_OBJECT
  private slots:
    void fetchedValuesFollowTheFieldRules();
    void fetchRunsOnAnyThreadAndStopsWhenCancelled();
    void sqliteRowsReadAsQtHandsThemOver();
};

// Each case builds a one-off field from its rule, type and scale and feeds it the raw value. The
// expected value is never written down. The fetch's stored value must only match what
// NormalizeValue gives for the same field and input, so a change to a rule there carries over
// here.
void ResultFetchTest::fetchedValuesFollowTheFieldRules() {
    // The fetch's shortcuts store what the general normalisation gives.
    struct Case {
        qs::Normalize normalize;
        qs::FieldType type;
        int scale;
        // The value as a query would hand it over: a double, a 64-bit integer, a plain int, text
        // with stray spaces, an invalid date string, or an empty QVariant.
        QVariant raw;
    };
    // The rows sit at edges: 1.005 and 0.375 near a half step at their scale, 1e300 and NaN beyond
    // any decimal, a negative scale, "2023-02-29" as a day that does not exist, a date given as
    // the integer 20240229, and a time with zero milliseconds.
    const Case cases[] = {
        {qs::Normalize::Decimal, qs::ftBCD, 2, QVariant(1.005)},
        {qs::Normalize::Decimal, qs::ftBCD, 2, QVariant(-0.001)},
        {qs::Normalize::Decimal, qs::ftBCD, 2, QVariant(-2.5)},
        {qs::Normalize::Decimal, qs::ftBCD, 0, QVariant(12.5)},
        {qs::Normalize::Decimal, qs::ftBCD, 2, QVariant(-0.125)},
        {qs::Normalize::Decimal, qs::ftBCD, 2, QVariant(0.375)},
        {qs::Normalize::Decimal, qs::ftBCD, 1, QVariant(2.25)},
        {qs::Normalize::Decimal, qs::ftBCD, 4, QVariant(123456789012.34567)},
        {qs::Normalize::Decimal, qs::ftBCD, 2, QVariant(1e300)},
        {qs::Normalize::Decimal, qs::ftBCD, 2, QVariant(qQNaN())},
        {qs::Normalize::Decimal, qs::ftBCD, -1, QVariant(0.1)},
        {qs::Normalize::Decimal, qs::ftBCD, 2, QVariant(u" -007.50 "_qs)},
        {qs::Normalize::Boolean, qs::ftBoolean, 0, QVariant(qlonglong(0))},
        {qs::Normalize::Boolean, qs::ftBoolean, 0, QVariant(qlonglong(-3))},
        {qs::Normalize::Boolean, qs::ftBoolean, 0, QVariant(u"yes"_qs)},
        {qs::Normalize::Integer, qs::ftLargeint, 0, QVariant(qlonglong(-5))},
        {qs::Normalize::Integer, qs::ftLargeint, 0, QVariant(7)},
        {qs::Normalize::Integer, qs::ftLargeint, 0, QVariant(u" 42"_qs)},
        {qs::Normalize::IsoDate, qs::ftDate, 0, QVariant(u"2024-02-29"_qs)},
        {qs::Normalize::IsoDate, qs::ftDate, 0, QVariant(u"2023-02-29"_qs)},
        {qs::Normalize::IsoDate, qs::ftDate, 0, QVariant(qlonglong(20240229))},
        {qs::Normalize::IsoTime, qs::ftTime, 0, QVariant(u"07:08:09.010"_qs)},
        {qs::Normalize::IsoTime, qs::ftTime, 0, QVariant(u"07:08:09.000"_qs)},
        {qs::Normalize::IsoDateTime, qs::ftDateTime, 0, QVariant(u"2024-01-05 10:20:30"_qs)},
        {qs::Normalize::IsoDateTime, qs::ftDateTime, 0, QVariant(u"2024-01-05T10:20:30"_qs)},
        {qs::Normalize::IsoDateTime, qs::ftDateTime, 0, QVariant(u"0001-01-01 00:00:00.001"_qs)},
        {qs::Normalize::TrimRight, qs::ftFixedChar, 0, QVariant(u"ab  "_qs)},
        {qs::Normalize::None, qs::ftWideString, 0, QVariant(u"ไทย"_qs)},
        {qs::Normalize::None, qs::ftWideString, 0, QVariant()},
    };
    // A fresh column per case means the appended value is always at index 0.
    for (const Case& c : cases) {
        qs::FieldDef f;
        f.type = c.type;
        f.scale = c.scale;
        f.normalize = c.normalize;
        qs::StoreColumn column;
        // The fetch path under test, which stores straight into the column.
        qs::AppendFetched(column, f, c.raw);
        // Both sides go through Show, so the comparison is on their displayed form rather than on
        // QVariant equality.
        QCOMPARE(Show(column.Value(0)), Show(qs::NormalizeValue(f, c.raw)));
    }
}

void ResultFetchTest::fetchRunsOnAnyThreadAndStopsWhenCancelled() {
    // The fetch runs on a thread of its own with its own connection, counting rows as it
    // goes; the cancel flag set from here stops it between batches, with the rows read so far.
    std::atomic<bool> cancel{false};
    // The worker's FetchBlock calls add the rows they read to this counter, and this thread polls
    // it. It is atomic because two threads touch it at once.
    std::atomic<qint64> progress{0};
    // first, rest and error are written only by the worker and read here only after join, so join
    // orders them and they need no atomics.
    qs::FetchOutcome first(2), rest(2);
    QString error;
    std::thread worker([&] {
        {
            // A connection may only be used on the thread that made it, so the worker opens its
            // own, under a name no other test uses.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"fetch_thread"_qs);
            db.setDatabaseName(u":memory:"_qs);
            if (!db.open()) {
                error = u"cannot open"_qs;
                return;
            }
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // The query yields 3,000,000 rows, with n from 1 up and a date text whose year is 1000
            // + n % 9000. For example, n = 1 gives "1001-01-02" and n = 9000 gives "1000-01-02".
            if (!q.exec(u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n "
                        "< 3000000) SELECT n, printf('%04d-01-02', 1000 + n % 9000) FROM r"_qs)) {
                error = u"cannot run"_qs;
                return;
            }
            std::vector<qs::FieldDef> fields(2);
            fields[0].type = qs::ftLargeint;
            fields[1].type = qs::ftDate;
            fields[1].normalize = qs::Normalize::IsoDate;
            // A limit of 1000 stops this call at exactly 1000 rows. Main waits for 5000, so cancel
            // is still false here.
            first = qs::FetchBlock(q, fields, 1000, &cancel, &progress);
            // The limit is far above the row count, so only the cancel flag can end this call
            // before the statement runs out.
            rest = qs::FetchBlock(q, fields, 1 << 30, &cancel, &progress);
        }
        QSqlDatabase::removeDatabase(u"fetch_thread"_qs);
    });
    // Main spins until the worker has counted 5000 rows or reported an error. Cancel therefore
    // lands inside the second call, after the first has finished.
    while (progress.load() < 5000 && worker.joinable() && error.isEmpty())
        std::this_thread::yield();
    cancel = true;
    worker.join();
    QCOMPARE(error, QString());
    QCOMPARE(first.block.RowCount(), 1000);
    QVERIFY(!first.ended && !first.cancelled);
    QVERIFY(rest.cancelled && !rest.ended);
    // At least 4000 rows had been counted in this call when cancel was set. Fewer than the
    // remaining 2,999,000 proves it stopped early.
    QVERIFY(rest.block.RowCount() >= 4000 && rest.block.RowCount() < 2999000);
    // Progress accumulates across both calls, so it equals 1000 plus whatever the second call
    // kept.
    QCOMPARE(progress.load(), 1000 + rest.block.RowCount());
    qs::ResultStore store;
    // The two blocks are appended in order, so store row r holds n = r + 1.
    store.Reset(2);
    store.Append(std::move(first.block));
    store.Append(std::move(rest.block));
    // Every 997th row is checked. For example, r = 8999 gives n = 9000, so the year is 1000 + 0 =
    // 1000.
    for (qsizetype r = 0; r < store.RowCount(); r += 997) {
        QCOMPARE(store.Value(r, 0).toLongLong(), r + 1);
        // Under the IsoDate rule the text is stored as a date cell, not as a string.
        QCOMPARE(store.Cell(r, 1).kind, qs::CellKind::Date);
        QCOMPARE(store.Value(r, 1).toDate(), QDate(1000 + int((r + 1) % 9000), 1, 2));
    }
}

void ResultFetchTest::sqliteRowsReadAsQtHandsThemOver() {
    // SQLite's rows are read from its statement directly: every storage class, odd texts
    // included, must be stored as the driver's value would have been under each rule.
    const QList<qs::Normalize> rules{qs::Normalize::None,     qs::Normalize::Integer,
                                     qs::Normalize::Float,    qs::Normalize::Decimal,
                                     qs::Normalize::Boolean,  qs::Normalize::TrimRight,
                                     qs::Normalize::Utf8Text, qs::Normalize::IsoDate,
                                     qs::Normalize::IsoTime,  qs::Normalize::IsoDateTime};
    // The rows cover every SQLite storage class: NULL, integers, reals, text, and blobs including
    // an empty one. They also cover texts that meet the rules oddly, such as padding, an
    // impossible date and emoji. The two CAST(X'...') rows are text holding invalid UTF-8.
    const QStringList values{u"NULL"_qs,
                             u"42"_qs,
                             u"-7"_qs,
                             u"1.5"_qs,
                             u"12.5"_qs,
                             u"0.125"_qs,
                             u"'abc'"_qs,
                             u"''"_qs,
                             u"' 12 '"_qs,
                             u"'2024-02-29'"_qs,
                             u"'2023-02-29'"_qs,
                             u"'10:20:30.123'"_qs,
                             u"'2024-01-05 10:20:30'"_qs,
                             u"'true'"_qs,
                             u"'ไทย 😀'"_qs,
                             u"CAST(X'C3' AS TEXT)"_qs,
                             u"CAST(X'EDA080' AS TEXT)"_qs,
                             u"X'0102'"_qs,
                             u"X''"_qs,
                             u"'ab  '"_qs};
    // The handle lives outside the scope so it can be reset before removeDatabase runs.
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"sqlite_direct"_qs);
    {
        db.setDatabaseName(u":memory:"_qs);
        QVERIFY(db.open());
        QSqlQuery setup(db);
        QVERIFY(setup.exec(u"CREATE TABLE v (a)"_qs));
        for (const QString& v : values) QVERIFY(setup.exec(u"INSERT INTO v VALUES (%1)"_qs.arg(v)));
        QStringList columns;
        std::vector<qs::FieldDef> fields;
        // Every column reads the same column a, with type and scale held fixed, so only the rule
        // differs between columns. Ten rules give ten columns per row.
        for (qs::Normalize rule : rules) {
            qs::FieldDef f;
            f.type = qs::ftWideString;
            f.scale = 2;
            f.normalize = rule;
            fields.push_back(f);
            columns << u"a"_qs;
        }
        // This builds "SELECT a, a, …, a FROM v ORDER BY rowid". Ordering by rowid keeps result
        // row r in step with values[r].
        const QString sql = u"SELECT %1 FROM v ORDER BY rowid"_qs.arg(columns.join(u", "_qs));
        // direct is read by FetchBlock. plain is read through QSqlQuery::value as the reference
        // for what Qt would have handed over.
        QSqlQuery direct(db), plain(db);
        direct.setForwardOnly(true);
        plain.setForwardOnly(true);
        QVERIFY(direct.exec(sql));
        // There are twenty rows, far below the limit of 1000, so the statement must end in this
        // call. No cancel or progress is passed.
        qs::FetchOutcome out = qs::FetchBlock(direct, fields, 1000);
        QVERIFY(out.ended && out.error.isEmpty());
        QCOMPARE(out.block.RowCount(), values.size());
        QVERIFY(plain.exec(sql));
        for (qsizetype r = 0; plain.next(); ++r) {
            // Invalid UTF-8 reads as U+FFFD for each broken character, as Qt reads UTF-8, not
            // as the other characters SQLite's own UTF-16 of it holds.
            const QString& v = values[r];
            const bool broken = v.startsWith(u"CAST(X'"_qs);
            for (int c = 0; c < int(fields.size()); ++c) {
                // For a broken row, the expected value is decoded from the hex between the first
                // pair of quotes with QString::fromUtf8. For example, CAST(X'C3' AS TEXT) gives
                // the section "C3".
                const QVariant qt_value = broken ? QVariant(QString::fromUtf8(QByteArray::fromHex(
                                                       v.section(u'\'', 1, 1).toLatin1())))
                                                 : plain.value(c);
                const QString want = Show(qs::NormalizeValue(fields[std::size_t(c)], qt_value));
                const QString got = Show(out.block.Column(c).Value(std::size_t(r)));
                QVERIFY2(got == want,
                         qPrintable(u"%1 under rule %2: %3, not %4"_qs.arg(values[r]).arg(c).arg(
                             got, want)));
            }
        }
    }
    // The default handle drops the last reference to the connection so that removeDatabase can
    // release it.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"sqlite_direct"_qs);
}

QS_REGISTER_TEST(ResultFetchTest);
#include "result_fetch_test.moc"
