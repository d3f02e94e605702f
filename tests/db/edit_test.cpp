// SPDX-License-Identifier: Apache-2.0
// Writing grid edits back when other users change the same rows: a row is written only while
// it still holds what the grid read.
#include <QTemporaryDir>
#include <QTest>

#include "db/query.h"
#include "db/row_changed.h"
#include "tests/db/query_on.h"
#include "tests/support/backends.h"
#include "tests/support/test_main.h"

namespace {

// What the write threw: "changed" for a row another user changed, the message for any other
// error, empty when it went through.
template <class F>
QString Outcome(F&& write) {
    try {
        write();
    } catch (const qs::RowChangedError& e) {
        const QString text = QString::fromUtf8(e.what());
        return text.contains(u"changed or deleted by another user since it was read"_qs)
                   ? u"changed"_qs
                   : u"changed, but says: "_qs + text;
    } catch (const qs::Error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace

class EditTest : public QObject {
    Q_OBJECT
  private slots:
    void changesByOthersAreNotOverwritten_data() { qs::test::AddBackendRows(); }
    void changesByOthersAreNotOverwritten();
    void oneEditableColumnPerTableColumn_data() { qs::test::AddBackendRows(); }
    void oneEditableColumnPerTableColumn();
    void postgresTypesWithoutEquality();

  private:
    QTemporaryDir dir_;
};

void EditTest::changesByOthersAreNotOverwritten() {
    QS_BACKEND(b, u"occ.db"_qs);
    const QString t = u"qs_p_occ"_qs;
    const QString dbl = b.Postgres() || b.Firebird() ? u"DOUBLE PRECISION"_qs : u"DOUBLE"_qs;
    QStringList setup = b.Recreate(
        t,
        u"id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20), n INTEGER, f %1, note VARCHAR(20), "
        "d DATE"_qs.arg(dbl));
    setup << qs::test::FillNumbers(b, t, u"id"_qs, 10)
          << u"UPDATE %1 SET v = 'v' || CAST(id AS VARCHAR(5)), n = id, f = id / 3.0, "
             "d = '2024-01-01'"_qs.arg(t);
    QCOMPARE(b.direct->Exec(setup), QString());

    qs::test::QueryOn on(b.definition);
    qs::Query& query = on.Open(u"SELECT id, v, n, f, note, d FROM %1 ORDER BY id"_qs.arg(t));
    QCOMPARE(query.RecordCount(), 10);
    const qs::test::Direct& other = *b.direct;
    auto v_of = [&](int id) {
        return other.Scalar(u"SELECT v FROM %1 WHERE id = %2"_qs.arg(t).arg(id)).toString();
    };

    // Another user changed the value being edited: ours is not written and stays in the grid.
    QCOMPARE(other.Exec({u"UPDATE %1 SET v = 'OTHER2' WHERE id = 3"_qs.arg(t)}), QString());
    query.SetCell(2, 1, u"mine"_qs);
    QCOMPARE(Outcome([&] { query.PostPending(); }), u"changed"_qs);
    QCOMPARE(v_of(3), u"OTHER2"_qs);
    QCOMPARE(query.PendingRow(), 2);
    QCOMPARE(query.Value(2, 1).toString(), u"mine"_qs);
    query.CancelPending();

    // The key now names another row: the edit does not land in it.
    QCOMPARE(other.Exec({u"UPDATE %1 SET id = 50 WHERE id = 5"_qs.arg(t),
                         u"INSERT INTO %1 (id, v, n) VALUES (5, 'new five', 500)"_qs.arg(t)}),
             QString());
    query.SetCell(4, 1, u"mine5"_qs);
    QCOMPARE(Outcome([&] { query.PostPending(); }), u"changed"_qs);
    QCOMPARE(v_of(5), u"new five"_qs);
    QCOMPARE(v_of(50), u"v5"_qs);
    query.CancelPending();

    // Columns the edit does not change may have changed meanwhile; an empty value read is
    // compared as empty; floating point, dates and unchanged columns do not stand in the way.
    QCOMPARE(other.Exec({u"UPDATE %1 SET n = 99 WHERE id = 7"_qs.arg(t)}), QString());
    query.SetCell(6, 1, u"seven"_qs);
    query.SetCell(6, 4, u"noted"_qs);
    QCOMPARE(Outcome([&] { query.PostPending(); }), QString());
    QCOMPARE(v_of(7), u"seven"_qs);
    QCOMPARE(other.Scalar(u"SELECT n FROM %1 WHERE id = 7"_qs.arg(t)).toInt(), 99);
    // An empty value that another user filled is a change too.
    QCOMPARE(other.Exec({u"UPDATE %1 SET note = 'theirs' WHERE id = 9"_qs.arg(t)}), QString());
    query.SetCell(8, 4, u"ours"_qs);
    QCOMPARE(Outcome([&] { query.PostPending(); }), u"changed"_qs);
    query.CancelPending();
    // After our own write the grid holds what is stored, so the row can be changed again.
    query.SetCell(6, 1, u"seven again"_qs);
    QCOMPARE(Outcome([&] { query.PostPending(); }), QString());
    QCOMPARE(v_of(7), u"seven again"_qs);

    // A delete needs every comparable value unchanged.
    QCOMPARE(other.Exec({u"UPDATE %1 SET n = 1000 WHERE id = 1"_qs.arg(t)}), QString());
    QCOMPARE(Outcome([&] { query.DeleteRow(0); }), u"changed"_qs);
    QCOMPARE(query.RecordCount(), 10);
    QCOMPARE(other.Scalar(u"SELECT COUNT(*) FROM %1 WHERE id = 1"_qs.arg(t)).toInt(), 1);
    // A row nobody touched goes, empty values, floating point and all.
    QCOMPARE(Outcome([&] { query.DeleteRow(1); }), QString());
    QCOMPARE(query.RecordCount(), 9);
    QCOMPARE(other.Scalar(u"SELECT COUNT(*) FROM %1 WHERE id = 2"_qs.arg(t)).toInt(), 0);

    // Running the statement again shows the rows as they are now.
    query.Close();
    query.Open();
    QCOMPARE(query.Value(2, 0).toInt(), 4);  // id 2 is gone: ids 1, 3, 4, ...
    QCOMPARE(query.Value(1, 1).toString(), u"OTHER2"_qs);
}

void EditTest::oneEditableColumnPerTableColumn() {
    QS_BACKEND(b, u"dup.db"_qs);
    const QString t = u"qs_p_dup"_qs;
    QStringList setup = b.Recreate(t, u"id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20)"_qs);
    setup << u"INSERT INTO %1 (id, v) VALUES (1, 'one')"_qs.arg(t);
    QCOMPARE(b.direct->Exec(setup), QString());
    qs::test::QueryOn on(b.definition);
    qs::Query& query = on.Open(u"SELECT id, v, v AS v2 FROM %1"_qs.arg(t));
    QVERIFY(query.ColumnReadOnlyReason(1).isEmpty());
    QVERIFY(!query.ColumnReadOnlyReason(2).isEmpty());
    QVERIFY(!Outcome([&] { query.SetCell(0, 2, u"two"_qs); }).isEmpty());
    query.SetCell(0, 1, u"uno"_qs);
    query.PostPending();
    QCOMPARE(b.direct->Scalar(u"SELECT v FROM %1"_qs.arg(t)).toString(), u"uno"_qs);
}

void EditTest::postgresTypesWithoutEquality() {
    // json, xml and point have no "=" operator; the row is still found by their values.
    const QStringList def = qs::test::ServerDefinition(u"PG"_qs);
    QS_REQUIRE_SERVER(def);
    qs::test::Direct other(def);
    QCOMPARE(other.Exec({u"DROP TABLE IF EXISTS qs_p_noeq"_qs,
                         u"CREATE TABLE qs_p_noeq (id integer PRIMARY KEY, j json, p point, "
                         "note varchar(10))"_qs,
                         u"INSERT INTO qs_p_noeq VALUES (1, '{\"a\": 1}', '(1,2)', 'x'), "
                         "(2, '[2]', '(3,4)', 'y')"_qs}),
             QString());
    qs::test::QueryOn on(def);
    qs::Query& query = on.Open(u"SELECT id, j, p, note FROM qs_p_noeq ORDER BY id"_qs);
    query.SetCell(0, 1, u"{\"a\": 2}"_qs);
    QCOMPARE(Outcome([&] { query.PostPending(); }), QString());
    QCOMPARE(Outcome([&] { query.DeleteRow(1); }), QString());
    QCOMPARE(other.Scalar(u"SELECT j::text || count(*) OVER () FROM qs_p_noeq"_qs).toString(),
             u"{\"a\": 2}1"_qs);
    // Another user's change to such a value is seen as one.
    QCOMPARE(other.Exec({u"UPDATE qs_p_noeq SET p = '(9,9)'"_qs}), QString());
    QCOMPARE(Outcome([&] { query.DeleteRow(0); }), u"changed"_qs);
}

QS_REGISTER_TEST(EditTest);
#include "edit_test.moc"
