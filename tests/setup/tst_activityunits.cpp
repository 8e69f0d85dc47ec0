// The activity edition's units as the demo simulates them (the unit simulator's "--edition KEVRO",
// which scripts/unit-demo.sh passes): a kit set up for a timed recording of 10 s records at the
// edition's 64 Hz, every sample stored by the upload lies within those 10 s, and the kit processed
// from what its units stored has its energy.

#include "SetupRig.h"

#include "Controller/ProcessorController.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KevroKitModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace SetupTest;

namespace {

constexpr quint64 kHip = 0xf1000001;
constexpr quint64 kBackpack = 0xf1000002;
constexpr int kSeconds = 10;
constexpr int kRate = 64;

bool recording(ThreadedUnit* unit)
{
    bool on = false;
    unit->call([&] { on = unit->unit->sim.isRecording(); });
    return on;
}

} // namespace

class TestActivityUnits : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void timedRecordingFitsItsTimeAndGivesEnergy();
};

void TestActivityUnits::timedRecordingFitsItsTimeAndGivesEnergy()
{
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    for (quint64 serial : { kHip, kBackpack }) {
        ThreadedUnit* unit = rig.addUnit(serial);
        unit->call([unit] { unit->unit->sim.recordAsEditionUnit(QStringLiteral("KEVRO")); });
    }
    QVERIFY2(rig.connectUnits(), qPrintable(rig.road.failure));
    KevroKitModel kits(&rig.road.model, &rig.measurements);
    const quint64 kitId = kits.createKit(QStringLiteral("Demo kit"), QString::number(kHip, 16),
                                         QString::number(kBackpack, 16), QString(), QString(), QString());
    Measurement* m = rig.measurements.generateMeasurementOnHost();
    m->setMeasurementType(VelkorHelper::KEVRO);
    rig.measurements.addMeasurementOnHostToList(m);
    // Planned on whole seconds, as the units count them: from two seconds on, for ten.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 2, Qt::UTC);
    m->setStartTime(start);
    m->setStopTime(start.addSecs(kSeconds));
    kits.setDataByID(QString::number(kitId, 16), true, KevroKitModel::SelectedRole);
    kits.addSelectedKitsToMeasurement(m->getMeasurementIDString());
    const quint64 id = m->getMeasurementID();

    // Status LEDs, raw motion and air pressure recorded: every channel the set-up can ask for.
    rig.setup->setupKEVRO(m, false, false, true, true, true);
    QTRY_VERIFY_WITH_TIMEOUT(recording(rig.units.at(0)) && recording(rig.units.at(1)), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!recording(rig.units.at(0)) && !recording(rig.units.at(1)), 2 * kSeconds * 1000);

    QSignalSpy done(rig.road.upload.get(), &UploadController::uploadDone);
    rig.road.upload->uploadMeasurement(m);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 60000);

    // The measurement counts 64 samples a second, and no sample lies after the stop: the last one
    // at most a second of the units' clocks away from 10 s.
    Measurement stored(nullptr, id);
    QVERIFY(stored.loadSelfFromDisk());
    QCOMPARE(int(stored.getSamplingRate()), kRate);
    for (quint64 serial : { kHip, kBackpack }) {
        const UploadTest::Stored tracks = UploadTest::storedTracks(id, serial);
        const QString where = QString::number(serial, 16);
        for (auto track = tracks.cbegin(); track != tracks.cend(); ++track) {
            for (quint32 n : track.value().first)
                QVERIFY2(n < quint32((kSeconds + 1) * kRate),
                         qPrintable(where + " track " + QString::number(track.key(), 16) + " sample " + QString::number(n)));
        }
        const QList<quint32> raw = tracks.value(0x110).first;
        QVERIFY2(raw.size() >= (kSeconds - 1) * kRate, qPrintable(where + ": " + QString::number(raw.size())));
        // The units' own counts and steps every two seconds.
        for (quint16 channel : { 0x80CA, 0x80CD })
            QVERIFY2(tracks.value(channel).first.size() >= (kSeconds - 1) / 2, qPrintable(where));
    }

    // Processed from what the units stored: the kit has real results.
    ProcessorController processors(&rig.measurements);
    QSignalSpy complete(m, &Measurement::signalProcessingComplete);
    processors.processMeasurement(id, ProcessorController::KKevroProcessor, false, false, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!complete.isEmpty(), 120000);
    Kit* kit = m->getKit(kitId);
    QVERIFY(kit);
    QTRY_COMPARE_WITH_TIMEOUT(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED),
                              10000);
    const UploadTest::Stored results = UploadTest::storedTracks(id, kHip);
    const QList<QList<double>> energy = results.value(Track::DSP_KEVRO_TOTAL_EE).second;
    QVERIFY(!energy.isEmpty());
    double total = 0;
    for (const QList<double>& value : energy)
        total += value.value(0);
    QVERIFY2(total > 0, qPrintable(QString::number(total)));
}

VELKOR_TEST_GUILESS_MAIN(TestActivityUnits)
#include "tst_activityunits.moc"
