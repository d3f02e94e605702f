/*
 * Tests the platform result store, the ISO date and time readers, and the fetch that fills store
 * blocks from a QSqlQuery. Values go into StoreColumn cells, and StoreBlock groups the columns
 * into rows that EndRow closes. ResultStore is given its column count by Reset, then takes whole
 * blocks with Append, and serves Value, Cell and row edits across block boundaries. Every
 * comparison goes through Show, which prints the type name, nullness and exact content, so a
 * changed type or lost precision fails. The fetch is checked against NormalizeValue under the same
 * field rules, once on a worker thread with cancellation and once against SQLite's own values.
 */
#include "platform/result_store.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTime>
#include <atomic>
#include <optional>
#include <thread>

#include "export/types.h"
#include "platform/result_fetch.h"
#include "platform/value_parse.h"
#include "tests/platform/test_main.h"

namespace {

// The value as a text that tells its type, inner nullness and content apart.
QString Show(const QVariant& v) {
    // An invalid variant is reported on its own, so that it is never confused with a valid variant
    // holding a null value of some type.
    if (!v.isValid()) return u"invalid"_qs;
    QString inner;
    switch (v.typeId()) {
        case QMetaType::QString:
            // A null QString shows as null, and an empty one shows as a quoted empty text, so a
            // store that turns one into the other fails the comparison.
            inner = v.toString().isNull() ? u"null"_qs : u'"' + v.toString() + u'"';
            break;
        case QMetaType::QByteArray:
            inner = v.toByteArray().isNull() ? u"null"_qs
                                             : QString::fromLatin1(v.toByteArray().toHex());
            break;
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            // The time spec and offset are appended so that the same wall time stored as UTC, as
            // local time or at an offset shows differently, and a store that drops the spec is
            // caught.
            inner = dt.toString(Qt::ISODateWithMs) +
                    u" spec=%1 off=%2"_qs.arg(dt.timeSpec()).arg(dt.offsetFromUtc());
            break;
        }
        case QMetaType::Double:
            // Seventeen significant digits are enough to tell any two doubles apart, so a value
            // that changed slightly on the way through the store, such as 0.1, no longer matches.
            inner = QString::number(v.toDouble(), 'g', 17);
            break;
        default:
            // All other types fall back to QVariant's own text. The type name in front still
            // tells, for example, a float from a double.
            inner = v.toString();
    }
    // The type name prefix makes int 42 and qlonglong 42 show differently, as in the "int:7"
    // expected below, so a store that widens or narrows a type fails.
    return QString::fromLatin1(v.typeName()) + u':' + inner;
}

// The samples sit at the edges of each kind. -9007199254740993 lies just past 2^53 and cannot
// survive a trip through double. 4000000000 needs an unsigned int, and the qulonglong maximum is
// past the signed range. The list also has negative zero, an inexact 0.1, a leap day, years 1 and
// -44, invalid dates and times, all three time specs, null against empty texts and byte arrays, a
// lone surrogate, a float and a list type.
QList<QVariant> Samples() {
    const QDate d(2024, 2, 29);
    const QTime t(23, 59, 58, 7);
    return {
        QVariant(),
        QVariant(42),
        QVariant(qlonglong(-9007199254740993)),
        QVariant(uint(4000000000u)),
        QVariant(qulonglong(18446744073709551615ull)),
        QVariant(-0.0),
        QVariant(0.1),
        QVariant(true),
        QVariant(false),
        QVariant(d),
        QVariant(QDate(1, 1, 1)),
        QVariant(QDate(-44, 3, 15)),
        QVariant(QDate()),
        QVariant(t),
        QVariant(QTime()),
        QVariant(QDateTime(d, t, Qt::UTC)),
        QVariant(QDateTime(d, t, Qt::LocalTime)),
        QVariant(QDateTime(d, t, Qt::OffsetFromUTC, -3 * 3600 - 1800)),
        QVariant(QDateTime()),
        QVariant(QString()),
        QVariant(u""_qs),
        QVariant(u"ไทย ü 😀 <&>"_qs),
        QVariant(QString(QChar(0xD800)) + u"x"_qs),  // a lone surrogate
        QVariant(QByteArray()),
        QVariant(QByteArray("")),
        QVariant(QByteArray("\0\1\xff", 3)),
        QVariant(1.5f),
        QVariant(QStringList{u"a"_qs}),
    };
}

}  // namespace

// The QTest harness runs each private slot as a test, and QS_REGISTER_TEST at the end registers
// the class.
class ResultStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void valuesComeBackAsStored();
    void rowsAreAddedChangedAndRemovedAnywhere();
    void isoTextsReadAsQtReadsThem();
    void fetchedValuesFollowTheFieldRules();
    void fetchRunsOnAnyThreadAndStopsWhenCancelled();
    void sqliteRowsReadAsQtHandsThemOver();
};

void ResultStoreTest::valuesComeBackAsStored() {
    // Every sample in a column of its own, in a column after a value of another kind (the
    // column's native kind is taken), and set over an existing cell.
    const QList<QVariant> samples = Samples();
    // Each sample fills two rows of three columns. Row 2i holds the sample, "first" and 7, and row
    // 2i+1 holds NULL, the sample and 8.
    qs::StoreBlock block(3);
    // Both rows of a sample are appended column by column before the two EndRow calls close them,
    // so each column gains two cells per sample.
    for (const QVariant& v : samples) {
        block.Column(0).AppendValue(v);
        block.Column(0).AppendNull();
        block.Column(1).AppendValue(QVariant(u"first"_qs));
        block.Column(1).AppendValue(v);
        block.Column(2).AppendValue(QVariant(7));
        block.Column(2).AppendValue(QVariant(8));
        block.EndRow();
        block.EndRow();
    }
    qs::ResultStore store;
    store.Reset(3);
    store.Append(std::move(block));
    // This writes each sample over the 8 in column 2, a column whose first value made it an int
    // column.
    for (qsizetype i = 0; i < samples.size(); ++i) store.SetValue(2 * i + 1, 2, samples[i]);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const QString want = Show(samples[i]);
        QCOMPARE(Show(store.Value(2 * i, 0)), want);
        QCOMPARE(Show(store.Value(2 * i + 1, 1)), want);
        QCOMPARE(Show(store.Value(2 * i + 1, 2)), want);
        // The untouched neighbour in the same column must still be the int 7 after the overwrite.
        QCOMPARE(Show(store.Value(2 * i, 2)), u"int:7"_qs);
        // The stored cell's Null kind must agree with QVariant::isNull for every sample.
        QCOMPARE(store.Cell(2 * i, 0).kind == qs::CellKind::Null, samples[i].isNull());
    }
    // Native forms the export reads without conversion; a column's kind is that of its first
    // value, later values of other kinds are kept as they came.
    qs::StoreColumn texts, dates;
    // A leading NULL does not fix the column's kind: the text that follows is still stored as
    // CellKind::Text.
    texts.AppendNull();
    texts.AppendValue(QVariant(u"ไทย ü 😀 <&>"_qs));
    // An int after the text gets the kind Other, which the check further down asserts.
    texts.AppendValue(QVariant(1));
    dates.AppendValue(QVariant(QDate(2024, 2, 29)));
    const qs::NativeCell text = texts.Cell(1);
    QCOMPARE(text.kind, qs::CellKind::Text);
    // A text cell's s holds the UTF-8 bytes with an explicit size, read back here without
    // conversion.
    QCOMPARE(QString::fromUtf8(text.s.data(), qsizetype(text.s.size())), u"ไทย ü 😀 <&>"_qs);
    QCOMPARE(texts.Cell(2).kind, qs::CellKind::Other);
    QCOMPARE(dates.Cell(0).kind, qs::CellKind::Date);
    // A date cell carries its day count in i, the same number qs::DaysFromDate gives.
    QCOMPARE(dates.Cell(0).i, qs::DaysFromDate(2024, 2, 29));
}

void ResultStoreTest::rowsAreAddedChangedAndRemovedAnywhere() {
    // Three blocks of different sizes; rows numbered by their first column.
    qs::ResultStore store;
    store.Reset(2);
    QList<qlonglong> expect;
    qlonglong next = 0;
    // Blocks of 3, 1 and 4 rows hold the values 0 to 7 and put block boundaries before rows 3 and
    // 4. The edits below hit a boundary, both ends and the one-row block.
    for (int size : {3, 1, 4}) {
        qs::StoreBlock b(2);
        for (int r = 0; r < size; ++r, ++next) {
            b.Column(0).AppendInt(next, QMetaType::LongLong);
            b.Column(1).AppendText(u"row %1"_qs.arg(next));
            b.EndRow();
            expect << next;
        }
        store.Append(std::move(b));
    }
    store.Append(qs::StoreBlock(2));  // an empty block adds nothing
    // -1 marks an inserted row, whose first column must read NULL. Real row numbers are never
    // negative, so the marker cannot clash with them.
    const auto check = [&] {
        QCOMPARE(store.RowCount(), expect.size());
        for (qsizetype r = 0; r < expect.size(); ++r) {
            const QVariant v = store.Value(r, 0);
            if (expect[r] < 0)
                QVERIFY(v.isNull());
            else
                QCOMPARE(v.toLongLong(), expect[r]);
        }
    };
    check();
    // Row 3 lies between the first block and the one-row block, so the expected values become 0,
    // 1, 2, -1, 3, 4, 5, 6, 7.
    store.InsertRow(3);  // at a block boundary
    expect.insert(3, -1);
    // Inserting at row 0 shifts every earlier row down by one.
    store.InsertRow(0);
    expect.insert(0, -1);
    // Inserting at RowCount appends, which gives 11 rows, the last one NULL.
    store.InsertRow(store.RowCount());  // at the end
    expect << -1;
    check();
    // Row 4 is the row inserted at the boundary, and this sets its no-key flag.
    store.SetRowHasNoKey(4, true);
    // Row 5 holds the value 3, the only row of the second block.
    store.RemoveRow(5);  // the one-row block goes away
    expect.remove(5);
    store.RemoveRow(1);
    expect.remove(1);
    check();
    // After row 5 and then row 1 are removed, the flagged row has moved from 4 to 3. The flag must
    // follow it, and no other row may have it.
    QVERIFY(store.RowHasNoKey(3));
    for (qsizetype r = 0; r < store.RowCount(); ++r) QCOMPARE(store.RowHasNoKey(r), r == 3);
    // Row 2 holds the value 2, which becomes 99, while its text column is changed separately.
    store.SetValue(2, 0, QVariant(qlonglong(99)));
    store.SetValue(2, 1, QVariant(u"changed"_qs));
    expect[2] = 99;
    check();
    QCOMPARE(store.Value(2, 1).toString(), u"changed"_qs);
    QCOMPARE(store.Value(4, 1).toString(), u"row 4"_qs);
    // A row made by InsertRow is NULL in every column, not only in the first.
    QVERIFY(store.Value(3, 1).isNull());
    while (store.RowCount() > 0) store.RemoveRow(store.RowCount() - 1);
    // The store is emptied from the end, and an insert into the empty store then gives one
    // all-NULL row.
    store.InsertRow(0);
    QCOMPARE(store.RowCount(), 1);
    QVERIFY(store.Value(0, 1).isNull());
}

void ResultStoreTest::isoTextsReadAsQtReadsThem() {
    // The fixed-format readers take exactly the texts that the general date parser with the
    // same format accepts and writes back unchanged, with the same value.
    const QStringList texts{u"2024-01-05"_qs, u"2024-02-29"_qs,     u"2023-02-29"_qs,
                            u"1900-02-29"_qs, u"2000-02-29"_qs,     u"0001-01-01"_qs,
                            u"0000-01-01"_qs, u"9999-12-31"_qs,     u"-999-01-05"_qs,
                            u"2024-1-05"_qs,  u"2024-01-5 "_qs,     u"2024/01/05"_qs,
                            u"2024-13-01"_qs, u"2024-04-31"_qs,     u"2024-01-00"_qs,
                            u"+024-01-05"_qs, u"２０２４-01-05"_qs, u""_qs};
    // The times test 24:00:00, 60 minutes or seconds, fractions of one to four digits, missing
    // seconds, wrong separators and a leading space.
    const QStringList times{u"00:00:00"_qs,     u"23:59:59"_qs,      u"24:00:00"_qs,
                            u"12:60:00"_qs,     u"12:00:60"_qs,      u"12:00:00.000"_qs,
                            u"12:00:00.001"_qs, u"12:00:00.5"_qs,    u"12:00:00.500"_qs,
                            u"1:00:00"_qs,      u"12:00:00.1234"_qs, u"12:00"_qs,
                            u"12-00-00"_qs,     u" 12:00:00"_qs};
    // A text counts as valid only if Qt both parses it with the fixed format and writes it back
    // unchanged. Any text that Qt reads leniently is therefore expected to be rejected, not
    // copied.
    const auto qt_date = [](const QString& s) -> std::optional<std::int64_t> {
        const QDate d = QDate::fromString(s, u"yyyy-MM-dd"_qs);
        if (!d.isValid() || d.toString(u"yyyy-MM-dd"_qs) != s) return {};
        // 2440588 is the Julian day of 1970-01-01, so the result counts days since then. For
        // example, 2024-01-05 gives 19727.
        return d.toJulianDay() - 2440588;
    };
    const auto qt_time = [](const QString& s) -> std::optional<std::int64_t> {
        // Texts longer than the 8 characters of HH:mm:ss are read with the millisecond field.
        const QTime t = QTime::fromString(s, s.size() > 8 ? u"HH:mm:ss.zzz"_qs : u"HH:mm:ss"_qs);
        // The text is written back with .zzz only when the milliseconds are nonzero. So
        // "12:00:00.000" fails the round trip, and so does "12:00:00.5", which writes back as
        // ".500". The reader must reject both.
        if (!t.isValid() || t.toString(t.msec() ? u"HH:mm:ss.zzz"_qs : u"HH:mm:ss"_qs) != s)
            return {};
        // The reference value is milliseconds since midnight; for example, 23:59:59 gives
        // 86399000.
        return t.msecsSinceStartOfDay();
    };
    // This adapts the out-parameter parsers to std::optional, so that both sides compare as either
    // "rejected" or "this value".
    const auto mine = [](auto parse, const QString& s) -> std::optional<std::int64_t> {
        std::int64_t v = 0;
        if (!parse(s, v)) return {};
        return v;
    };
    const auto date = [](const QString& s, std::int64_t& v) { return qs::ParseIsoDate(s, v); };
    const auto time = [](const QString& s, std::int64_t& v) { return qs::ParseIsoTime(s, v); };
    const auto stamp = [](const QString& s, std::int64_t& v) { return qs::ParseIsoDateTime(s, v); };
    // QVERIFY2 names the text, so a failure shows which input disagreed.
    for (const QString& s : texts) QVERIFY2(mine(date, s) == qt_date(s), qPrintable(s));
    for (const QString& s : times) QVERIFY2(mine(time, s) == qt_time(s), qPrintable(s));
    for (const QString& d : texts) {
        for (const QString& t : times) {
            // Both the space and the T separator are tried. The expected value is set only for the
            // space, so every T form must be rejected.
            for (const QString& s : {d + u' ' + t, d + u'T' + t}) {
                std::optional<std::int64_t> want;
                // s[10] is a space only when the date part has ten characters. The first ten
                // characters are then the date, and everything from position 11 on is the time.
                if (s.size() >= 19 && s[10] == u' ') {
                    const auto dd = qt_date(s.first(10));
                    const auto tt = qt_time(s.sliced(11));
                    // The timestamp is the day count times qs::kMsecsPerDay plus the milliseconds
                    // of the day, and it is valid only if both parts are.
                    if (dd && tt) want = *dd * qs::kMsecsPerDay + *tt;
                }
                QVERIFY2(mine(stamp, s) == want, qPrintable(s));
            }
        }
    }
}

void ResultStoreTest::fetchedValuesFollowTheFieldRules() {
    // The fetch's shortcuts store what the general normalisation gives.
    struct Case {
        qs::Normalize normalize;
        qs::FieldType type;
        int scale;
        QVariant raw;
    };
    // The decimal cases round at the scale on values that binary doubles hold inexactly (1.005) or
    // exactly (halves and quarters such as -2.5, 12.5, -0.125, 2.25). They also cover a large
    // value, 1e300, NaN, a negative scale and padded text. The rest cover booleans, integers,
    // dates, times and datetimes given as text or numbers, a right trim, and no normalisation at
    // all.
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
    // Each case gets a fresh column holding one cell, so Value(0) is the single fetched result.
    for (const Case& c : cases) {
        qs::FieldDef f;
        f.type = c.type;
        f.scale = c.scale;
        f.normalize = c.normalize;
        qs::StoreColumn column;
        qs::AppendFetched(column, f, c.raw);
        // The shortcut and the general path are compared through Show, so they must agree on the
        // type as well as the content.
        QCOMPARE(Show(column.Value(0)), Show(qs::NormalizeValue(f, c.raw)));
    }
}

void ResultStoreTest::fetchRunsOnAnyThreadAndStopsWhenCancelled() {
    // The fetch runs on a thread of its own with its own connection, counting rows as it
    // goes; the cancel flag set from here stops it between batches, with the rows read so far.
    std::atomic<bool> cancel{false};
    std::atomic<qint64> progress{0};
    qs::FetchOutcome first(2), rest(2);
    QString error;
    std::thread worker([&] {
        {
            // The worker opens its own named connection, because a Qt SQL connection may be used
            // only in the thread that created it.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"fetch_thread"_qs);
            db.setDatabaseName(u":memory:"_qs);
            if (!db.open()) {
                error = u"cannot open"_qs;
                return;
            }
            QSqlQuery q(db);
            // Forward-only mode lets the query step through the three million rows without keeping
            // the ones already read.
            q.setForwardOnly(true);
            // The recursive query yields n from 1 to 3000000, each with a date text in year 1000 +
            // n % 9000. For example, n = 1 gives 1001-01-02.
            if (!q.exec(u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n "
                        "< 3000000) SELECT n, printf('%04d-01-02', 1000 + n % 9000) FROM r"_qs)) {
                error = u"cannot run"_qs;
                return;
            }
            std::vector<qs::FieldDef> fields(2);
            fields[0].type = qs::ftLargeint;
            fields[1].type = qs::ftDate;
            fields[1].normalize = qs::Normalize::IsoDate;
            // The first fetch stops at its limit of 1000 rows, neither at the end nor through the
            // cancel flag.
            first = qs::FetchBlock(q, fields, 1000, &cancel, &progress);
            // The limit of 1 << 30 is far above the rows left, so only the cancel flag can stop
            // this fetch before the end.
            rest = qs::FetchBlock(q, fields, 1 << 30, &cancel, &progress);
        }
        QSqlDatabase::removeDatabase(u"fetch_thread"_qs);
    });
    // The loop spins until progress reaches 5000 (at least 4000 rows into the second fetch) or the
    // worker reports an error.
    while (progress.load() < 5000 && worker.joinable() && error.isEmpty())
        std::this_thread::yield();
    // The cancel flag is checked between batches, so the second fetch keeps the rows it has
    // already read.
    cancel = true;
    worker.join();
    QCOMPARE(error, QString());
    QCOMPARE(first.block.RowCount(), 1000);
    QVERIFY(!first.ended && !first.cancelled);
    QVERIFY(rest.cancelled && !rest.ended);
    // Fewer than 2999000 rows, which is all that remained after the first 1000, shows that the
    // fetch stopped early.
    QVERIFY(rest.block.RowCount() >= 4000 && rest.block.RowCount() < 2999000);
    // The progress counter covers both fetches, so it equals 1000 plus the rows of the second.
    QCOMPARE(progress.load(), 1000 + rest.block.RowCount());
    qs::ResultStore store;
    store.Reset(2);
    store.Append(std::move(first.block));
    store.Append(std::move(rest.block));
    // Stepping by 997 samples rows in both appended blocks. Row r holds n = r + 1, so row 0 must
    // read 1 and the date 1001-01-02.
    for (qsizetype r = 0; r < store.RowCount(); r += 997) {
        QCOMPARE(store.Value(r, 0).toLongLong(), r + 1);
        QCOMPARE(store.Cell(r, 1).kind, qs::CellKind::Date);
        QCOMPARE(store.Value(r, 1).toDate(), QDate(1000 + int((r + 1) % 9000), 1, 2));
    }
}

void ResultStoreTest::sqliteRowsReadAsQtHandsThemOver() {
    // SQLite's rows are read from its statement directly: every storage class, odd texts
    // included, must be stored as the driver's value would have been under each rule.
    const QList<qs::Normalize> rules{qs::Normalize::None,     qs::Normalize::Integer,
                                     qs::Normalize::Float,    qs::Normalize::Decimal,
                                     qs::Normalize::Boolean,  qs::Normalize::TrimRight,
                                     qs::Normalize::Utf8Text, qs::Normalize::IsoDate,
                                     qs::Normalize::IsoTime,  qs::Normalize::IsoDateTime};
    // Each literal is inserted verbatim as SQL. They cover NULL, integers, reals, texts including
    // padded, date-like and time-like ones, 'true', non-ASCII text, texts made from raw bytes,
    // blobs, an empty blob and trailing spaces.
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
    // The connection handle lives outside the block, so all queries are gone before the handle is
    // cleared and the connection removed.
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"sqlite_direct"_qs);
    {
        db.setDatabaseName(u":memory:"_qs);
        QVERIFY(db.open());
        QSqlQuery setup(db);
        // The column has no declared type, so SQLite keeps each value in the storage class it was
        // given.
        QVERIFY(setup.exec(u"CREATE TABLE v (a)"_qs));
        for (const QString& v : values) QVERIFY(setup.exec(u"INSERT INTO v VALUES (%1)"_qs.arg(v)));
        QStringList columns;
        std::vector<qs::FieldDef> fields;
        // All fields are ftWideString with scale 2. Only the normalisation rule differs between
        // output columns.
        for (qs::Normalize rule : rules) {
            qs::FieldDef f;
            f.type = qs::ftWideString;
            f.scale = 2;
            f.normalize = rule;
            fields.push_back(f);
            columns << u"a"_qs;
        }
        // The query selects a once per rule, and ordering by rowid returns the rows in insertion
        // order, matching the values list.
        const QString sql = u"SELECT %1 FROM v ORDER BY rowid"_qs.arg(columns.join(u", "_qs));
        // The direct query is read through FetchBlock. The plain query is read row by row through
        // QSqlQuery::value, giving the driver's value that NormalizeValue expects.
        QSqlQuery direct(db), plain(db);
        direct.setForwardOnly(true);
        plain.setForwardOnly(true);
        QVERIFY(direct.exec(sql));
        // The limit of 1000 is far above the 20 rows, so this fetch must end by itself with no
        // error.
        qs::FetchOutcome out = qs::FetchBlock(direct, fields, 1000);
        QVERIFY(out.ended && out.error.isEmpty());
        QCOMPARE(out.block.RowCount(), values.size());
        QVERIFY(plain.exec(sql));
        for (qsizetype r = 0; plain.next(); ++r) {
            for (int c = 0; c < int(fields.size()); ++c) {
                const QString want =
                    Show(qs::NormalizeValue(fields[std::size_t(c)], plain.value(c)));
                const QString got = Show(out.block.Column(c).Value(std::size_t(r)));
                // The failure message names the inserted literal, the rule's column, the stored
                // value and the expected value.
                QVERIFY2(got == want,
                         qPrintable(u"%1 under rule %2: %3, not %4"_qs.arg(values[r]).arg(c).arg(
                             got, want)));
            }
        }
    }
    // Clearing the last handle before removeDatabase means the connection is no longer held when
    // it is removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"sqlite_direct"_qs);
}

// The registration is followed by the moc output, which the Q_OBJECT class above needs.
QS_REGISTER_TEST(ResultStoreTest);
#include "result_store_test.moc"
