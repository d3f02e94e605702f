// SPDX-License-Identifier: Apache-2.0
#include "result/result_store.h"

#include <QDate>
#include <QDateTime>
#include <QTest>
#include <QTime>
#include <algorithm>
#include <limits>

#include "export/types.h"
#include "tests/support/test_main.h"
#include "tests/support/value_text.h"

namespace {

using qs::test::Show;

// These are the same edge values as in the platform test: integers around the double and signed
// limits, negative zero, leap days, invalid dates, three time specs, null against empty, a lone
// surrogate, a float and a list.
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

// The private slots run as QTest cases, and the pairs ending in _data supply rows to their test.
class ResultStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void valuesComeBackAsStored();
    void rowsAreAddedChangedAndRemovedAnywhere();
    void sortOrdersByTheColumnsKind_data();
    void sortOrdersByTheColumnsKind();
    void sortedRowsAreChangedWhereTheyShow();
    void packedColumnsKeepEveryValue_data();
    void packedColumnsKeepEveryValue();
    void aRowReadInPartIsDropped();
};

void ResultStoreTest::valuesComeBackAsStored() {
    // Every sample in a column of its own, in a column after a value of another kind (the
    // column's native kind is taken), and set over an existing cell.
    const QList<QVariant> samples = Samples();
    // Row 2i gets the sample, "first" and 7, and row 2i+1 gets NULL, the sample and 8.
    qs::StoreBlock block(3);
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
    // The overwritten cell is in column 2, whose first value made it an int column.
    for (qsizetype i = 0; i < samples.size(); ++i) store.SetValue(2 * i + 1, 2, samples[i]);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const QString want = Show(samples[i]);
        QCOMPARE(Show(store.Value(2 * i, 0)), want);
        QCOMPARE(Show(store.Value(2 * i + 1, 1)), want);
        QCOMPARE(Show(store.Value(2 * i + 1, 2)), want);
        // The neighbouring int cell must be unchanged by the overwrite.
        QCOMPARE(Show(store.Value(2 * i, 2)), u"int:7"_qs);
        QCOMPARE(store.Cell(2 * i, 0).kind == qs::CellKind::Null, samples[i].isNull());
    }
    // Native forms the export reads without conversion; a column's kind is that of its first
    // value, later values of other kinds are kept as they came.
    qs::StoreColumn texts, dates;
    texts.AppendNull();
    // A NULL first cell does not decide the column's kind; the text after it does.
    texts.AppendValue(QVariant(u"ไทย ü 😀 <&>"_qs));
    texts.AppendValue(QVariant(1));
    dates.AppendValue(QVariant(QDate(2024, 2, 29)));
    const qs::NativeCell text = texts.Cell(1);
    QCOMPARE(text.kind, qs::CellKind::Text);
    QCOMPARE(QString::fromUtf8(text.s.data(), qsizetype(text.s.size())), u"ไทย ü 😀 <&>"_qs);
    // An int after the text is kept with the kind Other.
    QCOMPARE(texts.Cell(2).kind, qs::CellKind::Other);
    QCOMPARE(dates.Cell(0).kind, qs::CellKind::Date);
    // A date cell's i is the day count from qs::DaysFromDate.
    QCOMPARE(dates.Cell(0).i, qs::DaysFromDate(2024, 2, 29));
}

void ResultStoreTest::rowsAreAddedChangedAndRemovedAnywhere() {
    // Three blocks of different sizes; rows numbered by their first column.
    qs::ResultStore store;
    store.Reset(2);
    QList<qlonglong> expect;
    qlonglong next = 0;
    // Blocks of 3, 1 and 4 rows put boundaries before rows 3 and 4.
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
    store.InsertRow(3);  // at a block boundary
    expect.insert(3, -1);
    store.InsertRow(0);
    expect.insert(0, -1);
    store.InsertRow(store.RowCount());  // at the end
    expect << -1;
    check();
    store.SetRowHasNoKey(4, true);
    // Row 5 holds the value 3, the only row of the second block, while the flag set just before
    // sits on row 4.
    store.RemoveRow(5);  // the one-row block goes away
    expect.remove(5);
    store.RemoveRow(1);
    expect.remove(1);
    check();
    // After rows 5 and 1 go, the flagged row has moved to 3, and no other row carries the flag.
    QVERIFY(store.RowHasNoKey(3));
    for (qsizetype r = 0; r < store.RowCount(); ++r) QCOMPARE(store.RowHasNoKey(r), r == 3);
    store.SetValue(2, 0, QVariant(qlonglong(99)));
    store.SetValue(2, 1, QVariant(u"changed"_qs));
    expect[2] = 99;
    check();
    QCOMPARE(store.Value(2, 1).toString(), u"changed"_qs);
    QCOMPARE(store.Value(4, 1).toString(), u"row 4"_qs);
    QVERIFY(store.Value(3, 1).isNull());
    while (store.RowCount() > 0) store.RemoveRow(store.RowCount() - 1);
    // Inserting into an emptied store gives one row that is NULL in every column.
    store.InsertRow(0);
    QCOMPARE(store.RowCount(), 1);
    QVERIFY(store.Value(0, 1).isNull());
}

// A store whose column 0 holds values, two rows per block (so that a column's kind may differ
// between blocks), and column 1 each row's place as it came.
void FillNumbered(qs::ResultStore& store, const QVariantList& values) {
    // Reset is called again on every fill, so the same store can be refilled before the descending
    // sort.
    store.Reset(2);
    // Rows go in pairs, so 7 values make blocks of 2, 2, 2 and 1, and one pair can mix kinds.
    for (qsizetype i = 0; i < values.size(); i += 2) {
        qs::StoreBlock block(2);
        for (qsizetype r = i; r < std::min(i + 2, values.size()); ++r) {
            block.Column(0).AppendValue(values[r]);
            block.Column(1).AppendInt(r, QMetaType::Int);
            block.EndRow();
        }
        store.Append(std::move(block));
    }
}

// The places read in shown order are the permutation the sort applied.
QList<int> Places(const qs::ResultStore& store) {
    QList<int> places;
    for (qsizetype r = 0; r < store.RowCount(); ++r) places << store.Value(r, 1).toInt();
    return places;
}

void ResultStoreTest::sortOrdersByTheColumnsKind_data() {
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QList<int>>("ascending");
    QTest::addColumn<QList<int>>("descending");
    const QVariant null;
    // Equal values keep their order both ways; NULLs come first ascending, last descending.
    QTest::newRow("integers") << QVariantList{3, null, 1, 3, -2, null, 1} << false
                              << QList<int>{1, 5, 4, 2, 6, 0, 3} << QList<int>{0, 3, 2, 6, 4, 1, 5};
    // Integers and doubles, in blocks of their own and mixed in one (kept as they came).
    QTest::newRow("numbers of two kinds")
        << QVariantList{10, 2, 2.5, -1e300, 7, qQNaN()} << false << QList<int>{3, 1, 2, 4, 0, 5}
        << QList<int>{5, 0, 4, 2, 1, 3};
    // The unsigned maximum must sort above 1, not as a negative number.
    QTest::newRow("unsigned past the signed range")
        << QVariantList{QVariant(qulonglong(18446744073709551615ull)), QVariant(qulonglong(1))}
        << false << QList<int>{1, 0} << QList<int>{0, 1};
    // By code point: U+FF45 comes before U+1F600, which UTF-16 would put first.
    QTest::newRow("texts") << QVariantList{u"b"_qs,  u"B"_qs, u"é"_qs, u"😀"_qs,
                                           u"ｅ"_qs, u"a"_qs, u""_qs}
                           << false << QList<int>{6, 1, 5, 0, 2, 4, 3}
                           << QList<int>{3, 4, 2, 0, 5, 1, 6};
    // A decimal column's texts as numbers; "NaN" after them.
    QTest::newRow("decimals") << QVariantList{u"10.00"_qs, u"-2.5"_qs,  u"9.99"_qs, u"-10"_qs,
                                              u"0.00"_qs,  u"-0.00"_qs, u"NaN"_qs}
                              << true << QList<int>{3, 1, 4, 5, 2, 0, 6}
                              << QList<int>{6, 0, 2, 4, 5, 1, 3};
    // The equal dates at 0 and 3 keep their order both ways.
    QTest::newRow("dates") << QVariantList{QDate(2024, 1, 2), QDate(1999, 12, 31), null,
                                           QDate(2024, 1, 2)}
                           << false << QList<int>{2, 1, 0, 3} << QList<int>{0, 3, 1, 2};
    // Timestamps sort as instants: 23:59 on the first day comes before midnight on the second.
    QTest::newRow("timestamps") << QVariantList{QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC),
                                                QDateTime(QDate(2024, 1, 1), QTime(23, 59),
                                                          Qt::UTC)}
                                << false << QList<int>{1, 0} << QList<int>{0, 1};
}

void ResultStoreTest::sortOrdersByTheColumnsKind() {
    QFETCH(QVariantList, values);
    QFETCH(bool, decimal);
    QFETCH(QList<int>, ascending);
    QFETCH(QList<int>, descending);
    qs::ResultStore store;
    FillNumbered(store, values);
    // In the sort key, the second field picks descending order and the third reads the column's
    // texts as decimals.
    store.Sort({0, false, decimal});
    QCOMPARE(Places(store), ascending);
    // Each row's values stay together.
    for (qsizetype r = 0; r < store.RowCount(); ++r)
        QCOMPARE(Show(store.Value(r, 0)), Show(values[store.Value(r, 1).toInt()]));
    // Refilling restores the original order, so the descending ties are judged from it rather than
    // from the ascending result.
    FillNumbered(store, values);
    store.Sort({0, true, decimal});
    QCOMPARE(Places(store), descending);
}

void ResultStoreTest::sortedRowsAreChangedWhereTheyShow() {
    qs::ResultStore store;
    FillNumbered(store, {5, 3, 4, 1, 2});
    store.Sort({0, false, false});
    // The values 5, 3, 4, 1, 2 sort to 1, 2, 3, 4, 5, which came at places 3, 4, 1, 2 and 0.
    QCOMPARE(Places(store), (QList<int>{3, 4, 1, 2, 0}));
    // A second sort starts from the order shown: ties keep it.
    store.SetValue(0, 0, QVariant(4));  // the row that came fourth now ties with the third
    store.Sort({0, false, false});
    // The values shown are now 4, 2, 3, 4, 5. The two 4s keep the shown order (place 3 before
    // place 2), which gives 4, 1, 3, 2, 0.
    QCOMPARE(Places(store), (QList<int>{4, 1, 3, 2, 0}));
    // Row and column indexes address rows as they show after sorting. Row 1 is place 1, whose
    // value stays 3.
    store.SetValue(1, 1, QVariant(100));
    QCOMPARE(store.Value(1, 0), QVariant(3));
    store.InsertRow(2);
    QVERIFY(store.Value(2, 0).isNull());
    store.SetValue(2, 1, QVariant(200));
    // The inserted row appears at shown position 2, NULL until set.
    QCOMPARE(Places(store), (QList<int>{4, 100, 200, 3, 2, 0}));
    store.RemoveRow(0);
    QCOMPARE(Places(store), (QList<int>{100, 200, 3, 2, 0}));
    store.SetRowHasNoKey(1, true);
    // Row 3 shows place 2 and is removed, while the no-key flag stays with the inserted row at 1.
    store.RemoveRow(3);
    QCOMPARE(Places(store), (QList<int>{100, 200, 3, 0}));
    QVERIFY(store.RowHasNoKey(1));
    QVERIFY(!store.RowHasNoKey(0) && !store.RowHasNoKey(2) && !store.RowHasNoKey(3));
    // Rows that come later show after the sorted ones.
    qs::StoreBlock more(2);
    more.Column(0).AppendInt(0, QMetaType::Int);
    more.Column(1).AppendInt(300, QMetaType::Int);
    more.EndRow();
    store.Append(std::move(more));
    // The appended row shows after the sorted ones, even though its 0 is the smallest value.
    QCOMPARE(Places(store), (QList<int>{100, 200, 3, 0, 300}));
    QCOMPARE(store.Value(4, 0), QVariant(0));
}

// The slots defined after this line were declared in the class above, so their place in the file
// does not matter.
QS_REGISTER_TEST(ResultStoreTest);
#include "result_store_test.moc"

void ResultStoreTest::packedColumnsKeepEveryValue_data() {
    QTest::addColumn<QVariantList>("values");
    const QVariant null;
    const auto series = [](int n, auto make) {
        QVariantList v;
        for (int i = 0; i < n; ++i) v << make(i);
        return v;
    };
    const QDateTime t0(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    // The series holds values from -300 to 399 with a NULL wherever i % 9 is 4, plus one double at
    // i = 5 among the integers.
    QTest::newRow("small integers, NULLs, a double kept") << series(700, [&](int i) {
        return i % 9 == 4 ? null : i == 5 ? QVariant(2.5) : QVariant(qlonglong(i - 300));
    });
    QTest::newRow("one value") << series(40, [](int) { return QVariant(7); });
    QTest::newRow("the whole 64-bit range")
        << QVariantList{QVariant(std::numeric_limits<qlonglong>::min()),
                        QVariant(std::numeric_limits<qlonglong>::max()), QVariant(qlonglong(0))};
    // From -5 to 0xFFFFFFFF - 5, the span is exactly 0xFFFFFFFF, the full width of 32 unsigned
    // bits.
    QTest::newRow("a 32-bit span from below zero")
        << QVariantList{QVariant(qlonglong(-5)), QVariant(qlonglong(0xFFFFFFFFll - 5)), null};
    QTest::newRow("unsigned past the signed range")
        << QVariantList{QVariant(qulonglong(18446744073709551615ull)), QVariant(qulonglong(3))};
    // Every value here, including -0.0, NaN and infinity, converts to float and back unchanged.
    // 0.1 and 1e300 below do not.
    QTest::newRow("doubles that are floats") << QVariantList{
        QVariant(0.5), QVariant(-0.0), QVariant(1.25e6), QVariant(qQNaN()), QVariant(qInf()), null};
    QTest::newRow("doubles that are not")
        << QVariantList{QVariant(0.5), QVariant(0.1), QVariant(1e300), QVariant(-0.0)};
    // The timestamps fall on whole minutes, 997 minutes apart.
    QTest::newRow("timestamps on minutes")
        << series(300, [&](int i) { return QVariant(t0.addSecs(qint64(i) * 60 * 997)); });
    // The timestamps are three days apart, except at i = 7, which carries a single millisecond.
    QTest::newRow("timestamps with milliseconds") << series(300, [&](int i) {
        return QVariant(i == 7 ? t0.addMSecs(1) : t0.addSecs(qint64(i) * 3600 * 24 * 3));
    });
    QTest::newRow("times and dates") << QVariantList{
        QVariant(QTime(1, 2, 3)), QVariant(QTime(23, 0)), null, QVariant(QDate(2024, 2, 29))};
    // The series cycles through 37 distinct texts, with a NULL at every eleventh row and one int
    // at i = 3.
    QTest::newRow("texts that repeat") << series(3000, [&](int i) {
        return i % 11 == 0 ? null : i == 3 ? QVariant(42) : QVariant(u"%1.50"_qs.arg(i % 37));
    });
    QTest::newRow("texts that do not")
        << series(8000, [](int i) { return QVariant(u"Name %1 ü"_qs.arg(i)); });
    // Every third text is empty; the others run to 300 characters or more.
    QTest::newRow("long texts") << series(400, [](int i) {
        return i % 3 ? QVariant(QString(300 + i, QChar(u'a' + i % 26))) : QVariant(u""_qs);
    });
    // The byte arrays have lengths 0 to 3, each filled with the byte i.
    QTest::newRow("bytes") << series(300,
                                     [](int i) { return QVariant(QByteArray(i % 4, char(i))); });
}

void ResultStoreTest::packedColumnsKeepEveryValue() {
    // Column 0 holds the values, packed in the narrowest form they allow; every value comes
    // back as it went in, also after cells change (which unpacks the column), rows come and go,
    // and the rows are sorted by it.
    QFETCH(QVariantList, values);
    qs::StoreBlock block(2);
    for (qsizetype i = 0; i < values.size(); ++i) {
        block.Column(0).AppendValue(values[i]);
        block.Column(1).AppendInt(i, QMetaType::Int);
        block.EndRow();
    }
    // Packed must hold after Pack for every data row, including the rows that mix in a double, an
    // int or a NULL.
    block.Pack();
    QVERIFY(block.Column(0).Packed());
    qs::ResultStore store;
    store.Reset(2);
    store.Append(std::move(block));
    const auto check = [&] {
        QCOMPARE(store.RowCount(), values.size());
        for (qsizetype r = 0; r < values.size(); ++r)
            QCOMPARE(Show(store.Value(r, 0)), Show(values[r]));
    };
    check();
    QList<int> unsorted;
    for (int i = 0; i < values.size(); ++i) unsorted << i;
    store.Sort({0, false, false});
    QList<int> order = Places(store);
    // Sorted back, the places must be 0 to n - 1, so every row appears exactly once after the
    // sort.
    std::sort(order.begin(), order.end());
    QCOMPARE(order, unsorted);  // a permutation
    for (qsizetype r = 0; r < store.RowCount(); ++r)
        QCOMPARE(Show(store.Value(r, 0)), Show(values[store.Value(r, 1).toInt()]));
    // Changes, on the rows as stored.
    store.Reset(2);
    qs::StoreBlock again(2);
    for (qsizetype i = 0; i < values.size(); ++i) {
        again.Column(0).AppendValue(values[i]);
        again.Column(1).AppendInt(i, QMetaType::Int);
        again.EndRow();
    }
    store.Append(std::move(again));
    const qsizetype mid = values.size() / 2;
    // The wider value is a longer text for text columns and the qlonglong maximum otherwise, which
    // is wider than any value already there.
    const QVariant wider = values[0].typeId() == QMetaType::QString
                               ? QVariant(u"changed, and longer than the others"_qs)
                               : QVariant(std::numeric_limits<qlonglong>::max());
    store.SetValue(mid, 0, wider);
    values[mid] = wider;
    // Each change is mirrored in values, so the final check compares the whole column.
    store.InsertRow(1);
    values.insert(1, QVariant());
    store.RemoveRow(values.size() - 1);
    values.removeLast();
    check();
}

void ResultStoreTest::aRowReadInPartIsDropped() {
    // A reader that fails in the middle of a row leaves its first cells behind: they go, so
    // that every column keeps one cell per row (and the texts stay packable).
    qs::StoreBlock block(3);
    block.Column(0).AppendInt(1, QMetaType::Int);
    block.Column(1).AppendUtf8("one");
    block.Column(2).AppendNull();
    block.EndRow();
    block.Column(0).AppendInt(2, QMetaType::Int);
    block.Column(1).AppendValue(QVariant(2.5));  // kept as it came
    // Row 2 has cells in columns 0 and 1 but none in column 2, and no EndRow. Dropping it leaves
    // one cell per column.
    block.DropPartialRow();
    block.Pack();
    for (int c = 0; c < 3; ++c) QCOMPARE(block.Column(c).Size(), std::size_t{1});
    QCOMPARE(Show(block.Column(1).Value(0)), Show(QVariant(u"one"_qs)));
    // The double in the dropped row must leave no trace, so column 1 holds only text and can be
    // packed.
    QVERIFY(!block.Column(1).HoldsOthers());
}
