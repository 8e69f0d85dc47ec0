// The measurement list models: the model checker over adding, changing, sorting and removing;
// the roles and their values (duration rounding, run roles of the running edition), newest-first
// order, lookups by id text, distinct labels, deletion, the status rule from the recording's
// times, and the filtered views by status, start date and label.

#include "Datalayer/FilteredMeasurementsModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Helper.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Fixed day in UTC, so expected times do not depend on the machine's date or time zone; at(10, 0,
// 1, 500) is 10:00:01.500.
QDateTime at(int hour, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 4, 7), QTime(hour, minute, second, ms), Qt::UTC);
}

// Takes the base model type, so the same helper reads the source list and a filtered view. The ids
// come out as hexadecimal text in row order: 0xa gives "a".
QStringList idsOf(const QAbstractItemModel& model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.data(model.index(row, 0), MeasurementsModel::MeasurementIDRole).toString();
    return ids;
}

} // namespace

// The models here are locals that get raw pointers, while the fixture owns the measurements. A
// test that adds a measurement should get it from make(), so that it outlives the model listing
// it.
class TestMeasurementsModel : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<Measurement>> measurements;

    // Appends to the fixture's list, so a measurement's index there is its order of creation;
    // orderNewestStartFirst relies on that. The default stop is an invalid QDateTime and stands
    // for a recording without an end.
    Measurement* make(quint64 id, const QString& label, const QDateTime& start, const QDateTime& stop = QDateTime())
    {
        // The list holds pointers, not objects, so the returned address stays valid when the
        // vector grows during later calls.
        measurements.push_back(std::make_unique<Measurement>(nullptr, id));
        Measurement* m = measurements.back().get();
        m->setLabel(label);
        m->setStartTime(start);
        m->setStopTime(stop);
        return m;
    }

private slots:
    void init()
    {
        // Runs before each test function and each data row. The edition is set again here because
        // it decides what roles from 270 on mean, and runRolesOfTheRunningEdition switches it to
        // 3.
        TrackFixtures::freshSessionForCurrentTest();
        Helper::getInstance()->setSetting("selectedApp", 0);
    }

    // Qt Test calls this after the test function has returned. Its local models and views are gone
    // by then, so no model is left pointing at a deleted measurement.
    void cleanup() { measurements.clear(); }

    // The model checker watches every change the screens can cause.
    void passesTheModelChecker()
    {
        MeasurementsModel model;
        // Attached while the model is still empty, so the first insertion is checked too. A broken
        // model rule is reported as a failure of the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        FilteredMeasurementsModel view(&model, FilteredMeasurementsModel::FILTER_ANYSTATE);
        // The view gets its own checker because it must turn each change of the source into
        // correct row signals of its own.
        QAbstractItemModelTester viewTester(&view, QAbstractItemModelTester::FailureReportingMode::QtTest);

        Measurement* a = make(0xa, "A", at(8), at(9));
        Measurement* b = make(0xb, "B", at(10));
        Measurement* c = make(0xc, "C", at(9));
        model.addMeasurement(a);
        model.addMeasurement(b);
        model.addMeasurement(c);
        QCOMPARE(model.columnCount(), 14);
        // The values are not compared here; data() just has to answer for the whole span of roles,
        // including the run roles that edition 0 does not name, and for a column other than 0.
        for (int row = 0; row < model.rowCount(); ++row)
            for (int role = MeasurementsModel::MeasurementIDRole; role <= MeasurementsModel::RunStopTimeRole; ++role)
                model.data(model.index(row, 3), role);
        a->setStartTime(at(11)); // moves to the top at once
        // Adding put the rows in the order c, b, a. The new start re-sorts them by 11:00, 10:00
        // and 9:00.
        QCOMPARE(idsOf(model), (QStringList { "a", "b", "c" }));
        model.deleteMeasurement("b");
        // Two rows are left after the deletion, so row 5 lies past the end and this takes the
        // out-of-range path under both checkers.
        model.removeRow(5);
        model.getByIdString("c");
        model.clear();
        QCOMPARE(view.rowCount(), 0);
    }

    void roleValues()
    {
        // The roles are checked by number, not by enum name: an entry inserted in the middle of
        // the enum would shift the later roles, which a test by name would not notice. The first
        // one, 257, is Qt::UserRole + 1.
        MeasurementsModel model;
        Measurement* m = make(0x5f3a, "Morning", at(10), at(11));
        m->setUserName("Ana");
        m->setAppName("Mirvo");
        m->setSetupName("Setup 3");
        m->setMeasurementType(2);
        m->addDeviceToMeasurement(0xa1);
        m->addDeviceToMeasurement(0xb2);
        m->addBtIdentificationToMeasurement("bt-1");
        model.addMeasurement(m);

        const QHash<int, QByteArray> names = model.roleNames();
        // Roles 257 to 270 make 14. In this edition 271 has no name, and further down its data is
        // an invalid variant.
        QCOMPARE(names.size(), 14);
        QCOMPARE(names.value(257), QByteArray("MeasurementID"));
        QCOMPARE(names.value(268), QByteArray("Duration"));
        QCOMPARE(names.value(270), QByteArray("MeasurementStatus"));
        QVERIFY(!names.contains(271));

        const QModelIndex row = model.index(0, 0);
        // Lower-case hexadecimal without a prefix, the same form that getByIdString and
        // deleteMeasurement take.
        QCOMPARE(model.data(row, 257).toString(), QString("5f3a"));
        QCOMPARE(model.data(row, 258).toString(), QString("Ana"));
        QCOMPARE(model.data(row, 259).toString(), QString("Morning"));
        QCOMPARE(model.data(row, 260).toString(), QString("Mirvo"));
        QCOMPARE(model.data(row, 261).toString(), QString("Setup 3"));
        QCOMPARE(model.data(row, 262).toDateTime(), at(10));
        QCOMPARE(model.data(row, 263).toDateTime(), at(11));
        QCOMPARE(model.data(row, 264).toString(), QString("bt-1"));
        QCOMPARE(model.data(row, 265).toInt(), 2);
        QCOMPARE(model.data(row, 266).toInt(), 0);
        QCOMPARE(model.data(row, 267).toInt(), 2);
        // From 10:00 to 11:00 is 3600 seconds.
        QCOMPARE(model.data(row, 268).toDouble(), 3600.0);
        QCOMPARE(model.data(row, 269).toStringList(), QStringList());
        // The status has not been updated in this test, so it is still 0 although both times are
        // set.
        QCOMPARE(model.data(row, 270).toInt(), 0);
        QVERIFY(!model.data(row, 271).isValid());
        // The list has one row, so row 1 is past the end and must give an invalid variant, not a
        // default value.
        QVERIFY(!model.data(model.index(1, 0), 257).isValid());
    }

    void duration_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("stop");
        // The variant carries the expected type as well as the value: QVariant(0.0) is a double,
        // QVariant(0) an int.
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("1.5 s rounds up") << at(10) << at(10, 0, 1, 500) << QVariant(2.0);
        // Tells the rounding rules apart: rounding halves to even would give 2 here, while 1.5
        // gives 2 under either rule.
        QTest::newRow("2.5 s rounds away from zero") << at(10) << at(10, 0, 2, 500) << QVariant(3.0);
        QTest::newRow("0.499 s rounds down") << at(10) << at(10, 0, 0, 499) << QVariant(0.0);
        // The start lies before the stop, so the result is a double even though 0.001 s rounds
        // down to 0.
        QTest::newRow("1 ms") << at(10) << at(10, 0, 0, 1) << QVariant(0.0);
        QTest::newRow("an hour") << at(10) << at(11) << QVariant(3600.0);
        QTest::newRow("stop before start") << at(10) << at(9) << QVariant(0);
        // Equal times do not count as start before stop, so this is the integer 0 and not 0.0.
        QTest::newRow("stop equals start") << at(10) << at(10) << QVariant(0);
        QTest::newRow("no stop") << at(10) << QDateTime() << QVariant(0);
        QTest::newRow("no start") << QDateTime() << at(10) << QVariant(0);
    }

    // Whole seconds as a double when the start lies before the stop, else the integer 0.
    void duration()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, stop);
        QFETCH(QVariant, expected);
        MeasurementsModel model;
        model.addMeasurement(make(1, "x", start, stop));
        const QVariant value = model.data(model.index(0, 0), MeasurementsModel::MeasurementDurationRole);
        // Compared separately because QVariant converts between numbers when comparing: an int 0
        // and a double 0.0 would pass as equal.
        QCOMPARE(value.userType(), expected.userType());
        QCOMPARE(value, expected);
    }

    // New rows show first until a change re-sorts: newest start first, no start last.
    void orderNewestStartFirst()
    {
        MeasurementsModel model;
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.addMeasurement(make(1, "mid", at(10)));
        model.addMeasurement(make(2, "none", QDateTime()));
        model.addMeasurement(make(3, "old", at(8)));
        model.addMeasurement(make(4, "new", at(12)));
        // Each new row goes on top whatever its start, so the ids stand in reverse order of
        // adding.
        QCOMPARE(idsOf(model), (QStringList { "4", "3", "2", "1" }));
        model.reorder();
        // The starts are now 12:00, 10:00, 8:00 and none.
        QCOMPARE(idsOf(model), (QStringList { "4", "1", "3", "2" }));
        // The one reset comes from reorder(); the four insertions before it must not reset the
        // model, or views would lose their state.
        QCOMPARE(reset.count(), 1);
        // Index 2 is the third measurement made, id 3. Its start of 13:00 is now the newest, and
        // no reorder() call is needed.
        measurements.at(2)->setStartTime(at(13));
        QCOMPARE(idsOf(model), (QStringList { "3", "4", "1", "2" }));
    }

    void byIdString_data()
    {
        QTest::addColumn<QString>("text");
        // 0 marks a miss, so no measurement in this test may have the id 0.
        QTest::addColumn<quint64>("found");
        // The log names the number that was searched for, in hexadecimal, not the text passed in.
        // Text that does not parse, such as "xyz", therefore appears as 0.
        QTest::addColumn<QString>("missLog");
        QTest::newRow("abc") << "abc" << quint64(0xabc) << QString();
        QTest::newRow("upper case") << "ABC" << quint64(0xabc) << QString();
        QTest::newRow("other listed id") << "5" << quint64(5) << QString();
        QTest::newRow("not listed") << "abd" << quint64(0) << "non-existing measurement: abd";
        QTest::newRow("empty looks for 0") << "" << quint64(0) << "non-existing measurement: 0";
        QTest::newRow("not hexadecimal looks for 0") << "xyz" << quint64(0) << "non-existing measurement: 0";
    }

    void byIdString()
    {
        QFETCH(QString, text);
        QFETCH(quint64, found);
        QFETCH(QString, missLog);
        MeasurementsModel model;
        model.addMeasurement(make(0xabc, "a", at(10)));
        model.addMeasurement(make(5, "b", at(11)));
        VelkorTest::LogCapture log;
        Measurement* m = model.getByIdString(text);
        if (found) {
            QVERIFY(m);
            QCOMPARE(m->getMeasurementID(), found);
        } else {
            QVERIFY(!m);
            QVERIFY(log.contains(" MeasurementController was asked for " + missLog));
        }
    }

    void namesAreDistinctInRowOrder()
    {
        MeasurementsModel model;
        model.addMeasurement(make(1, "Run", at(8)));
        model.addMeasurement(make(2, "Walk", at(9)));
        model.addMeasurement(make(3, "Run", at(10)));
        model.addMeasurement(make(4, "run", at(11)));
        // Rows from the top are "run", "Run", "Walk", "Run". The last one repeats a label and is
        // dropped, while "run" and "Run" differ by case and both stay.
        QCOMPARE(model.getMeasurementNames(), (QStringList { "run", "Run", "Walk" }));
    }

    // A listed measurement goes with its record and data folder; the object stays.
    void deleteMeasurementErasesItsFiles()
    {
        MeasurementsModel model;
        Measurement* keep = make(0x11, "keep", at(8));
        Measurement* gone = make(0x22, "gone", at(9));
        // The record must be on disk before the deletion, or the check that it is gone afterwards
        // would prove nothing.
        QVERIFY(QFile::exists(gone->getAbsoluteFileName()));
        // The data folder bears the id in hexadecimal, 0x22 as "22". It is created by hand because
        // nothing is recorded here.
        const QString dataFolder = Measurement::dataPath() + "/22";
        QVERIFY(QDir().mkpath(dataFolder));
        model.addMeasurement(keep);
        model.addMeasurement(gone);
        QSignalSpy deleted(&model, &MeasurementsModel::measurementDeleted);

        // An id that is not listed must neither signal a deletion nor remove a row.
        model.deleteMeasurement("33");
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(model.rowCount(), 2);

        model.deleteMeasurement("22");
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(idsOf(model), QStringList { "11" });
        QVERIFY(!QFile::exists(gone->getAbsoluteFileName()));
        QVERIFY(!QDir(dataFolder).exists());
        QVERIFY(QFile::exists(keep->getAbsoluteFileName()));
        // Reading the label shows that the object is still alive. The fixture owns it, so a model
        // that deleted it would cause a second delete in cleanup().
        QCOMPARE(gone->getLabel(), QString("gone"));
    }

    // The running edition shows the run attributes in roles 270 to 273 instead of the status.
    void runRolesOfTheRunningEdition()
    {
        Helper::getInstance()->setSetting("selectedApp", 3);
        MeasurementsModel model;
        Measurement* plain = make(1, "plain", at(9));
        Measurement* run = make(2, "run", at(10));
        // The attribute keys "0", "1" and "2" come back through roles 270, 271 and 272.
        run->setAttribute("0", 7);
        run->setAttribute("1", "Tempo");
        run->setAttribute("2", at(10, 5));
        model.addMeasurement(plain);
        model.addMeasurement(run);
        const QHash<int, QByteArray> names = model.roleNames();
        QCOMPARE(names.value(270), QByteArray("RunNumber"));
        QCOMPARE(names.value(271), QByteArray("RunDescription"));
        QCOMPARE(names.value(272), QByteArray("RunStartTime"));
        QCOMPARE(names.value(273), QByteArray("RunStopTime"));
        // The run was added last, so it is row 0 and the plain measurement is row 1.
        QCOMPARE(model.data(model.index(0, 0), 270), QVariant(7));
        QCOMPARE(model.data(model.index(0, 0), 271).toString(), QString("Tempo"));
        QCOMPARE(model.data(model.index(0, 0), 272).toDateTime(), at(10, 5));
        // Without run attributes the number falls back to 0 and the description to an empty
        // string, while the missing stop time stays an invalid variant.
        QCOMPARE(model.data(model.index(1, 0), 270), QVariant(0));
        QCOMPARE(model.data(model.index(1, 0), 271), QVariant(QString()));
        QVERIFY(!model.data(model.index(1, 0), 273).isValid());
    }

    // The status follows the times as they pass, never goes back, and is saved; each rise
    // announces a count so the views re-read their rows.
    void statusFollowsTheTimes()
    {
        // The status rule compares a measurement's times with this clock. Moving the clock alone
        // changes nothing; updateMeasurementsStatus() has to run after each step.
        VelkorTest::FakeClock clock(at(9));
        MeasurementsModel model;
        FilteredMeasurementsModel pending(&model, FilteredMeasurementsModel::FILTER_PENDING);
        FilteredMeasurementsModel active(&model, FilteredMeasurementsModel::FILTER_ACTIVE);
        FilteredMeasurementsModel finished(&model, FilteredMeasurementsModel::FILTER_FINISHED);
        Measurement* m = make(0x77, "x", at(10), at(11));
        Measurement* open = make(0x78, "open", at(10));
        Measurement* noStart = make(0x79, "none", QDateTime());
        model.addMeasurement(m);
        model.addMeasurement(open);
        model.addMeasurement(noStart);
        QSignalSpy count(&model, &StandardModel::modelCountChanged);
        QSignalSpy statusChanged(m, &Measurement::measurementStatusChanged);

        model.updateMeasurementsStatus();
        // At 9:00 no start has been reached, so no status rises and no count is announced.
        QCOMPARE(count.count(), 0);
        QCOMPARE(pending.property("Count").toInt(), 3);

        // Exactly the start time, which already counts as started.
        clock.set(at(10));
        model.updateMeasurementsStatus();
        // One announcement for each of the two measurements that became active; the one without a
        // start stays pending.
        QCOMPARE(count.count(), 2);
        QCOMPARE(active.getModelCount(), 2);
        QCOMPARE(pending.getModelCount(), 1);

        clock.set(at(11));
        model.updateMeasurementsStatus();
        // Reaching the stop time exactly finishes the first measurement, which adds one
        // announcement to the earlier two. The open one has no stop and stays active.
        QCOMPARE(count.count(), 3);
        QCOMPARE(statusChanged.count(), 2);
        QCOMPARE(finished.getModelCount(), 1);
        QCOMPARE(active.getModelCount(), 1);

        // Saved with its status.
        Measurement stored(nullptr, 0x77);
        // A fresh object with the same id reads the record from disk, so the status seen here is
        // the saved one and not the one in memory.
        QVERIFY(stored.loadSelfFromDisk());
        QCOMPARE(stored.getStorableState(), quint8(Measurement::MEASUREMENT_FINISHED));

        // Times that move back leave the status where it was.
        clock.set(at(9));
        // At 9:00 and without a stop, the times alone would make this measurement pending; it has
        // to stay finished.
        m->setStopTime(QDateTime());
        model.updateMeasurementsStatus();
        QCOMPARE(m->getStorableState(), quint8(Measurement::MEASUREMENT_FINISHED));
        QCOMPARE(noStart->getStorableState(), quint8(Measurement::MEASUREMENT_PENDING));
    }

    void filters_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        // a: pending "Run" starting 13:00; b: active "Walk" from 11:00; c: finished "Run" 12:00
        // to 12:10; rows newest first.
        const int any = FilteredMeasurementsModel::FILTER_ANYSTATE;
        QTest::newRow("any state") << any << QDateTime() << QString() << QStringList { "a", "c", "b" };
        QTest::newRow("pending") << int(FilteredMeasurementsModel::FILTER_PENDING) << QDateTime() << QString()
                                 << QStringList { "a" };
        QTest::newRow("active") << int(FilteredMeasurementsModel::FILTER_ACTIVE) << QDateTime() << QString()
                                << QStringList { "b" };
        QTest::newRow("finished") << int(FilteredMeasurementsModel::FILTER_FINISHED) << QDateTime() << QString()
                                  << QStringList { "c" };
        // The start must be strictly later than the given time: c starts at exactly 12:00 and
        // drops out with b, leaving a at 13:00.
        QTest::newRow("from a start time excludes that start") << any << at(12) << QString() << QStringList { "a" };
        // One millisecond before 12:00, so c now passes while b at 11:00 still does not.
        QTest::newRow("from just before a start") << any << at(11, 59, 59, 999) << QString()
                                                  << QStringList { "a", "c" };
        QTest::newRow("label") << any << QDateTime() << "Run" << QStringList { "a", "c" };
        QTest::newRow("label is case-sensitive") << any << QDateTime() << "run" << QStringList {};
        QTest::newRow("status and label") << int(FilteredMeasurementsModel::FILTER_FINISHED) << QDateTime() << "Run"
                                          << QStringList { "c" };
        // 10:00 lets all three through by date and "Run" leaves a and c, so it is the status that
        // decides for a.
        QTest::newRow("status, date and label") << int(FilteredMeasurementsModel::FILTER_PENDING) << at(10) << "Run"
                                                << QStringList { "a" };
        // The only active row is b, and its label is "Walk".
        QTest::newRow("nothing passes") << int(FilteredMeasurementsModel::FILTER_ACTIVE) << QDateTime() << "Run"
                                        << QStringList {};
    }

    void filters()
    {
        QFETCH(int, filter);
        QFETCH(QDateTime, from);
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        // 12:30 gives one measurement of each status: b has started and has no stop, c ended at
        // 12:10, and a starts at 13:00.
        VelkorTest::FakeClock clock(at(12, 30));
        MeasurementsModel model;
        model.addMeasurement(make(0xb, "Walk", at(11)));
        model.addMeasurement(make(0xc, "Run", at(12), at(12, 10)));
        model.addMeasurement(make(0xa, "Run", at(13)));
        // The statuses must be set before the view is checked; until then all three measurements
        // would count as pending.
        model.updateMeasurementsStatus();
        model.reorder();

        FilteredMeasurementsModel view(&model, FilteredMeasurementsModel::Filter(filter));
        QAbstractItemModelTester tester(&view, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&view, &FilteredMeasurementsModel::modelCountChanged);
        view.showFromDate(from);
        view.showFromMeasurementName(name);
        // Each of the two setters announces a count even when it is given an invalid date or an
        // empty label, that is, a condition that is off.
        QVERIFY(count.count() >= 2);
        QCOMPARE(idsOf(view), expected);
        QCOMPARE(view.property("Count").toInt(), expected.size());

        // Switching both conditions off shows every row of the status again.
        view.showFromDate(QDateTime());
        view.showFromMeasurementName(QString());
        // The three statuses have one row each, so a status filter shows 1 and the open filter 3.
        QCOMPARE(view.getModelCount(),
                 filter == FilteredMeasurementsModel::FILTER_ANYSTATE ? 3 : 1);
    }

    // The views follow the list: a new row is counted at once.
    void viewsFollowTheList()
    {
        MeasurementsModel model;
        FilteredMeasurementsModel view(&model, FilteredMeasurementsModel::FILTER_PENDING);
        // The source model does not become the view's parent. The view is a local here, so a
        // parent must not try to delete it.
        QVERIFY(!view.parent());
        QSignalSpy count(&view, &FilteredMeasurementsModel::modelCountChanged);
        model.addMeasurement(make(1, "x", at(10)));
        QVERIFY(count.count() >= 1);
        // The new measurement is counted as pending without any status update.
        QCOMPARE(view.getModelCount(), 1);
        model.clear();
        QCOMPARE(view.getModelCount(), 0);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestMeasurementsModel)
#include "tst_measurementsmodel.moc"
