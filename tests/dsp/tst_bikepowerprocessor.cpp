// The bike power processor: its parameters from the measurement, the eleven empty result tracks
// per unit that replace older ones, saving and loading only outside live mode, the end of its run
// and the measurement's processing lock that it holds for the run.
#include "DSP/BikePowerProcessor.h"
#include "DSP/MeasurementProcessingLock.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "ProcessingFixture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

namespace {

constexpr quint64 kUnitA = 0xb1;
constexpr quint64 kUnitB = 0xb2;

// Every file below the data folder with its size and modification time.
QStringList storedFiles()
{
    QStringList files;
    QDirIterator it(Measurement::dataPath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files.append(info.filePath() + " " + QString::number(info.size()) + " "
                     + QString::number(info.lastModified().toMSecsSinceEpoch()));
    }
    files.sort();
    return files;
}

} // namespace

class TestBikePowerProcessor : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<Measurement> m;

    // Unit A with a raw track and an older cadence result, unit B with a raw track only.
    void addUnits()
    {
        ProcessingFixture::addScalarRange(*m, kUnitA, Track::MPU9250_ACC_X_RAW, 0, 9, [](quint32 n) { return n; });
        ProcessingFixture::addScalarRange(*m, kUnitA, Track::DSP_CADENCE, 0, 4, [](quint32) { return 90.0; });
        ProcessingFixture::addScalarRange(*m, kUnitB, Track::MPU9250_ACC_X_RAW, 0, 4, [](quint32) { return 1.0; });
    }

    void verifyEmptyResultTracks(Measurement& measurement, quint64 serial)
    {
        TrackList* list = measurement.getTrackListConst(serial);
        QVERIFY(list);
        for (Track::TrackIDs id : BikePowerProcessor::resultTracks()) {
            Track* track = list->getTrackById(quint16(id), false);
            QVERIFY2(track, qPrintable(QString::number(id, 16)));
            QCOMPARE(track->getNumberOfSamples(), 0u);
        }
    }

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        static quint64 id = 0xb1c0;
        m = ProcessingFixture::freshMeasurement(++id);
    }

    void cleanup() { ProcessingFixture::finishMeasurement(m, trackThread); }

    void identifiersAndTrackOrder()
    {
        BikePowerProcessor p;
        QCOMPARE(p.AppIdentifier(), QString("BikePowerLogger"));
        QCOMPARE(p.SetupIdentifier(), QString("CadenceFiltered"));
        QList<int> ids;
        for (Track::TrackIDs id : BikePowerProcessor::resultTracks())
            ids.append(int(id));
        QCOMPARE(ids, (QList<int> { 32826, 32816, 32817, 32818, 32819, 32820, 32821, 32822, 32823, 32824, 32825 }));
        // Before a run the members hold their initial values.
        QCOMPARE(p.getOffset(), 0.0);
        QCOMPARE(p.getSlope(), 1.0);
        QCOMPARE(p.getGearRatio(), 1.0);
        QCOMPARE(p.getWheelCircumference(), 1.0);
    }

    void parametersFromTheMeasurement_data()
    {
        QTest::addColumn<QVariantMap>("attributes");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("slope");
        QTest::addColumn<double>("gearRatio");
        QTest::addColumn<double>("wheel");
        QTest::newRow("no attributes: defaults") << QVariantMap() << 500.0 << 39.0 << 54.0 / 17.0 << 2085.0;
        QTest::newRow("all given") << QVariantMap { { "Offset", 480 }, { "Slope", "41.5" }, { "GearRatio", "44:11" },
                                                    { "WheelCircumference", 2100.0 } }
                                   << 480.0 << 41.5 << 4.0 << 2100.0;
        QTest::newRow("zero part") << QVariantMap { { "GearRatio", "50:0" } } << 500.0 << 39.0 << 1.0 << 2085.0;
        QTest::newRow("no colon") << QVariantMap { { "GearRatio", "54" } } << 500.0 << 39.0 << 1.0 << 2085.0;
        QTest::newRow("two colons") << QVariantMap { { "GearRatio", "54:17:2" } } << 500.0 << 39.0 << 1.0 << 2085.0;
    }

    void parametersFromTheMeasurement()
    {
        QFETCH(QVariantMap, attributes);
        QFETCH(double, offset);
        QFETCH(double, slope);
        QFETCH(double, gearRatio);
        QFETCH(double, wheel);
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            m->setAttribute(it.key(), it.value());
        BikePowerProcessor p;
        p.setInputMeasurement(m.get());
        p.startProcessing();
        QCOMPARE(p.getOffset(), offset);
        QCOMPARE(p.getSlope(), slope);
        QCOMPARE(p.getGearRatio(), gearRatio);
        QCOMPARE(p.getWheelCircumference(), wheel);
    }

    // Every unit gets the eleven result tracks, empty, also where older ones held samples; other
    // tracks stay; the lists and the measurement are saved, so a fresh load finds the same.
    void runReplacesResultTracksAndSaves()
    {
        addUnits();
        m->saveToDisk();
        const QStringList before = storedFiles();
        BikePowerProcessor p;
        p.setInputMeasurement(m.get());
        QSignalSpy loaded(m.get(), &Measurement::loadedMeasurementDataFromDisk);
        QSignalSpy complete(m.get(), &Measurement::signalProcessingComplete);
        QSignalSpy done(&p, &Processor::AllProcessingsDone);
        QSignalSpy started(&p, &Processor::processingStarted);
        p.startProcessing();
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).value<Processor*>(), &p);
        QCOMPARE(started.count(), 0);
        for (quint64 serial : { kUnitA, kUnitB })
            verifyEmptyResultTracks(*m, serial);
        QCOMPARE(m->getNumberOfSamples(kUnitA, Track::MPU9250_ACC_X_RAW), 10u);
        QVERIFY(storedFiles() != before);

        trackThread.settle();
        Measurement reloaded(nullptr, m->getMeasurementID());
        reloaded.loadMeasurementDataFromDisk();
        for (quint64 serial : { kUnitA, kUnitB })
            verifyEmptyResultTracks(reloaded, serial);
        reloaded.unloadAllData();
        trackThread.settle();
    }

    void measurementWithoutUnitsSignalsOnly()
    {
        BikePowerProcessor p;
        p.setInputMeasurement(m.get());
        QSignalSpy complete(m.get(), &Measurement::signalProcessingComplete);
        QSignalSpy done(&p, &Processor::AllProcessingsDone);
        p.startProcessing();
        QCOMPARE(complete.count(), 1);
        QCOMPARE(done.count(), 1);
        QVERIFY(m->getTrackLists().isEmpty());
    }

    // In live mode nothing is loaded or saved; the tracks are still replaced and the completion
    // signalled. Leaving live mode ends the run.
    void liveModeLoadsAndSavesNothing()
    {
        Helper::getInstance()->setSetting("SignalProcessing/LiveProcessIntervalMs", 100000);
        ProcessingFixture::addScalarRange(*m, kUnitA, Track::MPU9250_ACC_X_RAW, 0, 9, [](quint32 n) { return n; });
        m->saveToDisk();
        trackThread.settle();
        const QStringList before = storedFiles();
        BikePowerProcessor p;
        p.setInputMeasurement(m.get());
        p.setLiveMode(true);
        QSignalSpy loaded(m.get(), &Measurement::loadedMeasurementDataFromDisk);
        QSignalSpy complete(m.get(), &Measurement::signalProcessingComplete);
        QSignalSpy done(&p, &Processor::AllProcessingsDone);
        p.startProcessing();
        trackThread.settle();
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(done.count(), 0);
        verifyEmptyResultTracks(*m, kUnitA);
        QCOMPARE(storedFiles(), before);
        p.setLiveMode(false);
        QCOMPARE(done.count(), 1);
    }

    // A run waits for the measurement's processing lock and holds it until it has ended; a live
    // pass does not wait but skips its tick.
    void holdsTheMeasurementsProcessingLock_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("run waits") << false;
        QTest::newRow("live pass skips") << true;
    }

    void holdsTheMeasurementsProcessingLock()
    {
        QFETCH(bool, live);
        Helper::getInstance()->setSetting("SignalProcessing/LiveProcessIntervalMs", 100000);
        addUnits();
        BikePowerProcessor p;
        p.setInputMeasurement(m.get());
        p.setLiveMode(live);
        QSignalSpy complete(m.get(), &Measurement::signalProcessingComplete);

        // Another run holds the lock in a thread of its own until released.
        QSemaphore held;
        QSemaphore release;
        QFuture<void> holder = QtConcurrent::run([&]() {
            MeasurementProcessingLock lock(m->getMeasurementID());
            held.release();
            release.acquire();
        });
        held.acquire();
        QFuture<void> run = QtConcurrent::run([&]() { p.startProcessing(); });
        if (live) {
            run.waitForFinished();
            QCOMPARE(complete.count(), 0);
            QVERIFY(!m->getDeviceTrack(kUnitA, Track::DSP_POWER));
        } else {
            QTest::qWait(200);
            QVERIFY(!run.isFinished());
            QCOMPARE(complete.count(), 0);
        }
        release.release();
        holder.waitForFinished();
        run.waitForFinished();
        QCOMPARE(complete.count(), live ? 0 : 1);
        if (!live)
            verifyEmptyResultTracks(*m, kUnitA);

        // Once the run has ended the lock is free again.
        MeasurementProcessingLock after(m->getMeasurementID(), MeasurementProcessingLock::TryOnly);
        QVERIFY(after.isLocked());
        p.setLiveMode(false);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestBikePowerProcessor)
#include "tst_bikepowerprocessor.moc"
