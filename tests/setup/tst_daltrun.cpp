// A run of the running edition along the road the run page takes: two simulated feet programmed
// by the running set-up record while their runner runs, are stopped and collected, and the run
// processor turns what they reported into the kit's results. The contact times are the ones the
// units reported within the run, the stride rate is a runner's, and the split averages hold the
// run's contact times and steps: real results, not zeros.

#include "SetupRig.h"

#include "Controller/ProcessorController.h"
#include "Controller/SetupControllerDalt.h"
#include "DSP/DaltProcessor.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "dsp/ProcessingFixture.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace SetupTest;

namespace {

constexpr quint64 kLeft = 0x1e1;
constexpr quint64 kRight = 0x1e2;
constexpr quint64 kKitId = 0xbeef;
constexpr quint64 kRunId = 0x5ea1;
constexpr quint16 kContactTime = 0x8014;
constexpr quint16 kContactTimeTime = 0x8016;

bool recording(ThreadedUnit* unit)
{
    bool on = false;
    unit->call([&] { on = unit->unit->sim.isRecording(); });
    return on;
}

quint32 recordedSamples(ThreadedUnit* unit)
{
    quint32 samples = 0;
    unit->call([&] { samples = unit->unit->sim.recordedSamples(); });
    return samples;
}

// The sample number of a moment of the run, counted from the measurement's start.
quint32 sampleAt(Measurement* m, const QDateTime& moment)
{
    return quint32(qMax<qint64>(0, m->getStartTime().msecsTo(moment) * m->getSamplingRate() / 1000));
}

} // namespace

class TestDaltRun : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<DaltKit>(VelkorHelper::DALT);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void runOfTwoFeetGivesContactsAndAverages();
};

void TestDaltRun::runOfTwoFeetGivesContactsAndAverages()
{
    freshSession(VelkorHelper::DALT, 600000);
    SetupRig rig;
    auto* setup = qobject_cast<SetupControllerDalt*>(rig.setup.get());
    QVERIFY(setup);
    ThreadedUnit* left = rig.addUnit(kLeft);
    ThreadedUnit* right = rig.addUnit(kRight);
    QVERIFY(rig.connectUnits());
    const QDateTime now = QDateTime::currentDateTime();
    Measurement* run = rig.newMeasurement(kRunId, now, now);
    QVERIFY(run);
    DaltKit athlete(kKitId);
    athlete.setKitAttribute(DaltKit::ATTR_KIT_NAME, QStringLiteral("Runner"));
    athlete.setKitAttribute(DaltKit::ATTR_LEFT_SERIAL, QString::number(kLeft, 16));
    athlete.setKitAttribute(DaltKit::ATTR_RIGHT_SERIAL, QString::number(kRight, 16));
    QVERIFY(run->copyKitToMeasurement(&athlete));

    // "Initialize" without raw data: both feet record, the host keeps their contacts.
    setup->setupDalt(run, QStringLiteral("1"), QStringLiteral("Intervals"), false);
    QTRY_VERIFY_WITH_TIMEOUT(recording(left) && recording(right), 30000);
    // The stopwatch: the start, a split two seconds on, the end two seconds later, by the samples
    // both feet have recorded rather than by the clock, which a starved machine can let run on
    // for seconds before the feet record (or between their samples).
    const quint32 rate = run->getSamplingRate();
    const auto recordedByBoth = [&] { return qMin(recordedSamples(left), recordedSamples(right)); };
    QTRY_VERIFY_WITH_TIMEOUT(recordedByBoth() >= rate / 2, 30000);
    const QString kit = QString::number(kKitId, 16);
    quint32 at = recordedByBoth();
    QDateTime start;
    QDateTime end;
    for (const char* text : { "Start", "1", "End" }) {
        run->insertUserAnnotationQml(kit, Track::USER_TAG_ONE, at, { { "text", text } });
        // The run's start and stop as the page stores them, as times of the measurement's clock.
        (QByteArray(text) == "Start" ? start : end) = run->getStartTime().addMSecs(qint64(at) * 1000 / rate);
        if (QByteArray(text) != "End") {
            at += 2 * rate;
            QTRY_VERIFY_WITH_TIMEOUT(recordedByBoth() >= at, 30000);
        }
    }
    run->setAttribute(QString::number(Measurement::ATTR_DALT_RUN_START_TIME), start);
    run->setAttribute(QString::number(Measurement::ATTR_DALT_RUN_STOP_TIME), end);
    const quint32 runFrom = sampleAt(run, start);
    const quint32 runTo = sampleAt(run, end);
    setup->stopRecording(run);
    QTRY_VERIFY_WITH_TIMEOUT(!recording(left) && !recording(right), 30000);

    QSignalSpy done(rig.road.upload.get(), &UploadController::uploadDone);
    rig.road.upload->uploadMeasurement(run);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 120000);

    // What each foot reported: contact lengths (ms) at the sample number where each contact ended.
    QMap<quint32, double> reported[2];
    int i = 0;
    for (ThreadedUnit* unit : { left, right }) {
        const auto recorded = unit->recorded().value(kRunId);
        const auto lengths = recorded.value(kContactTime);
        QCOMPARE(recorded.value(kContactTimeTime).keys(), lengths.keys());
        for (auto it = lengths.cbegin(); it != lengths.cend(); ++it) {
            QCOMPARE(quint32(recorded.value(kContactTimeTime).value(it.key()).value(0)), it.key());
            if (it.key() >= runFrom && it.key() <= runTo)
                reported[i].insert(it.key(), double(it.value().value(0)));
        }
        QVERIFY2(reported[i].size() >= 3, qPrintable(QString::number(reported[i].size())));
        ++i;
    }

    DaltProcessor processor;
    processor.setInputMeasurement(run);
    QSignalSpy failed(&processor, &Processor::ProcessingFailed);
    processor.startProcessing();
    QVERIFY2(failed.isEmpty(), qPrintable(processor.failureReason()));

    // The kit's contacts are the feet's, cut to the run.
    i = 0;
    for (Track::TrackIDs id : { Track::DSP_GROUND_CONTACT_TIME_LEFT, Track::DSP_GROUND_CONTACT_TIME_RIGHT }) {
        QMap<quint32, double> kept;
        for (const auto& sample : ProcessingFixture::samplesOf(run->getDeviceTrack(kKitId, id)))
            kept.insert(sample.first, sample.second);
        QCOMPARE(kept, reported[i++]);
        for (double ms : qAsConst(kept))
            QVERIFY2(ms > 150 && ms < 300, qPrintable(QString::number(ms)));
    }
    // A runner's stride rate: the feet alternate, about 2.8 contacts a second.
    const auto rates = ProcessingFixture::samplesOf(run->getDeviceTrack(kKitId, Track::DSP_STRIDE_RATE));
    QVERIFY(rates.size() >= 4);
    for (const auto& rate : rates)
        QVERIFY2(rate.second > 2.0 && rate.second < 3.6, qPrintable(QString::number(rate.second)));
    // The whole run and its two splits: contact times of both feet and the steps.
    Track* averages = run->getDeviceTrack(kKitId, Track::DSP_SPLIT_BASED_AVERAGES);
    QVERIFY(averages);
    const auto rows = averages->getVectorSamplePairs(0, 0xFFFFFFFFu);
    averages->releaseData(0, 0xFFFFFFFFu);
    QCOMPARE(rows.first.size(), 3);
    for (const QList<double>& row : rows.second) {
        QCOMPARE(row.size(), 5);
        for (int column : { 0, 1, 2 })
            QVERIFY2(row.at(column) > 150 && row.at(column) < 300, qPrintable(QString::number(row.at(column))));
        QVERIFY(row.at(3) >= 1);
        QVERIFY(row.at(4) > 2.0 && row.at(4) < 3.6);
    }
    QVERIFY(!run->getKit(kKitId)->isProcessingNeeded(quint16(ProcessorController::KDaltProcessor)));
    run->unloadAllData();
}

VELKOR_TEST_GUILESS_MAIN(TestDaltRun)
#include "tst_daltrun.moc"
