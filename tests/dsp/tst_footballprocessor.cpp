// Football processing: the contact index and pass table routines, player codes from unit labels,
// the contact index of a unit chunk by chunk, the unification of the contacts per player under
// the measurement's processing lock, the pass stage, and the worker-thread holder.
#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonCode/Football/footballRoutines.h"
#include "DSP/DoriStageRunner.h"
#include "DSP/FootballProcessor.h"
#include "DSP/MeasurementProcessingLock.h"

#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "ProcessingFixture.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using ProcessingFixture::addScalarTrack;
using ProcessingFixture::Array;
using ProcessingFixture::emptyArray;
using ProcessingFixture::rowArray;
using ProcessingFixture::samplesOf;
using Samples = QList<QPair<quint32, double>>;
using Values = std::vector<double>;

// Has to stand at global scope and ahead of the data functions, whose columns need the vector as a
// meta type.
Q_DECLARE_METATYPE(Values)

namespace {

// Copies the elements as they lie in memory, so 1 by 6 and 6 by 1 arrays of equal content compare
// equal. An array of one dimension has no size[1] to read.
Values columnOf(const Array& a)
{
    return Values(a->data, a->data + a->size[0] * (a->numDimensions > 1 ? a->size[1] : 1));
}

// A contact table of four columns with these contact values (sample numbers 100, 101, ...).
Array contactTable(const Values& contacts)
{
    const int rows = int(contacts.size());
    emxArray_real_T* a = nullptr;
    emxInit_real_T(&a, 2);
    a->size[0] = rows;
    a->size[1] = 4;
    emxEnsureCapacity_real_T(a, 0);
    // The table is stored column by column: row i of column c sits at c * rows + i. With four
    // rows, the contact value of row 1 is data[5].
    for (int i = 0; i < rows; ++i) {
        a->data[i] = 100 + i;
        a->data[rows + i] = contacts[size_t(i)];
        a->data[2 * rows + i] = 5 + 3 * i;
        a->data[3 * rows + i] = -5 + 3 * i;
    }
    return Array(a);
}

} // namespace

// The processing tests fill a fresh measurement through the helpers below, point a
// FootballProcessor at it and read the result tracks back; the table-driven ones call a routine
// directly. The track thread serves the whole class, while QTest runs init() and cleanup() around
// every single data row.
class TestFootballProcessor : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<Measurement> m;

    // A player kit of the measurement with tags (serial, body position).
    DoriKit* addPlayer(const QString& name, const QList<QPair<quint64, VereravuZuvoro::HumanDevicePosition>>& tags)
    {
        // Static, so that no two players share a kit id even across tests; the first gets 0x5001.
        static quint64 kitId = 0x5000;
        DoriKit kit(++kitId);
        kit.setKitAttribute(DoriKit::ATTR_KIT_NAME, name);
        for (const auto& t : tags) {
            VereravuZuvoro unit(t.first, "AB");
            kit.addTag(&unit, t.second);
            m->addDeviceToMeasurement(t.first);
        }
        // The local kit ends with this function, so callers get the copy made for the measurement.
        // The cast yields null if that copy is not a DoriKit.
        return qobject_cast<DoriKit*>(m->copyKitToMeasurement(&kit));
    }

    // Time-of-arrival vectors of the unit at these sample numbers.
    void addArrivals(quint64 serial, const QList<QPair<quint32, QList<double>>>& frames)
    {
        // Element 2 of a vector is what the unification takes as frame number: { 7, 1, 1102 } at
        // sample 102 turns a contact there into sample 1102. A shorter vector is a frame without a
        // number.
        Track* t = m->AddTrackFromID(serial, Track::DW1000_TOA, 0);
        for (const auto& f : frames)
            t->AddVectorSample(f.first, f.second);
        t->saveAndReleaseData();
    }

    // The contact index of the unit: 10 at every sample of first..last but the contacts.
    void addIndex(quint64 serial, quint32 first, quint32 last, const QMap<quint32, double>& contacts)
    {
        Samples s;
        // Both ends are included. The filler 10.0 stays below the contact limit of 20, and an
        // entry of contacts outside first..last is dropped without notice.
        for (quint32 n = first; n <= last; ++n)
            s.append({ n, contacts.value(n, 10.0) });
        addScalarTrack(*m, serial, Track::FOOTBALL_BALL_CONTACT_INDEX, s);
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<DoriKit>(VelkorHelper::TELBANE);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        // Each test and data row gets a measurement id of its own, from 0xf01 on. The processing
        // lock is taken by this id, so tests do not share one.
        static quint64 id = 0xf00;
        m = ProcessingFixture::freshMeasurement(++id);
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::TELBANE));
    }

    void cleanup() { ProcessingFixture::finishMeasurement(m, trackThread); }

    // The index of a sample sums the sizes of the changes up to it, four at most; the first sample
    // has no change and gets 0. In the first row the last value is 2 + 3 + 4 + 5 = 14, the change
    // of 1 having left the window.
    void contactIndexRoutine_data()
    {
        QTest::addColumn<Values>("magnitudes");
        QTest::addColumn<Values>("index");
        QTest::newRow("window of the current and three preceding changes")
            << Values { 0, 1, 3, 6, 10, 15 } << Values { 0, 1, 3, 6, 10, 14 };
        // The changes have the sizes 6, 0, 2, 4, 0, 0, 0. The fifth sample sums 6 + 0 + 2 + 4 =
        // 12, the last one only 4 + 0 + 0 + 0.
        QTest::newRow("falling values count their size") << Values { 10, 4, 4, 6, 2, 2, 2, 2 }
                                                         << Values { 0, 6, 6, 8, 12, 6, 6, 4 };
        QTest::newRow("one magnitude") << Values { 42 } << Values { 0 };
        QTest::newRow("none") << Values {} << Values {};
    }

    void contactIndexRoutine()
    {
        QFETCH(Values, magnitudes);
        QFETCH(Values, index);
        Values numbers;
        for (size_t i = 0; i < magnitudes.size(); ++i)
            numbers.push_back(700 + double(i));
        // The angle has two values however many magnitudes there are. It is passed as both heading
        // and speed to the full form, which must reach the same index regardless.
        Array samples = rowArray(numbers), mag = rowArray(magnitudes), angle = rowArray({ 1, 2 });
        Array outSamples = emptyArray(), outIndex = emptyArray();
        ballDetectOnlyMag(samples.get(), mag.get(), 100.0, 3.0, outSamples.get(), outIndex.get());
        QCOMPARE(columnOf(outIndex), index);
        QCOMPARE(columnOf(outSamples), numbers);
        // The full form reads neither heading nor speed.
        Array fullSamples = emptyArray(), fullIndex = emptyArray();
        ballDetect(samples.get(), angle.get(), mag.get(), angle.get(), 15.0, 3.0, fullSamples.get(), fullIndex.get());
        QCOMPARE(columnOf(fullIndex), index);
    }

    // A contact value of 0 is no contact, so six of ten give six rows. Two contacts still give
    // four rows, while none gives an empty table that keeps its twelve columns.
    void passTable_data()
    {
        QTest::addColumn<Values>("contacts");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("numbered");
        QTest::newRow("ten contacts") << Values(10, 2.0) << 10 << 10;
        QTest::newRow("no contact") << Values(10, 0.0) << 0 << 0;
        QTest::newRow("six of ten") << Values { 1, 0, 2, 0, 1, 2, 0, 1, 0, 2 } << 6 << 6;
        QTest::newRow("two contacts give four rows") << Values { 0, 1, 0, 2 } << 4 << 4;
        QTest::newRow("no rows at all") << Values {} << 0 << 0;
    }

    void passTable()
    {
        QFETCH(Values, contacts);
        QFETCH(int, rows);
        QFETCH(int, numbered);
        Array bc = contactTable(contacts), teams(FootballProcessor::argInit_Unboundedx2_real_T()), passes = emptyArray();
        DetectPasses(bc.get(), teams.get(), 0.0, passes.get());
        QCOMPARE(passes->size[0], rows);
        QCOMPARE(passes->size[1], 12);
        // The cells count up row by row but lie in memory column by column: with four rows, row 1
        // of column 2 is data[9] and has to hold 12 + 2 = 14.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 12; ++c)
                QCOMPARE(passes->data[c * rows + r], r < numbered ? double(12 * r + c) : 0.0);
        if (rows == 10)
            QCOMPARE(passes->data[11 * rows + 9], 119.0);
    }

    // A code is 100 times the player number plus 1 for the right or 2 for the left leg; 0 means
    // that no player was recognised. A label is either P, a digit from 1 to 8 and R or L, or an
    // entry of the named list, and case matters in both.
    void playerCodes_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("named");
        QTest::addColumn<double>("code");
        // The position in the list gives the code: each player has two entries, right leg first,
        // so the third one is the right leg of player 2, code 201. The blanks around it must be
        // trimmed for that row to match.
        const QString named = "Anna Right Leg;Anna Left Leg; Ben Right Leg ;Ben Left Leg";
        QTest::newRow("P3L") << "P3L" << QString() << 302.0;
        QTest::newRow("P1R") << "P1R" << QString() << 101.0;
        QTest::newRow("P8L") << "P8L" << named << 802.0;
        QTest::newRow("lower case") << "p3l" << QString() << 0.0;
        QTest::newRow("player 9") << "P9R" << QString() << 0.0;
        QTest::newRow("longer") << "P3LX" << QString() << 0.0;
        QTest::newRow("named, no table") << "Anna Right Leg" << QString() << 0.0;
        QTest::newRow("first named right") << "Anna Right Leg" << named << 101.0;
        QTest::newRow("first named left") << "Anna Left Leg" << named << 102.0;
        QTest::newRow("second named right") << "Ben Right Leg" << named << 201.0;
        QTest::newRow("second named left") << "Ben Left Leg" << named << 202.0;
        QTest::newRow("named in lower case") << "ben left leg" << named << 0.0;
        QTest::newRow("empty label") << "" << "A;;B" << 0.0;
    }

    void playerCodes()
    {
        QFETCH(QString, label);
        QFETCH(QString, named);
        QFETCH(double, code);
        Helper::getInstance()->setSetting("TELBANE/NamedPlayerLegLabels", named);
        DevicesModel units;
        VereravuZuvoro unit(0xabc, "AB");
        unit.setDeviceLabel(label);
        units.prependItem(&unit);
        VelkorHelper::getInstance()->setDevicesModel(&units);
        const double got = FootballProcessor::playerCodeFromSerial(0xabc);
        // Taken back before the comparison: a failing QCOMPARE leaves the function, and the shared
        // helper would go on pointing at the destroyed local model.
        VelkorHelper::getInstance()->setDevicesModel(nullptr);
        QCOMPARE(got, code);
    }

    void contactIndexPerChunk()
    {
        // The 6 puts samples 10 to 15 in one chunk and 16 to 18 in the next. The window does not
        // reach across: sample 16 gets 0 although the magnitude rises from 15 to 20 there, and
        // sample 18 gets 5 for the rise from 20 to 25.
        addScalarTrack(*m, 0xa1, Track::DSP_VEC_MAG_COMP_MAGNETOMETER,
                       { { 10, 0 }, { 11, 1 }, { 12, 3 }, { 13, 6 }, { 14, 10 }, { 15, 15 }, { 16, 20 }, { 17, 20 },
                         { 18, 25 } },
                       6);
        // Belongs to the measurement but has no magnitude track, which makes the last call of this
        // test fail.
        m->addDeviceToMeasurement(0xa2);
        FootballProcessor p;
        p.setInputMeasurement(m.get());
        QVERIFY(p.calcBallContactOnlyMag(0xa1));
        // The index starts afresh in the second chunk.
        QCOMPARE(samplesOf(m->getDeviceTrack(0xa1, Track::FOOTBALL_BALL_CONTACT_INDEX)),
                 (Samples { { 10, 0 }, { 11, 1 }, { 12, 3 }, { 13, 6 }, { 14, 10 }, { 15, 14 }, { 16, 0 }, { 17, 0 },
                            { 18, 5 } }));
        // The full form also needs heading and speed.
        VelkorTest::LogCapture log;
        QVERIFY(!p.calcBallContact(0xa1));
        QVERIFY(log.contains(" aborted Football processing for device  a1"));
        // One heading and one speed sample are enough for nine magnitudes: the tracks have to be
        // there, but their values do not enter the index.
        addScalarTrack(*m, 0xa1, Track::MAG_EARTH_ANGLE, { { 10, 90 } });
        addScalarTrack(*m, 0xa1, Track::RUNNING_SPEED_ESTIMATION_RAW, { { 10, 3 } });
        QVERIFY(p.calcBallContact(0xa1));
        QCOMPARE(samplesOf(m->getDeviceTrack(0xa1, Track::FOOTBALL_BALL_CONTACT_INDEX)).at(5),
                 (QPair<quint32, double>(15, 14)));
        QVERIFY(!p.calcBallContactOnlyMag(0xa2));
    }

    void unitsOfARun()
    {
        DoriKit* red = addPlayer("Red 7", { { 0xa1, VereravuZuvoro::HUMAN_POS_LEFT_SHIN },
                                            { 0xa2, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN } });
        DoriKit* blue = addPlayer("Blue 9", { { 0xb1, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN } });
        FootballProcessor p;
        p.setInputMeasurement(m.get());
        QList<quint64> want;
        // The expected order is that of the kits in the measurement, which need not be the order
        // of adding. Within a kit the units follow its tags.
        for (quint64 id : m->getKitIDsInMeasurement())
            want += id == red->getID() ? QList<quint64> { 0xa1, 0xa2 } : QList<quint64> { 0xb1 };
        QCOMPARE(p.getDevicesToProcess(), want);
        QVERIFY(blue);
        p.setAttribute("deviceSerial", 0xb1);
        QCOMPARE(p.getDevicesToProcess(), QList<quint64> { 0xb1 });
        QCOMPARE(p.AppIdentifier(), QString("Football"));
        QCOMPARE(p.SetupIdentifier(), QString("Passes "));
    }

    // The contacts of a player's units become samples of one track under the kit's id. The sample
    // number is the frame number from the unit's arrivals, and the value tells the unit: 1 for
    // 0xa1, 2 for 0xa2. The examined range runs from the smallest first to the largest last sample
    // of all four units.
    void unificationPerPlayer()
    {
        DoriKit* red = addPlayer("Red 7", { { 0xa1, VereravuZuvoro::HUMAN_POS_LEFT_SHIN },
                                            { 0xa2, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN } });
        DoriKit* blue = addPlayer("Blue 9", { { 0xb1, VereravuZuvoro::HUMAN_POS_LEFT_SHIN } });
        DoriKit* green = addPlayer("Green 3", { { 0xc1, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN } });
        // Range of the indices: 95 up to, not including, 120.
        addIndex(0xa1, 100, 110, { { 101, 20.0 }, { 102, 20.5 }, { 110, 30 } });
        addIndex(0xa2, 100, 120, { { 105, 40 }, { 120, 99 } });
        addIndex(0xb1, 95, 119, { { 96, 21 }, { 102, 25 } });
        addIndex(0xc1, 100, 104, { { 103, 50 } }); // no arrivals: its contact has no frame number
        QList<QPair<quint32, QList<double>>> a1Frames;
        for (quint32 n = 100; n <= 120; ++n)
            a1Frames.append({ n, { 7.0, 1.0, 1000.0 + n } });
        addArrivals(0xa1, a1Frames);
        addArrivals(0xa2, { { 104, { 7, 2, 2000 } }, { 120, { 7, 2, 9000 } } });
        addArrivals(0xb1, { { 96, { 7, 3, 50 } }, { 102, { 7, 3 } } });
        // An earlier result of a player is replaced.
        addScalarTrack(*m, red->getID(), Track::FOOTBALL_BALL_CONTACT_UNIFY_PLAYER, { { 1, 1 } });

        FootballProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("ProcessorId", int(FootballProcessor::KFootballUnify));
        QSignalSpy complete(m.get(), &Measurement::signalProcessingComplete);
        QSignalSpy allDone(&p, &Processor::AllProcessingsDone);
        p.startProcessing();
        // The run is over when startProcessing() returns, so the spies can be read at once. It
        // reports through the measurement; AllProcessingsDone is not emitted.
        QCOMPARE(complete.count(), 1);
        QCOMPARE(allDone.count(), 0);
        auto unified = [this](DoriKit* kit) {
            return samplesOf(m->getDeviceTrack(kit->getID(), Track::FOOTBALL_BALL_CONTACT_UNIFY_PLAYER));
        };
        // 20.0 is no contact, 20.5 is; 110 is examined, 120 (the largest last) is not; the right
        // shin's contact at 105 takes the nearest frame, 104.
        QCOMPARE(unified(red), (Samples { { 1102, 1 }, { 1110, 1 }, { 2000, 2 } }));
        // Within one sample number the frame number carries over, in kit order, to a later tag
        // whose frame has no number (0 when none came before).
        const bool redFirst = m->getKitIDsInMeasurement().indexOf(red->getID())
                < m->getKitIDsInMeasurement().indexOf(blue->getID());
        // At sample 102 both 0xa1 and 0xb1 have a contact, but only 0xa1 has a numbered frame. If
        // red comes first, its 1102 is carried over to blue; otherwise blue gets 0, which sorts
        // ahead of the 50 from its contact at 96.
        QCOMPARE(unified(blue), redFirst ? (Samples { { 50, 1 }, { 1102, 1 } }) : (Samples { { 0, 1 }, { 50, 1 } }));
        // Having no arrivals differs from having a frame without a number: the contact at 103 is
        // left out, not stored under 0.
        QCOMPARE(unified(green), Samples {});
        // The pass stage logs its table for a player and refuses a unit.
        VelkorTest::LogCapture log;
        QVERIFY(p.detectPasses(red->getID()));
        QCOMPARE(log.all().filter(" pass sent: ").size(), 4);
        // These are the first four cells of row 1 of the pass table, 12 * 1 + 0 up to 12 * 1 + 3.
        QVERIFY(log.contains(" pass sent:  12  arrived:  13  from:  14  to :  15"));
        QVERIFY(m->getDeviceTrack(red->getID(), Track::FOOTBALL_PASSES));
        QCOMPARE(samplesOf(m->getDeviceTrack(red->getID(), Track::FOOTBALL_PASSES)), Samples {});
        QVERIFY(!p.detectPasses(0xa1));
        QVERIFY(log.contains(" aborted Football processing for device  a1"));
    }

    void runWaitsForTheMeasurementsProcessingLock()
    {
        addPlayer("Red 7", { { 0xa1, VereravuZuvoro::HUMAN_POS_LEFT_SHIN } });
        addIndex(0xa1, 0, 10, { { 5, 30 } });
        addArrivals(0xa1, { { 5, { 1, 1, 77 } } });
        FootballProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("ProcessorId", int(FootballProcessor::KFootballUnify));
        QSignalSpy complete(m.get(), &Measurement::signalProcessingComplete);
        std::unique_ptr<MeasurementProcessingLock> other(new MeasurementProcessingLock(m->getMeasurementID()));
        // The run needs a thread of its own: startProcessing() blocks until the lock is free, and
        // it is this thread that holds the lock and releases it further down.
        QFuture<void> run = QtConcurrent::run([&p]() { p.startProcessing(); });
        // Gives the worker time to reach the lock. Without the wait, an unfinished run could
        // simply be one that had not started yet.
        QTest::qWait(300);
        QVERIFY(!run.isFinished());
        QCOMPARE(complete.count(), 0);
        other.reset();
        run.waitForFinished();
        QTRY_COMPARE(complete.count(), 1);
    }

    void ballDetectionRun()
    {
        // Raw field samples on a sphere around an offset: compensation, magnitude and index.
        addPlayer("Red 7", { { 0xa1, VereravuZuvoro::HUMAN_POS_LEFT_SHIN } });
        // The golden angle, about 2.4 radians. Turning by it at each sample while z falls in equal
        // steps spreads the points evenly over the sphere.
        const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
        Samples axes[3];
        for (int i = 0; i < 300; ++i) {
            // The half step keeps clear of the poles: z runs from 0.9967 to -0.9967. With r as the
            // radius at that height the point has length 1, before the scaling by 50 and the shift
            // by (30, -20, 5).
            const double z = 1.0 - 2.0 * (i + 0.5) / 300, r = std::sqrt(1.0 - z * z);
            axes[0].append({ quint32(i), 30 + 50 * r * std::cos(golden * i) });
            axes[1].append({ quint32(i), -20 + 50 * r * std::sin(golden * i) });
            axes[2].append({ quint32(i), 5 + 50 * z });
        }
        addScalarTrack(*m, 0xa1, Track::MPU9250_MAG_X_RAW, axes[0]);
        addScalarTrack(*m, 0xa1, Track::MPU9250_MAG_Y_RAW, axes[1]);
        addScalarTrack(*m, 0xa1, Track::MPU9250_MAG_Z_RAW, axes[2]);
        FootballProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("ProcessorId", int(FootballProcessor::KFootball));
        p.startProcessing();
        const Samples index = samplesOf(m->getDeviceTrack(0xa1, Track::FOOTBALL_BALL_CONTACT_INDEX));
        QCOMPARE(index.size(), 300);
        QCOMPARE(index.first(), (QPair<quint32, double>(0, 0)));
        QVERIFY(m->getDeviceTrack(0xa1, Track::DSP_VEC_MAG_COMP_MAGNETOMETER));
    }

    void stageRunnerStartsInItsThread()
    {
        QThread thread;
        DoriStageRunner runner;
        VelkorTest::LogCapture log;
        // Registering names the thread and moves the runner into it. It comes before the start,
        // because the runner logs its line once the thread runs.
        runner.registerWorkerThread(&thread, "DoriStage");
        QCOMPARE(thread.objectName(), QString("DoriStage"));
        QCOMPARE(runner.thread(), &thread);
        thread.start();
        QTRY_VERIFY(log.contains("Dori stage runner started in thread  DoriStage"));
        thread.quit();
        // A QThread must not be destroyed while it is running, so the test waits for its end.
        QVERIFY(thread.wait(5000));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestFootballProcessor)
#include "tst_footballprocessor.moc"
