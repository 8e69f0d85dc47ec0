// The bed sample path driven cycle by cycle on a settable clock: offsets and the pairing of the
// boards' values, the single-state tracks of the traffic-light state (also across a restart),
// recorded movements with their annotations, and the final save before a reboot or power-off.
#include "BedFeeder.h"
#include "HospitalFixture.h"
#include "support/FakeClock.h"
#include "support/FakeCommandRunner.h"
#include "support/LogCapture.h"

#include "SafeSaveFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>

#include <functional>

using namespace HospitalTest;
using namespace VelkorTest;

namespace {

const QString kDebugLines = QStringLiteral("*.debug=false\ndefault.debug=true");

// A command runner that lets the test look at the program's state when a command runs.
class WatchingRunner : public FakeCommandRunner
{
public:
    std::function<void(const QStringList&)> onRun;
    Result run(const QString& program, const QStringList& arguments, int timeoutMs) override
    {
        if (onRun)
            onRun(QStringList(program) + arguments);
        return FakeCommandRunner::run(program, arguments, timeoutMs);
    }
};

QVariantMap annotationAt(Measurement* m, quint32 n)
{
    for (const QVariant& a : m->getAnnotationsQml("7b", quint16(Track::USER_TAG_ONE), n, n))
        return a.toMap();
    return {};
}

} // namespace

class TestBedSamplePath : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void offsetsAndPairing_data();
    void offsetsAndPairing();
    void cyclesBehindALateTickAfterTheClockWentBack();
    void singleStateTracksAndRestart();
    void lastingStateIsSavedByTheRegularSave();
    void movementsAndTheirAnnotations();
    void finalSaveBeforePowerGoes_data();
    void finalSaveBeforePowerGoes();
    void failedPowerCommandMonitoringGoesOn_data();
    void failedPowerCommandMonitoringGoesOn();

private:
    BedSurroundings around;
    std::unique_ptr<WatchingRunner> runner;
    std::unique_ptr<FakeClock> clock;
};

void TestBedSamplePath::initTestCase()
{
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    answerTime(*around.peer);
}

void TestBedSamplePath::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestBedSamplePath::init()
{
    // No bed sensor: the test delivers the boards' values itself.
    around.startTest();
    // The fake clock lies far from the service's time: the date command (here a fake) sets it.
    runner = std::make_unique<WatchingRunner>();
    clock = std::make_unique<FakeClock>();
}

void TestBedSamplePath::cleanup()
{
    clock.reset();
    runner.reset();
    around.endTest();
}

// Raw minus offset in double precision, truncated toward zero; the raw and the calibrated vector
// go to their tracks at the cycle's sample number.
void TestBedSamplePath::offsetsAndPairing_data()
{
    QTest::addColumn<QVector<double>>("offsets");
    QTest::addColumn<QList<double>>("raw");
    QTest::addColumn<QList<double>>("calibrated");
    QTest::newRow("no calibration") << QVector<double>(8, 0.0) << QList<double> { 100, -100, 5, 0, 1, 2, 3, -8388608 }
                                    << QList<double> { 100, -100, 5, 0, 1, 2, 3, -8388608 };
    QTest::newRow("truncated toward zero")
        << QVector<double> { 100.6, 0.6, -0.6, 0.4, -1.5, 99.9, 0, 8388607.5 }
        << QList<double> { 100, -100, -100, -3, 7, 100, 0, 8388607 }
        << QList<double> { 0, -100, -99, -3, 8, 0, 0, 0 };
}

void TestBedSamplePath::offsetsAndPairing()
{
    QFETCH(QVector<double>, offsets);
    QFETCH(QList<double>, raw);
    QFETCH(QList<double>, calibrated);
    Bed bed;
    QVERIFY(startFedBed(bed));
    HospitalController* c = bed.controller.get();
    c->setCalibrationValues(offsets);
    QSignalSpy live(c, &HospitalController::liveSensorData);
    Feeder feed { c, clock.get() };
    Load load;
    for (int i = 0; i < 8; ++i)
        load[size_t(i)] = int(raw.at(i));
    feed.cycle(load);

    Track* rawTrack = bed.track(Track::K77_BED_SENSOR_TRACK_RAW);
    Track* calTrack = bed.track(Track::K77_BED_SENSOR_TRACK);
    QCOMPARE(sampleNumbers(rawTrack), QList<quint32> { 1 });
    QCOMPARE(sampleNumbers(calTrack), QList<quint32> { 1 });
    QCOMPARE(rawTrack->getVectorSample(1, nullptr, nullptr, 0, {}), raw);
    QCOMPARE(calTrack->getVectorSample(1, nullptr, nullptr, 0, {}), calibrated);
    QCOMPARE(live.count(), 1);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(live.at(0).at(i).toDouble(), calibrated.at(i));
    QCOMPARE(sampleNumbers(bed.track(Track::K77_POSITION)), QList<quint32> { 1 });

    // Board 0 alone, and board 1 again with the id of the processed cycle: nothing stored. (The
    // cycles within a second are stored together with its step; stored here at once.)
    clock->advanceMs(50);
    QMetaObject::invokeMethod(c, "updateSampleNumber");
    c->newData(7, 1, 1, 1, 1, 0);
    c->newData(feed.dataId, 2, 2, 2, 2, 1);
    c->storePendingSamples();
    QCOMPARE(rawTrack->getNumberOfSamples(), 1u);
    // Board 1 with a new id completes a cycle with board 0's last values.
    c->newData(8, 3, 3, 3, 3, 1);
    c->storePendingSamples();
    QCOMPARE(sampleNumbers(rawTrack), (QList<quint32> { 1, 2 }));
    QCOMPARE(rawTrack->getVectorSample(2, nullptr, nullptr, 0, {}), (QList<double> { 1, 1, 1, 1, 3, 3, 3, 3 }));
    // A value of an unknown board is refused, not written past the buffer.
    c->newData(9, 4, 4, 4, 4, 2);
    c->storePendingSamples();
    QCOMPARE(rawTrack->getNumberOfSamples(), 2u);
}

// The clock set back a minute, and then five cycles that queued up behind a late 50 ms tick on a
// busy host: every one is stored with the next number, none is taken for a board running ahead.
void TestBedSamplePath::cyclesBehindALateTickAfterTheClockWentBack()
{
    Bed bed;
    QVERIFY(startFedBed(bed));
    HospitalController* c = bed.controller.get();
    Feeder feed { c, clock.get() };
    feed.run(40, kLying);
    c->storePendingSamples();
    Track* raw = bed.track(Track::K77_BED_SENSOR_TRACK_RAW);
    const quint32 last = raw->getMaxSampleNumber();

    clock->advanceMs(-60000);
    QMetaObject::invokeMethod(c, "updateSampleNumber");
    for (int i = 0; i < 5; ++i) {
        clock->advanceMs(50);
        ++feed.dataId;
        c->newData(feed.dataId, 1, 1, 1, 1, 0);
        c->newData(feed.dataId, 1, 1, 1, 1, 1);
    }
    c->storePendingSamples();
    QCOMPARE(c->getRefusedCycles(), quint64(0));
    const QList<quint32> numbers = sampleNumbers(raw);
    QCOMPARE(numbers.mid(numbers.size() - 5), (QList<quint32> { last + 1, last + 2, last + 3, last + 4, last + 5 }));
}

// A state that lasts 10 s leaves its edge pair and one right-hand point; K77_STATE holds the
// levels 0 to 4 with an edge pair at every change; a change within 2 samples of a track's last
// sample waits for the next tick; a restart closes the five 0/1 tracks and leaves K77_STATE.
void TestBedSamplePath::singleStateTracksAndRestart()
{
    using Points = QList<QPair<quint32, double>>;
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTimeout", 1);
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTestmode", true);
    QList<QPair<quint32, int>> changes; // (sample number, new state)
    Points stateBefore;
    {
        Bed bed;
        QVERIFY(startFedBed(bed));
        HospitalController* c = bed.controller.get();
        QObject context; // the connections end with this test
        connect(c, &HospitalController::mobilityStateChanged, &context,
                [&]() { changes.append({ c->getCurrentSampleNumber(), c->getMobilityStateInt() }); });
        Feeder feed { c, clock.get() };

        // Ten seconds of an empty bed: the rising edge at the first tick, one right-hand point.
        feed.run(200, kEmpty);
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE_BED_EMPTY)),
                 (Points { { 0, 0 }, { 9, 0 }, { 10, 1 }, { 190, 1 } }));
        for (Track::TrackIDs other : { Track::K77_STATE_GREEN, Track::K77_STATE_ORANGE, Track::K77_STATE_RED,
                                       Track::K77_STATE_SYSTEM_ERROR })
            QCOMPARE(scalarPoints(bed.track(other)), (Points { { 0, 0 } }));
        QVERIFY(scalarPoints(bed.track(Track::K77_STATE)).isEmpty()); // level 0 from the start

        // Occupied and then still: green, after 30 s of test-mode time orange, after 60 s red.
        feed.run(1700, kLying);
        QCOMPARE(changes.size(), 3);
        QCOMPARE(changes.at(0).second, int(Monitoring::GOOD_ACTIVITY));
        QCOMPARE(changes.at(1).second, int(Monitoring::WARNING_ACTIVITY));
        QCOMPARE(changes.at(2).second, int(Monitoring::ALARM_ACTIVITY));
        const quint32 g = changes.at(0).first;
        const quint32 o = changes.at(1).first;
        const quint32 r = changes.at(2).first;
        QCOMPARE(c->getCurrentSampleNumber(), 1900u);
        // Right-hand points once a track holds more than its first edge pair; the last ones
        // moved at the tick on sample 1890.
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE)),
                 (Points { { g - 1, 0 }, { g, 2 }, { o - 1, 2 }, { o, 3 }, { r - 11, 3 }, { r - 1, 3 }, { r, 4 },
                           { 1890, 4 } }));
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE_GREEN)),
                 (Points { { 0, 0 }, { g - 1, 0 }, { g, 1 }, { o - 11, 1 }, { o - 1, 1 }, { o, 0 } }));
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE_ORANGE)),
                 (Points { { 0, 0 }, { o - 1, 0 }, { o, 1 }, { r - 11, 1 }, { r - 1, 1 }, { r, 0 } }));
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE_RED)),
                 (Points { { 0, 0 }, { r - 1, 0 }, { r, 1 }, { 1890, 1 } }));
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE_BED_EMPTY)),
                 (Points { { 0, 0 }, { 9, 0 }, { 10, 1 }, { g - 11, 1 }, { g - 1, 1 }, { g, 0 } }));

        // The sensor goes offline one sample after a tick: the tracks that were written at that
        // tick get their edges at the next one.
        feed.run(10, kLying); // tick on 1910
        feed.cycle(kLying);   // 1911
        c->handleSensorOnline(false);
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE_SYSTEM_ERROR)),
                 (Points { { 0, 0 }, { 1910, 0 }, { 1911, 1 } }));
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE)).last(), (QPair<quint32, double>(1910, 4)));
        for (int i = 0; i < 19; ++i)
            feed.advance(); // tick on 1930
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE)).mid(7),
                 (Points { { 1910, 4 }, { 1929, 4 }, { 1930, 1 } }));
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE_RED)).mid(3),
                 (Points { { 1910, 1 }, { 1929, 1 }, { 1930, 0 } }));
        QCOMPARE(scalarPoints(bed.track(Track::K77_STATE_SYSTEM_ERROR)).last(), (QPair<quint32, double>(1930, 1)));
        stateBefore = scalarPoints(bed.track(Track::K77_STATE));
        bed.end();
    }

    // A restart 100 s later: every 0/1 track reads 0 from the sample after the last stored one
    // up to the current sample; K77_STATE is left as it was by the restart.
    clock->advanceMs(100000);
    Bed bed;
    QVERIFY(startFedBed(bed));
    const quint32 current = 1930 + 2000;
    QCOMPARE(bed.controller->getCurrentSampleNumber(), current);
    for (Track::TrackIDs id : { Track::K77_STATE_BED_EMPTY, Track::K77_STATE_GREEN, Track::K77_STATE_ORANGE,
                                Track::K77_STATE_RED, Track::K77_STATE_SYSTEM_ERROR }) {
        const Points points = scalarPoints(bed.track(id));
        QVERIFY(points.size() >= 2);
        QCOMPARE(points.at(points.size() - 2), (QPair<quint32, double>(1931, 0.0)));
        QCOMPARE(points.last(), (QPair<quint32, double>(current, 0.0)));
    }
    // K77_STATE: as it was, then the edge of the sensor coming online (NOT_OCCUPIED, level 0).
    const Points state = scalarPoints(bed.track(Track::K77_STATE));
    QCOMPARE(state.mid(0, stateBefore.size()), stateBefore);
    QCOMPARE(state.mid(stateBefore.size()), (Points { { current - 1, 1 }, { current, 0 } }));
}

// While a state lasts, each tick moves the right-hand point of its track in memory: no file is
// written per tick. The regular save stores the moved point with one write of the chunk, and
// the track record, which did not change, is not replaced at all.
void TestBedSamplePath::lastingStateIsSavedByTheRegularSave()
{
    using Points = QList<QPair<quint32, double>>;
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTimeout", 1);
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTestmode", true);
    QHash<QString, int> commits;
    Bed bed;
    QVERIFY(startFedBed(bed));
    HospitalController* c = bed.controller.get();
    Feeder feed { c, clock.get() };
    feed.run(200, kEmpty);
    feed.run(300, kLying);
    QCOMPARE(c->getMobilityStateInt(), int(Monitoring::GOOD_ACTIVITY));
    Track* green = bed.track(Track::K77_STATE_GREEN);
    const Points before = scalarPoints(green);
    SafeSaveFile::setFailureInjector([&commits](const QString& fileName) {
        ++commits[QFileInfo(fileName).fileName()];
        return false;
    });
    feed.run(200, kLying); // ten ticks, still good
    QCOMPARE(c->getMobilityStateInt(), int(Monitoring::GOOD_ACTIVITY));
    QCOMPARE(commits.value(green->displayName() + "_0.zdtc"), 0);
    c->saveToDisk(); // what the save timer runs
    SafeSaveFile::setFailureInjector(nullptr);
    QCOMPARE(commits.value(green->displayName() + "_0.zdtc"), 1);
    QCOMPARE(commits.value(green->displayName() + ".zdst"), 0);
    // The edge pair stays and one right-hand point moved on by ten ticks.
    const Points after = scalarPoints(green);
    QVERIFY(before.size() >= 3);
    QCOMPARE(after.mid(0, 3), before.mid(0, 3));
    QCOMPARE(after.size(), 4);
    QCOMPARE(after.last(), (QPair<quint32, double>(before.last().first + 200, 1.0)));
    bed.end();
}

// A movement of the lying patient with no displacement is recorded as irrelevant, the large one
// to the head as relevant, each with its annotation; the start of the occupancy is no movement.
// A controller annotation never replaces another: it goes to the next free sample.
void TestBedSamplePath::movementsAndTheirAnnotations()
{
    quint32 irrelevantAt = 0;
    quint32 relevantAt = 0;
    {
        Bed bed;
        QVERIFY(startFedBed(bed));
        QSignalSpy judged(bed.controller.get(), &HospitalController::newRelevantMovement);
        Feeder feed { bed.controller.get(), clock.get() };
        feed.lieStillThenMoveToTheHead();
        QCOMPARE(judged.count(), 2);

        const QList<quint32> irrelevant = sampleNumbers(bed.track(Track::K77_IRRELEVANT_MOVEMENTS));
        const QList<quint32> relevant = sampleNumbers(bed.track(Track::K77_RELEVANT_MOVEMENTS));
        QCOMPARE(irrelevant.size(), 1);
        QCOMPARE(relevant.size(), 1);
        irrelevantAt = irrelevant.first();
        relevantAt = relevant.first();
        QVERIFY(irrelevantAt < relevantAt);
        Measurement* m = bed.controller->getMeasurement();
        QCOMPARE(annotationAt(m, irrelevantAt),
                 (QVariantMap { { "type", 1 }, { "irrelevant movement", 0.0 }, { "color", "LightSteelBlue" },
                                { "sampleNumber", irrelevantAt } }));
        QCOMPARE(annotationAt(m, relevantAt),
                 (QVariantMap { { "type", 0 }, { "relevant movement", 1.0 }, { "color", "LightSlateGrey" },
                                { "sampleNumber", relevantAt } }));
        QCOMPARE(m->getAnnotationsQml("7b", quint16(Track::USER_TAG_ONE)).size(), 2);
        QVERIFY(!bed.controller->getLastRelevantMovement()->property("isRelevant").toBool());
        QVERIFY(bed.controller->getLastRelevantMovement()->property("displacement").toDouble() > 40.0);
    }

    // The same day again in a new storage, with notes taken at the relevant movement's sample and
    // the one after it: the movement's annotation goes to the next free sample, the notes stay.
    around.useSession();
    clock.reset(); // the same day again, from the same moment
    clock = std::make_unique<FakeClock>();
    Bed bed;
    QVERIFY(startFedBed(bed));
    Measurement* m = bed.controller->getMeasurement();
    m->insertUserAnnotation(kBedSerial, Track::USER_TAG_ONE, relevantAt, { { "text", "turned" } });
    m->insertUserAnnotation(kBedSerial, Track::USER_TAG_ONE, relevantAt + 1, { { "text", "pillow" } });
    Feeder feed { bed.controller.get(), clock.get() };
    feed.lieStillThenMoveToTheHead();
    QCOMPARE(sampleNumbers(bed.track(Track::K77_RELEVANT_MOVEMENTS)), QList<quint32> { relevantAt });
    QCOMPARE(annotationAt(m, relevantAt).value("text").toString(), QString("turned"));
    QCOMPARE(annotationAt(m, relevantAt + 1).value("text").toString(), QString("pillow"));
    QCOMPARE(annotationAt(m, relevantAt + 2).value("type").toInt(), 0);
    QCOMPARE(annotationAt(m, irrelevantAt).value("type").toInt(), 1);
}

// Reboot and power-off save every track list and the measurement (and sync) before the command
// or the power-off pin; the bed data then reads back whole, and later samples are ignored.
void TestBedSamplePath::finalSaveBeforePowerGoes_data()
{
    QTest::addColumn<bool>("reboot");
    QTest::newRow("reboot") << true;
    QTest::newRow("power off") << false;
}

void TestBedSamplePath::finalSaveBeforePowerGoes()
{
    QFETCH(bool, reboot);
    LogCapture log(kDebugLines);
    QString savedBeforeCommand;
    runner->onRun = [&](const QStringList& argv) {
        if (argv == QStringList { "sudo", "-n", "reboot" })
            savedBeforeCommand = log.all().filter(" Bed measurement saved up to sample ").value(0);
    };
    {
        Bed bed;
        QVERIFY(startFedBed(bed));
        Feeder feed { bed.controller.get(), clock.get() };
        feed.run(300, kLying);
        if (reboot) {
            bed.controller->restart();
            QCOMPARE(runner->calls().last().argv(), (QStringList { "sudo", "-n", "reboot" }));
            QVERIFY2(savedBeforeCommand.endsWith(" Bed measurement saved up to sample 300"),
                     qPrintable(savedBeforeCommand));
        } else {
            QCOMPARE(around.sysfs->pinFile(4, "direction"), QString("in"));
            bed.controller->shutdown();
            QCOMPARE(around.sysfs->pinFile(4, "direction"), QString("out"));
            QVERIFY(log.contains(" Bed measurement saved up to sample 300"));
        }
        feed.run(20, kLying); // after the end: ignored
        QCOMPARE(bed.track(Track::K77_BED_SENSOR_TRACK_RAW)->getNumberOfSamples(), 300u);
        // Nothing is saved on the way out that was not saved before the command.
        log.clear();
        bed.end();
        QVERIFY(!log.contains(" Bed measurement saved up to sample "));
    }
    auto stored = reloadBedMeasurement();
    QVERIFY(stored);
    for (Track::TrackIDs id : { Track::K77_BED_SENSOR_TRACK_RAW, Track::K77_BED_SENSOR_TRACK, Track::K77_POSITION,
                                Track::K77_TOTAL_FORCE }) {
        Track* track = trackOf(stored.get(), id);
        QVERIFY(track);
        QCOMPARE(track->getNumberOfSamples(), 300u);
        QCOMPARE(track->getMinSampleNumber(), 1u);
        QCOMPARE(track->getMaxSampleNumber(), 300u);
    }
    QCOMPARE(trackOf(stored.get(), Track::K77_POSITION_MEAN)->getNumberOfSamples(), 15u);
}

// A reboot whose command fails, or a power-off whose pin cannot be switched: after the final save
// the failure is reported and the monitoring goes on, samples stored and the tick running, and
// the end saves them as usual.
void TestBedSamplePath::failedPowerCommandMonitoringGoesOn_data()
{
    QTest::addColumn<bool>("reboot");
    QTest::addColumn<QString>("message");
    QTest::newRow("reboot refused") << true << "The device could not be restarted. Monitoring goes on.";
    QTest::newRow("power-off pin missing") << false << "The device could not be switched off. Monitoring goes on.";
}

void TestBedSamplePath::failedPowerCommandMonitoringGoesOn()
{
    QFETCH(bool, reboot);
    QFETCH(QString, message);
    {
        Bed bed;
        QVERIFY(startFedBed(bed));
        HospitalController* c = bed.controller.get();
        QSignalSpy failed(c, &HospitalController::powerCommandFailed);
        Feeder feed { c, clock.get() };
        feed.run(300, kLying);
        if (reboot) {
            runner->scriptExitCode(1);
            c->restart();
            QCOMPARE(runner->calls().last().argv(), (QStringList { "sudo", "-n", "reboot" }));
        } else {
            QVERIFY(QDir(around.sysfs->gpioRoot() + "/gpio4").removeRecursively());
            c->shutdown();
        }
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), message);
        QVERIFY(bed.timer("secondTimer")->isActive());
        QVERIFY(bed.timer("sampleNumberTimer")->isActive());
        c->handleSensorOnline(true);
        feed.run(20, kLying);
        c->storePendingSamples();
        QCOMPARE(bed.track(Track::K77_BED_SENSOR_TRACK_RAW)->getNumberOfSamples(), 320u);
    }
    auto stored = reloadBedMeasurement();
    QVERIFY(stored);
    QCOMPARE(trackOf(stored.get(), Track::K77_BED_SENSOR_TRACK_RAW)->getNumberOfSamples(), 320u);
}

VELKOR_TEST_GUILESS_MAIN(TestBedSamplePath)
#include "tst_bedsamplepath.moc"
