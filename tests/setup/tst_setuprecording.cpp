// A raw-data set-up carried through to the stored measurement: the simulated unit records at the
// base frequency and with the channels the set-up gave it, its recording header says so, and the
// upload leaves the host's measurement with that rate and those channels, each sampled as the
// set-up asked.

#include "SetupRig.h"

#include "Controller/SetupControllerMirvo.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/MirvoKit.h"
#include "UnitFlashImage.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace SetupTest;

namespace {

constexpr quint64 kSerial = 0x5C;
constexpr quint64 kMeasurementId = 0x2233445566778899ull;
// The accelerometer, gyroscope and magnetometer axes, as the set-up asks for them.
const QList<quint16> kChannels { 0x110, 0x111, 0x112, 0x120, 0x121, 0x122, 0x130, 0x131, 0x132 };

bool recording(ThreadedUnit* unit)
{
    bool on = false;
    unit->call([&] { on = unit->unit->sim.isRecording(); });
    return on;
}

} // namespace

class TestSetupRecording : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<MirvoKit>(VelkorHelper::MIRVO);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void recordingCarriesTheRateAndChannelsSet_data();
    void recordingCarriesTheRateAndChannelsSet();
};

void TestSetupRecording::recordingCarriesTheRateAndChannelsSet_data()
{
    QTest::addColumn<int>("frequency");   // chosen on the screen
    QTest::addColumn<int>("base");        // the base frequency the set-up sends
    QTest::addColumn<int>("accGyrEvery"); // every how many samples the accelerometer and gyroscope are kept
    QTest::addColumn<int>("magEvery");

    QTest::newRow("1000 Hz") << 1000 << 1000 << 1 << 10;
    QTest::newRow("50 Hz") << 50 << 50 << 1 << 1;
    // Below 20 Hz the units run at 20 Hz and keep every fourth sample.
    QTest::newRow("5 Hz") << 5 << 20 << 4 << 1;
}

void TestSetupRecording::recordingCarriesTheRateAndChannelsSet()
{
    QFETCH(int, frequency);
    QFETCH(int, base);
    QFETCH(int, accGyrEvery);
    QFETCH(int, magEvery);

    freshSession(VelkorHelper::MIRVO, 600000);
    SetupRig rig;
    auto* setup = qobject_cast<SetupControllerMirvo*>(rig.setup.get());
    QVERIFY(setup);
    ThreadedUnit* unit = rig.addUnit(kSerial);
    QVERIFY(rig.connectUnits());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Measurement* measurement = rig.newMeasurement(kMeasurementId, now, now);
    QVERIFY(measurement);

    // Accelerometer, gyroscope and magnetometer at normal sensitivity, started at once.
    setup->setupMirvo(measurement, true, true, true, false, false, false, false, false, false, false, false,
                      quint16(frequency));
    QTRY_VERIFY(recording(unit));
    // A second of the unit's clock (at least one sample of every channel), then stopped.
    const auto samplesKept = [&] {
        int most = 0;
        for (const auto& track : unit->recorded().value(kMeasurementId))
            most = qMax(most, track.size());
        return most;
    };
    QTRY_VERIFY(samplesKept() >= base / accGyrEvery);
    setup->stopRecording(measurement);
    QTRY_VERIFY(!recording(unit));

    // The unit's recording header: start pattern DD 88, then the base frequency at offset 4.
    QByteArray header;
    unit->call([&] { header = unit->unit->sim.state().flash.value(UnitFlash::address(0, 3, 0)); });
    QVERIFY(header.size() >= 6);
    QCOMPARE(header.left(2).toHex(), QByteArray("dd88"));
    QCOMPARE((quint8(header.at(4)) << 8) | quint8(header.at(5)), base);

    QSignalSpy done(rig.road.upload.get(), &UploadController::uploadDone);
    rig.road.upload->uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);

    // The measurement read back from storage: the rate of the header, the channels of the
    // set-up, each holding exactly the samples the unit kept of it.
    Measurement* stored = rig.road.reloaded(kMeasurementId);
    QVERIFY2(stored, qPrintable(rig.road.failure));
    QCOMPARE(int(stored->getSamplingRate()), base);
    const auto recorded = unit->recorded().value(kMeasurementId);
    QCOMPARE(recorded.keys(), kChannels);
    const UploadTest::Stored tracks = UploadTest::storedTracks(kMeasurementId, kSerial);
    QCOMPARE(tracks.keys(), kChannels);
    for (quint16 channel : kChannels) {
        const QString where = QString::number(channel, 16);
        const QList<quint32> numbers = tracks.value(channel).first;
        QCOMPARE(numbers, recorded.value(channel).keys());
        QVERIFY2(!numbers.isEmpty(), qPrintable(where));
        const int every = (channel & 0xFFF0u) == 0x130 ? magEvery : accGyrEvery;
        for (quint32 n : numbers)
            QVERIFY2(n % quint32(every) == 0, qPrintable(where + " sample " + QString::number(n)));
        // Every sample number the unit went through that falls on the track's down-sampling.
        QCOMPARE(quint32(numbers.size()), numbers.last() / quint32(every) + 1);
    }
}

VELKOR_TEST_GUILESS_MAIN(TestSetupRecording)
#include "tst_setuprecording.moc"
