// The processor controller with real processors over a stored 9-axis measurement in the host
// list: which processor an id builds, how a request starts it (pool, live timer, the activity
// processor's kits), refusals, the job queue's strict order without ever blocking the GUI thread,
// abort and the end of live mode, the reuse of the kit processor, that replaced processors
// are released once their runs have ended, and that a failed run is reported as a failure (also
// when its processor is released before the report arrives, and at the end of the queue), also for
// the football processings of a match that holds none of their inputs.

#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "DSP/CommonProcessor.h"
#include "DSP/KevroProcessor.h"
#include "DSP/QuaternionProcessor.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "DefaultSettings.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "dsp/ProcessingFixture.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

#include <cmath>
#include <memory>
#include <thread>

namespace {

constexpr quint64 kMeasurementId = 0x12ab;
constexpr quint64 kUnitA = 0x5a1;
constexpr quint64 kUnitB = 0x5b2;
constexpr quint32 kFewSeconds = 500; // 5 s at 100 Hz
constexpr quint32 kOneMinute = 6000;

const Track::TrackIDs kNineAxes[9] = { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW,
                                       Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW,
                                       Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW };

// A unit turned slowly in every direction: gravity and the earth's field seen from the unit.
double nineAxisValue(int axis, quint32 n)
{
    const double t = n / 100.0;
    const double a = 0.7 * t, b = 1.2 * std::sin(0.3 * t);
    const double dir[3] = { std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b) };
    switch (axis / 3) {
    case 0:
        return 9.81 * dir[(axis + 2) % 3];
    case 1:
        return 20.0 * std::cos(0.5 * t + axis);
    default:
        return 30.0 + 48.0 * dir[axis % 3];
    }
}

// The registry and the controller of one test, over a listed measurement of the activity edition.
struct Rig
{
    MeasurementController measurements;
    ProcessorController processing { &measurements };
    Measurement* m = nullptr;

    explicit Rig(quint64 id = kMeasurementId)
    {
        m = addMeasurement(id);
    }
    Measurement* addMeasurement(quint64 id)
    {
        measurements.addMeasurementOnHost(id);
        Measurement* added = measurements.getMeasurementOnHostById(id);
        added->setSamplingRate(100);
        added->loadMeasurementDataFromDisk();
        return added;
    }
    void addUnit(quint64 serial, quint32 samples, Measurement* into = nullptr)
    {
        for (int axis = 0; axis < 9; ++axis)
            ProcessingFixture::addScalarRange(into ? *into : *m, serial, kNineAxes[axis], 0, samples - 1,
                                              [axis](quint32 n) { return nineAxisValue(axis, n); });
    }
    KevroKit* addKit(quint64 id, quint64 hip, Measurement* into = nullptr)
    {
        KevroKit kit(id);
        kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, QStringLiteral("Person %1").arg(id, 0, 16));
        kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QString::number(hip, 16));
        kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, QString());
        kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_UPLOADED));
        return qobject_cast<KevroKit*>((into ? into : m)->copyKitToMeasurement(&kit));
    }
    // A running kit on units A and B, whose feet gave no ground contacts: its processing fails.
    void addRunnerWithoutContacts()
    {
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::DALT));
        DaltKit athlete(0xa7);
        athlete.setKitAttribute(DaltKit::ATTR_KIT_NAME, QStringLiteral("Ida"));
        athlete.setKitAttribute(DaltKit::ATTR_LEFT_SERIAL, QString::number(kUnitA, 16));
        athlete.setKitAttribute(DaltKit::ATTR_RIGHT_SERIAL, QString::number(kUnitB, 16));
        QVERIFY(m->copyKitToMeasurement(&athlete));
    }
    // A football match as this system records it: the anchor's stream, and a player whose two
    // shins are in the match but hold nothing (no positions, no speeds).
    void addFootballMatch(quint64 anchor, quint64 left, quint64 right)
    {
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::TELBANE));
        addUnit(anchor, kFewSeconds);
        VereravuZuvoro leftShin(left, QString());
        VereravuZuvoro rightShin(right, QString());
        DoriKit player(0xf9);
        player.setKitAttribute(DoriKit::ATTR_KIT_NAME, QStringLiteral("Dan"));
        player.addTag(&leftShin, VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
        player.addTag(&rightShin, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN);
        QVERIFY(m->copyKitToMeasurement(&player));
        for (quint64 serial : { anchor, left, right })
            m->addDeviceToMeasurement(serial);
    }
    quint32 samplesOf(quint64 serial, Track::TrackIDs id)
    {
        Track* track = m->getDeviceTrack(serial, id);
        return track ? track->getNumberOfSamples() : 0;
    }
};

// Every run started on either pool has ended and its late signals have arrived.
void settleRuns()
{
    QThreadPool::globalInstance()->waitForDone();
    KevroProcessor::kitPool()->waitForDone();
    QTest::qWait(60);
}

} // namespace

class TestProcessorController : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<Rig> rig;

    void newRig(quint64 id = kMeasurementId)
    {
        TrackFixtures::freshSessionForCurrentTest();
        DefaultSettings::setupDefaultSettings();
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::KEVRO));
        Helper::getInstance()->setSetting("SignalProcessing/LiveProcessIntervalMs", 20);
        rig.reset(new Rig(id));
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
        KitClasses::registerKitClass<DaltKit>(VelkorHelper::DALT);
        KitClasses::registerKitClass<DoriKit>(VelkorHelper::TELBANE);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void cleanup()
    {
        if (!rig)
            return;
        settleRuns();
        rig->m->unloadAllData();
        trackThread.settle();
        rig.reset();
    }

    void createsTheProcessorOfEachId_data();
    void createsTheProcessorOfEachId();
    void processorVersions_data();
    void processorVersions();
    void requestStartsTheProcessor_data();
    void requestStartsTheProcessor();
    void queueRunsJobsStrictlyInOrder();
    void queueReadsItsTexts_data();
    void queueReadsItsTexts();
    void guiThreadKeepsRunningWhileTheQueueWorks();
    void secondRequestFromAnotherThreadIsRefused();
    void abortEndsAnActivityRunOfThreeKits();
    void abortLetsACommonOperationRunToItsEnd();
    void stopLiveModeEndsLiveProcessingOnce();
    void processKitReusesItsProcessor();
    void abortedKitProcessorIsNotReused();
    void kitAskedAgainAfterAbortWaitsForTheAbortedRun();
    void replacedProcessorsAreReleasedOnceTheirRunsEnd();
    void failedRunIsReportedAsFailure();
    void failureOfAReleasedProcessorIsStillReported();
    void queueWithAFailedJobEndsWithoutSuccess_data();
    void queueWithAFailedJobEndsWithoutSuccess();
    void queuedJobThatStartsNothingFails();
    void footballJobWithoutItsInputsFails_data();
    void footballJobWithoutItsInputsFails();
};

void TestProcessorController::createsTheProcessorOfEachId_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("className"); // empty: no processor
    QTest::addColumn<QString>("idText");
    QTest::addColumn<int>("quatAlgo"); // -1: no attribute
    QTest::newRow("running kits") << 257 << "DaltProcessor" << "101" << -1;
    QTest::newRow("bike power") << 1024 << "BikePowerProcessor" << "400" << -1;
    QTest::newRow("activity kits") << 1536 << "KevroProcessor" << "600" << -1;
    QTest::newRow("Mahony") << 2049 << "QuaternionProcessor" << "801" << 1;
    QTest::newRow("Madgwick") << 2050 << "QuaternionProcessor" << "802" << 0;
    QTest::newRow("calibration") << 2305 << "CommonProcessor" << "901" << -1;
    QTest::newRow("goniometry") << 2314 << "CommonProcessor" << "90a" << -1;
    QTest::newRow("gyroscope offsets") << 2330 << "CommonProcessor" << "91a" << -1;
    QTest::newRow("football live") << 1792 << "" << "" << -1;
    QTest::newRow("quaternion family") << 2048 << "" << "" << -1;
    QTest::newRow("common family") << 2304 << "" << "" << -1;
    QTest::newRow("ball detection") << 2561 << "" << "" << -1;
    QTest::newRow("not an id") << 7 << "" << "" << -1;
}

void TestProcessorController::createsTheProcessorOfEachId()
{
    QFETCH(int, id);
    QFETCH(QString, className);
    QFETCH(QString, idText);
    QFETCH(int, quatAlgo);
    MeasurementController measurements;
    ProcessorController controller(&measurements);
    VelkorTest::LogCapture log;
    std::unique_ptr<Processor> p(controller.createProcessor(ProcessorController::AvailabeProcessors(id)));
    if (className.isEmpty()) {
        QVERIFY(!p);
        QVERIFY(log.contains(" Warning, requested Processor not found, returning NULL."));
        return;
    }
    QVERIFY(p);
    QCOMPARE(QString::fromLatin1(p->metaObject()->className()), className);
    QCOMPARE(p->getAttribute("ProcessorId"), QVariant(idText));
    QCOMPARE(p->getAttribute("quatAlgo").isValid(), quatAlgo >= 0);
    if (quatAlgo >= 0)
        QCOMPARE(p->getAttribute("quatAlgo").toInt(), quatAlgo);
    QVERIFY(!log.contains("returning NULL"));
}

void TestProcessorController::processorVersions_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<double>("version");
    QTest::newRow("activity") << 1536 << 1.01;
    QTest::newRow("running") << 257 << 1.024;
    QTest::newRow("calibration") << 2305 << 0.0;
}

void TestProcessorController::processorVersions()
{
    QFETCH(int, id);
    QFETCH(double, version);
    QCOMPARE(ProcessorController::getProcessorVersion(id), version);
}

void TestProcessorController::requestStartsTheProcessor_data()
{
    QTest::addColumn<QString>("call");          // "numeric" or "text"
    QTest::addColumn<QString>("measurementId"); // hexadecimal
    QTest::addColumn<int>("processorId");
    QTest::addColumn<bool>("liveMode");
    QTest::addColumn<QString>("className"); // empty: none expected
    QTest::addColumn<bool>("onPool");       // the future tracks a pool task
    QTest::addColumn<QString>("logged");

    QTest::newRow("2305 on the pool") << "numeric" << "12ab" << 2305 << false << "CommonProcessor" << true << "";
    QTest::newRow("2305 live") << "numeric" << "12ab" << 2305 << true << "CommonProcessor" << false << "";
    QTest::newRow("2305 from text") << "text" << "12ab" << 2305 << false << "CommonProcessor" << true
                                    << " start processing measurement : 12ab with processor: 2305";
    QTest::newRow("measurement text not hexadecimal")
            << "text" << "xyz" << 2305 << false << "" << false
            << " start processing measurement : xyz with processor: 2305";
    QTest::newRow("2048 builds nothing") << "numeric" << "12ab" << 2048 << false << "" << false
                                         << " Warning, requested Processor not found, returning NULL.";
    QTest::newRow("measurement not listed") << "numeric" << "77" << 2305 << false << "CommonProcessor" << false << "";
}

void TestProcessorController::requestStartsTheProcessor()
{
    QFETCH(QString, call);
    QFETCH(QString, measurementId);
    QFETCH(int, processorId);
    QFETCH(bool, liveMode);
    QFETCH(QString, className);
    QFETCH(bool, onPool);
    QFETCH(QString, logged);
    newRig();
    rig->addUnit(kUnitA, kFewSeconds);
    // Only runs of the pool: the live timer does nothing here.
    Helper::getInstance()->setSetting("SignalProcessing/LiveProcessEnabled", false);
    ProcessorController& pc = rig->processing;
    QSignalSpy finished(&pc, &ProcessorController::allProcessingsFinished);
    VelkorTest::LogCapture log;

    QFuture<void> future;
    if (call == "numeric")
        future = pc.processMeasurement(Helper::quint64FromHexString(measurementId), quint16(processorId), liveMode);
    else
        pc.processMeasurementQml(measurementId, QString::number(processorId), liveMode);
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.joined()));

    Processor* p = pc.getCurrentProcessor();
    if (className.isEmpty()) {
        QVERIFY(!p);
        QVERIFY(future.isFinished());
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
        return;
    }
    QVERIFY(p);
    QCOMPARE(QString::fromLatin1(p->metaObject()->className()), className);
    QCOMPARE(p->thread(), pc.thread());
    QCOMPARE(p->getLiveMode(), liveMode);
    QCOMPARE(p->getAttribute("deviceSerial").toULongLong(), 0ULL);
    if (pc.getCurrentMeasurement() != rig->m) {
        // Not in the host list: created, but neither given the measurement nor started.
        QVERIFY(!pc.getCurrentMeasurement());
        QVERIFY(!p->getInputMeasurement());
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
        return;
    }
    QCOMPARE(p->getInputMeasurement(), rig->m);
    QCOMPARE(p->getAttribute("ProcessorId"), QVariant(processorId));
    if (call == "numeric") {
        // The empty future is finished and cancelled; a pool task's future is not cancelled.
        QCOMPARE(future.isCanceled(), !onPool);
        future.waitForFinished();
    }
    if (!onPool) {
        QVERIFY(future.isFinished());
        QVERIFY(p->liveTimer()->isActive());
        QTest::qWait(60);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(rig->samplesOf(kUnitA, Track::MAG_X_COMP), 0u);
        return;
    }
    // The run has ended with the future: the unit's compensated magnetometer is there.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(rig->samplesOf(kUnitA, Track::MAG_X_COMP), kFewSeconds);
}

void TestProcessorController::queueRunsJobsStrictlyInOrder()
{
    newRig();
    rig->addUnit(kUnitA, kOneMinute);
    ProcessorController& pc = rig->processing;
    const QString id = QString::number(kMeasurementId, 16);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);
    // At each end: the processor that ended, the jobs still waiting, the progress reports so far.
    struct End
    {
        int processorId;
        int waiting;
        int reports;
    };
    QList<End> ends;
    QObject context; // the connection ends with this test
    connect(&pc, &ProcessorController::allProcessingsFinished, &context, [&] {
        ends.append({ pc.getCurrentProcessor()->getAttribute("ProcessorId").toInt(), pc.queuedJobs(),
                      progress.count() });
    });
    VelkorTest::LogCapture log(QStringLiteral("vk.Processing.debug=true"));

    pc.addProcessingToQueueQml(id, "0", "2309", false);
    pc.addProcessingToQueueQml(id, "0", "2310", false);
    // The first runs; the second waits, and a third joins behind it.
    QCOMPARE(pc.queuedJobs(), 1);
    QCOMPARE(pc.getCurrentProcessor()->getAttribute("ProcessorId").toInt(), 2309);
    pc.addProcessingToQueueQml(id, "0", "2307", false);
    QCOMPARE(pc.queuedJobs(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(progress.count() == 1, 120000);
    QCOMPARE(progress.at(0).at(0).toString(), QStringLiteral("All processings done"));
    QCOMPARE(progress.at(0).at(1).toDouble(), 1.0);
    settleRuns();
    QCOMPARE(ends.size(), 3);
    const int order[3] = { 2309, 2310, 2307 };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(ends.at(i).processorId, order[i]);
        QCOMPARE(ends.at(i).waiting, 2 - i);
        QCOMPARE(ends.at(i).reports, 0);
    }
    // No run began before the one before it had ended.
    QStringList steps;
    for (const QString& line : log.all()) {
        if (line.contains("Try to lock Common processor"))
            steps << "start";
        else if (line.contains("Unlocked Common processor"))
            steps << "end";
    }
    QCOMPARE(steps, QStringList({ "start", "end", "start", "end", "start", "end" }));
    QCOMPARE(rig->samplesOf(kUnitA, Track::DSP_VEC_MAG_MAGNETOMETER), kOneMinute);
}

void TestProcessorController::queueReadsItsTexts_data()
{
    QTest::addColumn<QString>("measurementId");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("processorId");
    QTest::addColumn<bool>("queued");
    QTest::addColumn<bool>("unitAProcessed");
    QTest::addColumn<bool>("unitBProcessed");
    QTest::newRow("unit that is not a number: all units") << "12ab" << "zz" << "2307" << true << true << true;
    QTest::newRow("one unit") << "12ab" << "5b2" << "2307" << true << false << true;
    QTest::newRow("measurement id not hexadecimal") << "12ag" << "0" << "2307" << false << false << false;
    QTest::newRow("processor id not decimal") << "12ab" << "0" << "903h" << false << false << false;
    QTest::newRow("processor id empty") << "12ab" << "0" << "" << false << false << false;
}

void TestProcessorController::queueReadsItsTexts()
{
    QFETCH(QString, measurementId);
    QFETCH(QString, unit);
    QFETCH(QString, processorId);
    QFETCH(bool, queued);
    QFETCH(bool, unitAProcessed);
    QFETCH(bool, unitBProcessed);
    newRig();
    rig->addUnit(kUnitA, kFewSeconds);
    rig->addUnit(kUnitB, kFewSeconds);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);

    rig->processing.addProcessingToQueueQml(measurementId, unit, processorId, false);
    if (!queued) {
        QVERIFY(!rig->processing.getCurrentProcessor());
        QCOMPARE(rig->processing.queuedJobs(), 0);
        QTest::qWait(50);
        QCOMPARE(progress.count(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(progress.count(), 1, 60000);
    settleRuns();
    QCOMPARE(rig->samplesOf(kUnitA, Track::DSP_VEC_MAG_MAGNETOMETER), unitAProcessed ? kFewSeconds : 0u);
    QCOMPARE(rig->samplesOf(kUnitB, Track::DSP_VEC_MAG_MAGNETOMETER), unitBProcessed ? kFewSeconds : 0u);
}

void TestProcessorController::guiThreadKeepsRunningWhileTheQueueWorks()
{
    newRig();
    for (quint64 unit = 0; unit < 4; ++unit)
        rig->addUnit(kUnitA + unit, kOneMinute);
    ProcessorController& pc = rig->processing;
    const QString id = QString::number(kMeasurementId, 16);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);

    // Gaps between the GUI thread's 10 ms ticks, counted only while a job runs.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticksWhileRunning = 0;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, &tick, [&] {
        const qint64 now = clock.elapsed();
        if (progress.isEmpty() && QThreadPool::globalInstance()->activeThreadCount() > 0) {
            longestGap = std::max(longestGap, now - last);
            ++ticksWhileRunning;
        }
        last = now;
    });
    tick.start();
    QElapsedTimer run;
    run.start();
    for (const char* processor : { "2310", "2310", "2310" }) {
        // Each request returns at once: its job runs (or waits) without the caller.
        QElapsedTimer call;
        call.start();
        pc.addProcessingToQueueQml(id, "0", QString::fromLatin1(processor), false);
        QVERIFY2(call.elapsed() < 1000, qPrintable(QString::number(call.elapsed())));
    }
    QCOMPARE(pc.queuedJobs(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 180000);
    const qint64 total = run.elapsed();
    tick.stop();
    qDebug().noquote() << "three runs:" << total << "ms, longest gap of the GUI thread:" << longestGap << "ms over"
                       << ticksWhileRunning << "ticks";
    // A GUI thread that waited for a run would miss its ticks for that run's whole length. The
    // bound allows for a loaded machine while staying far below a run.
    QVERIFY(ticksWhileRunning > 0);
    QVERIFY2(longestGap < std::max<qint64>(100, total / 4),
             qPrintable(QStringLiteral("gap %1 ms in %2 ms").arg(longestGap).arg(total)));
}

void TestProcessorController::secondRequestFromAnotherThreadIsRefused()
{
    newRig();
    rig->addUnit(kUnitA, kFewSeconds);
    ProcessorController& pc = rig->processing;
    QSignalSpy finished(&pc, &ProcessorController::allProcessingsFinished);
    VelkorTest::LogCapture log(QStringLiteral("vk.Dsp.debug=true"));

    // While the first request (from thread one) hands the processor its measurement, and so
    // holds the set-up, a second one comes from thread two.
    static std::atomic<QThread*> first { nullptr };
    static std::atomic<bool> secondDone { false };
    static ProcessorController* controller = nullptr;
    static QFuture<void> secondFuture;
    controller = &pc;
    secondDone = false;
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& msg) {
        if (previous)
            previous(type, context, msg);
        if (QThread::currentThread() == first.load() && msg.contains("Adding Measurement") && !secondDone) {
            QThread* second = QThread::create([] {
                secondFuture = controller->processMeasurement(kMeasurementId, 2307);
            });
            second->start();
            second->wait();
            delete second;
            secondDone = true;
        }
    });
    QFuture<void> firstFuture;
    QThread* one = QThread::create([&] { firstFuture = pc.processMeasurement(kMeasurementId, 2305); });
    first = one;
    one->start();
    QVERIFY(one->wait(30000));
    delete one;
    first = nullptr;
    qInstallMessageHandler(previous);

    QVERIFY(secondDone);
    QCOMPARE(log.all().filter("could not aquire processor mutex").size(), 1);
    QVERIFY(secondFuture.isCanceled());
    firstFuture.waitForFinished();
    QTRY_COMPARE(finished.count(), 1);
    Processor* p = pc.getCurrentProcessor();
    QCOMPARE(p->getAttribute("ProcessorId").toInt(), 2305);
    QCOMPARE(p->thread(), pc.thread());
    QCOMPARE(rig->samplesOf(kUnitA, Track::MAG_X_COMP), kFewSeconds);
    QCOMPARE(rig->samplesOf(kUnitA, Track::DSP_VEC_MAG_MAGNETOMETER), 0u);

    // Nothing else broke: the next request runs.
    pc.processMeasurement(kMeasurementId, 2307).waitForFinished();
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(rig->samplesOf(kUnitA, Track::DSP_VEC_MAG_MAGNETOMETER), kFewSeconds);
}

void TestProcessorController::abortEndsAnActivityRunOfThreeKits()
{
    newRig();
    Helper::getInstance()->setSetting("KEVRO/PreferTargetValues", false);
    rig->m->setStartTime(QDateTime(QDate(2026, 5, 6), QTime(10, 0)));
    rig->m->setStopTime(QDateTime(QDate(2026, 5, 6), QTime(10, 10)));
    QList<KevroKit*> kits;
    for (quint64 i = 0; i < 3; ++i) {
        rig->addUnit(kUnitA + i, kOneMinute);
        kits.append(rig->addKit(0x61 + i, kUnitA + i));
    }
    ProcessorController& pc = rig->processing;
    QSignalSpy finished(&pc, &ProcessorController::allProcessingsFinished);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);
    // The kit pool is busy until the abort was asked for: no kit can finish before it.
    QSemaphore gate;
    for (int i = 0; i < KevroProcessor::kitPool()->maxThreadCount(); ++i)
        QtConcurrent::run(KevroProcessor::kitPool(), [&gate] { gate.acquire(); });

    QFuture<void> future = pc.processMeasurement(kMeasurementId, 1536, false, true, QString());
    QVERIFY(future.isCanceled()); // the kits' tasks were started by the processor itself
    pc.abortProcessing();
    gate.release(KevroProcessor::kitPool()->maxThreadCount());

    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 60000);
    settleRuns();
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.at(0).at(0).toString(), QStringLiteral("All processings aborted"));
    QCOMPARE(progress.at(0).at(1).toDouble(), -1.0);
    QCOMPARE(finished.count(), 1);
    for (KevroKit* kit : kits) {
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_UPLOADED));
        QCOMPARE(kit->getProcessedVersion(1536), 0.0);
    }

    // Without abort the same request processes every kit (forced), all in one run.
    progress.clear();
    pc.processMeasurement(kMeasurementId, 1536, false, true, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 120000);
    settleRuns();
    QCOMPARE(progress.at(0).at(0).toString(), QStringLiteral("All processings done"));
    for (KevroKit* kit : kits) {
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));
        QCOMPARE(kit->getProcessedVersion(1536), 1.01);
    }
}

void TestProcessorController::abortLetsACommonOperationRunToItsEnd()
{
    newRig();
    rig->addUnit(kUnitA, kOneMinute);
    ProcessorController& pc = rig->processing;
    QSignalSpy finished(&pc, &ProcessorController::allProcessingsFinished);
    QFuture<void> future = pc.processMeasurement(kMeasurementId, 2310);
    pc.abortProcessing();
    QVERIFY(pc.getCurrentProcessor()->isAborted());
    future.waitForFinished();
    QTRY_COMPARE(finished.count(), 1);
    for (Track::TrackIDs id : { Track::MAG_X_COMP, Track::DSP_VEC_MAG_MAGNETOMETER })
        QCOMPARE(rig->samplesOf(kUnitA, id), kOneMinute);
}

void TestProcessorController::stopLiveModeEndsLiveProcessingOnce()
{
    newRig();
    rig->addUnit(kUnitA, kFewSeconds);
    ProcessorController& pc = rig->processing;
    QSignalSpy finished(&pc, &ProcessorController::allProcessingsFinished);
    VelkorTest::LogCapture log;
    // Without a current processor both do nothing (the abort still logs).
    pc.stopLiveMode();
    pc.abortProcessing();
    QVERIFY(log.contains("****** About to abort current processings"));
    QCOMPARE(finished.count(), 0);

    // Live passes of the magnitude processor: each pass reports its end.
    pc.processMeasurement(kMeasurementId, 2307, true);
    QPointer<Processor> p = pc.getCurrentProcessor();
    QTRY_VERIFY(finished.count() >= 2);
    QVERIFY(rig->samplesOf(kUnitA, Track::DSP_VEC_MAG_MAGNETOMETER) > 0);
    // Passes off: stopping ends live mode with exactly one end.
    Helper::getInstance()->setSetting("SignalProcessing/LiveProcessEnabled", false);
    QTest::qWait(60);
    finished.clear();
    pc.stopLiveMode();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!p->liveTimer()->isActive());
    QVERIFY(!p->getLiveMode());
    settleRuns();
    QCOMPARE(finished.count(), 1);
}

void TestProcessorController::processKitReusesItsProcessor()
{
    newRig();
    ProcessorController& pc = rig->processing;
    pc.processKit(kMeasurementId, nullptr, 1536);
    QPointer<Processor> first = pc.getCurrentProcessor();
    QVERIFY(first);
    QCOMPARE(QString::fromLatin1(first->metaObject()->className()), QStringLiteral("KevroProcessor"));
    QCOMPARE(first->getAttribute("ProcessorId"), QVariant(1536));
    pc.processKit(kMeasurementId, nullptr, 1536);
    QCOMPARE(pc.getCurrentProcessor(), first.data());

    // A processing request's activity processor keeps the text 600 and is not reused.
    pc.processMeasurement(kMeasurementId, 1536, false, false, QString());
    QPointer<Processor> fromRequest = pc.getCurrentProcessor();
    QVERIFY(fromRequest != first);
    QCOMPARE(fromRequest->getAttribute("ProcessorId"), QVariant(QStringLiteral("600")));
    pc.processKit(kMeasurementId, nullptr, 1536);
    QVERIFY(pc.getCurrentProcessor() != fromRequest.data());
    QCOMPARE(pc.getCurrentProcessor()->getAttribute("ProcessorId"), QVariant(1536));

    // Busy with a kit of this measurement, it is not handed another one: a new processor takes
    // the other measurement's kit (the pool is held full so that the first kit's task waits).
    rig->measurements.addMeasurementOnHost(kMeasurementId + 1);
    Measurement* other = rig->measurements.getMeasurementOnHostById(kMeasurementId + 1);
    QVERIFY(other);
    QSemaphore gate;
    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    for (int i = 0; i < poolThreads; ++i)
        QtConcurrent::run([&gate] { gate.acquire(); });
    Processor* busy = pc.getCurrentProcessor();
    pc.processKit(kMeasurementId, nullptr, 1536);
    QCOMPARE(pc.getCurrentProcessor(), busy);
    QVERIFY(busy->hasRunningTasks());
    pc.processKit(kMeasurementId + 1, nullptr, 1536);
    QVERIFY(pc.getCurrentProcessor() != busy);
    QCOMPARE(busy->getInputMeasurement(), rig->m);
    QCOMPARE(pc.getCurrentProcessor()->getInputMeasurement(), other);
    gate.release(poolThreads);
    settleRuns();

    // A measurement that is not listed starts nothing and keeps the processor.
    Processor* current = pc.getCurrentProcessor();
    pc.processKit(0x77, nullptr, 1536);
    QCOMPARE(pc.getCurrentProcessor(), current);
    QVERIFY(!pc.getCurrentMeasurement());
    // The replaced ones are released once their runs have ended.
    settleRuns();
    QTRY_VERIFY(first.isNull() && fromRequest.isNull());
}

// The user's abort of the automatic kit processing ends that processor: the next request for
// the same processor id processes its kit with a processor of its own.
void TestProcessorController::abortedKitProcessorIsNotReused()
{
    newRig();
    rig->m->setStartTime(QDateTime(QDate(2026, 5, 6), QTime(10, 0)));
    rig->m->setStopTime(QDateTime(QDate(2026, 5, 6), QTime(10, 10)));
    rig->addUnit(kUnitA, kOneMinute);
    KevroKit* kit = rig->addKit(0x61, kUnitA);
    // The unit recorded raw acceleration only: the kit is processed from it.
    Helper::getInstance()->setSetting("KEVRO/PreferTargetValues", false);
    ProcessorController& pc = rig->processing;
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);
    // The pool is held full until the abort was asked for: the kit cannot finish before it.
    QSemaphore gate;
    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    for (int i = 0; i < poolThreads; ++i)
        QtConcurrent::run([&gate] { gate.acquire(); });
    pc.processKit(kMeasurementId, kit, 1536);
    QPointer<Processor> aborted = pc.getCurrentProcessor();
    QVERIFY(aborted);
    pc.abortProcessing();
    gate.release(poolThreads);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 60000);
    settleRuns();
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("All processings aborted"));
    QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_UPLOADED));

    progress.clear();
    pc.processKit(kMeasurementId, kit, 1536);
    QVERIFY(pc.getCurrentProcessor() != aborted.data());
    QVERIFY(!pc.getCurrentProcessor()->isAborted());
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 120000);
    settleRuns();
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("All processings done"));
    QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));
    QCOMPARE(kit->getProcessedVersion(1536), 1.01);
    QTRY_VERIFY(aborted.isNull());
}

// The user aborts the automatic kit processing in the middle of a long kit, and the kit is asked
// for again at once: the new processor starts on the measurement only once the aborted one has
// ended its step there, and the kit's tracks are those of one undisturbed run.
void TestProcessorController::kitAskedAgainAfterAbortWaitsForTheAbortedRun()
{
    newRig();
    const QDateTime start(QDate(2026, 5, 6), QTime(10, 0));
    Measurement* reference = rig->addMeasurement(kMeasurementId + 1);
    for (Measurement* m : { rig->m, reference }) {
        m->setStartTime(start);
        m->setStopTime(start.addSecs(1800));
    }
    rig->addUnit(kUnitA, 10 * kOneMinute);
    rig->addUnit(kUnitA, 10 * kOneMinute, reference);
    KevroKit* kit = rig->addKit(0x61, kUnitA);
    KevroKit* referenceKit = rig->addKit(0x61, kUnitA, reference);
    // The unit recorded raw acceleration only: the kits are processed from it.
    Helper::getInstance()->setSetting("KEVRO/PreferTargetValues", false);
    ProcessorController& pc = rig->processing;
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);

    // The undisturbed run.
    pc.processKit(kMeasurementId + 1, referenceKit, 1536);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 120000);
    settleRuns();
    QCOMPARE(referenceKit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));

    // The order in which the runs' ends and starts reach the GUI thread (each is posted there as
    // it happens). The pool is held full while a processor is connected, so that its kit cannot
    // start before.
    QStringList events;
    QObject context;
    QSemaphore gate;
    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    const auto holdPool = [&] {
        for (int i = 0; i < poolThreads; ++i)
            QtConcurrent::run([&gate] { gate.acquire(); });
    };
    const auto follow = [&](Processor* p, const QString& name) {
        connect(p, &Processor::processingStarted, &context, [&events, name] { events << name + " started"; });
        connect(p, &Processor::AllProcessingsDone, &context, [&events, name] { events << name + " ended"; });
    };
    holdPool();
    pc.processKit(kMeasurementId, kit, 1536);
    Processor* first = pc.getCurrentProcessor();
    follow(first, "first");
    gate.release(poolThreads);
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("first started"), 60000);
    // In the middle of the kit: aborted, and asked for again at once.
    pc.abortProcessing();
    holdPool();
    progress.clear();
    pc.processKit(kMeasurementId, kit, 1536);
    Processor* second = pc.getCurrentProcessor();
    QVERIFY(second != first);
    follow(second, "second");
    gate.release(poolThreads);
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("second ended"), 180000);
    settleRuns();
    QCOMPARE(events, (QStringList { "first started", "first ended", "second started", "second ended" }));
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("All processings done"));
    QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));

    // The kit's result tracks equal those of the undisturbed run.
    int compared = 0;
    for (Track* track : reference->getTrackListConst(kUnitA)->getAllTracks()) {
        if (track->getTrackId() < Track::DSP_KEVRO_COUNTS_X)
            continue;
        Track* got = rig->m->getDeviceTrack(kUnitA, Track::TrackIDs(track->getTrackId()));
        QVERIFY2(got, qPrintable(QString::number(track->getTrackId(), 16)));
        if (track->getType() == Vector) {
            QCOMPARE(got->getVectorSamplePairs(0, 0xFFFFFFFFu), track->getVectorSamplePairs(0, 0xFFFFFFFFu));
        } else {
            QCOMPARE(got->getScalarSamplePairs(0, 0xFFFFFFFFu), track->getScalarSamplePairs(0, 0xFFFFFFFFu));
        }
        ++compared;
    }
    QVERIFY(compared > 5);
    reference->unloadAllData();
}

void TestProcessorController::replacedProcessorsAreReleasedOnceTheirRunsEnd()
{
    newRig();
    rig->addUnit(kUnitA, kOneMinute);
    rig->addUnit(kUnitB, kOneMinute);
    ProcessorController& pc = rig->processing;

    // A long run replaced while it runs stays until it ends.
    QFuture<void> longRun = pc.processMeasurement(kMeasurementId, 2310);
    QPointer<Processor> running = pc.getCurrentProcessor();
    pc.processMeasurement(kMeasurementId, 2048);
    QVERIFY(!pc.getCurrentProcessor());
    while (!longRun.isFinished()) {
        QVERIFY(running);
        QTest::qWait(5);
    }
    QTRY_VERIFY(running.isNull());

    // A live processor replaced while its timer runs stays until the timer is stopped.
    pc.processMeasurement(kMeasurementId, 2307, true);
    QPointer<Processor> live = pc.getCurrentProcessor();
    pc.processMeasurement(kMeasurementId, 2048);
    QTest::qWait(100);
    QVERIFY(live);
    QVERIFY(live->liveTimer()->isActive());
    live->setLiveMode(false);
    QTRY_VERIFY(live.isNull());

    // Many queued processings leave at most two processors behind.
    Helper::getInstance()->setSetting("SignalProcessing/LiveProcessEnabled", false);
    QList<QPointer<Processor>> seen;
    QObject context; // the connection ends with this test
    connect(&pc, &ProcessorController::allProcessingsFinished, &context,
            [&] { seen.append(QPointer<Processor>(pc.getCurrentProcessor())); });
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);
    const QString id = QString::number(kMeasurementId, 16);
    for (int batch = 0; batch < 4; ++batch) {
        progress.clear();
        for (int i = 0; i < 50; ++i)
            pc.addProcessingToQueueQml(id, "5a1", "2307", false);
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 120000);
        settleRuns();
    }
    QCOMPARE(seen.size(), 200);
    int alive = 0;
    for (const auto& p : seen)
        alive += p.isNull() ? 0 : 1;
    QVERIFY2(alive <= 2, qPrintable(QString::number(alive)));
}

// A run that lacks its input tracks (a running kit whose feet gave no ground contacts) ends as a
// failure: the processing progress says so with the reason (-1, never "All processings done"),
// the controller names the measurement and the reason, and the run's end still comes once.
void TestProcessorController::failedRunIsReportedAsFailure()
{
    newRig();
    rig->addRunnerWithoutContacts();
    ProcessorController& pc = rig->processing;
    QSignalSpy failed(&pc, &ProcessorController::processingFailed);
    QSignalSpy finished(&pc, &ProcessorController::allProcessingsFinished);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);

    pc.processMeasurementQml(rig->m->getMeasurementIDString(), QString::number(ProcessorController::KDaltProcessor),
                             false);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), rig->m->getMeasurementIDString());
    const QString reason = failed.at(0).at(1).toString();
    QVERIFY2(reason.startsWith("Ida: no ground contact times"), qPrintable(reason));
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(0).toString(), "Processing failed: " + reason);
    QCOMPARE(progress.at(0).at(1).toDouble(), -1.0);
    QTest::qWait(60);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(progress.count(), 1);
}

// A failed run whose processor is replaced and released before the GUI thread hears of the
// failure: the failure still arrives whole (the processor is gone by then).
void TestProcessorController::failureOfAReleasedProcessorIsStillReported()
{
    newRig();
    rig->addUnit(kUnitA, kFewSeconds);
    rig->addRunnerWithoutContacts();
    ProcessorController& pc = rig->processing;
    QSignalSpy failed(&pc, &ProcessorController::processingFailed);

    pc.processMeasurementQml(rig->m->getMeasurementIDString(), QString::number(ProcessorController::KDaltProcessor),
                             false);
    QPointer<Processor> failing = pc.getCurrentProcessor();
    // The run ends on the pool; its reports wait in the GUI thread's queue.
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(failed.count(), 0);
    // A new request replaces it; with its run over, it is released at once.
    pc.processMeasurementQml(rig->m->getMeasurementIDString(), "2307", false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(failing.isNull());

    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QCOMPARE(failed.at(0).at(0).toString(), rig->m->getMeasurementIDString());
    const QString reason = failed.at(0).at(1).toString();
    QVERIFY2(reason.startsWith("Ida: no ground contact times"), qPrintable(reason));
}

void TestProcessorController::queueWithAFailedJobEndsWithoutSuccess_data()
{
    QTest::addColumn<QStringList>("processorIds");
    const QString fails = QString::number(ProcessorController::KDaltProcessor);
    QTest::newRow("failing job") << QStringList { fails };
    QTest::newRow("failing job, then one that succeeds") << QStringList { fails, "2307" };
    QTest::newRow("job that succeeds, then a failing one") << QStringList { "2307", fails };
}

// The queue's end claims no success after a queue in which a job failed: the failure stays the
// last word. The next queue that succeeds ends with "All processings done" again.
void TestProcessorController::queueWithAFailedJobEndsWithoutSuccess()
{
    QFETCH(QStringList, processorIds);
    newRig();
    rig->addUnit(kUnitA, kFewSeconds);
    rig->addRunnerWithoutContacts();
    ProcessorController& pc = rig->processing;
    const QString id = rig->m->getMeasurementIDString();
    QSignalSpy failed(&pc, &ProcessorController::processingFailed);
    QSignalSpy finished(&pc, &ProcessorController::allProcessingsFinished);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);

    // The jobs form one queue: queued from another thread, they all wait until the controller
    // works its queue in its own thread, so the first cannot end (and end the queue) before the
    // last is added.
    std::thread adder([&] {
        for (const QString& processorId : qAsConst(processorIds))
            pc.addProcessingToQueueQml(id, "0", processorId, false);
    });
    adder.join();
    QCOMPARE(pc.queuedJobs(), processorIds.size());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), processorIds.size(), 60000);
    settleRuns();
    QCOMPARE(pc.queuedJobs(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(0).toString(), "Processing failed: " + failed.at(0).at(1).toString());
    QCOMPARE(progress.at(0).at(1).toDouble(), -1.0);

    pc.addProcessingToQueueQml(id, "0", "2307", false);
    QTRY_COMPARE_WITH_TIMEOUT(progress.count(), 2, 60000);
    QCOMPARE(progress.at(1).at(0).toString(), QStringLiteral("All processings done"));
    QCOMPARE(progress.at(1).at(1).toDouble(), 1.0);
    QCOMPARE(failed.count(), 1);
}

// A queued job that starts no processing (its measurement is not loaded: deleted while the job
// waited) ends as failed with the reason, not with "All processings done".
void TestProcessorController::queuedJobThatStartsNothingFails()
{
    newRig();
    ProcessorController& pc = rig->processing;
    QSignalSpy failed(&pc, &ProcessorController::processingFailed);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);
    pc.addProcessingToQueueQml("abcdef1234", "0", "2307", false);
    QTRY_COMPARE_WITH_TIMEOUT(progress.count(), 1, 30000);
    QCOMPARE(progress.at(0).at(0).toString(), QStringLiteral("Processing failed: measurement abcdef1234 is not loaded"));
    QCOMPARE(progress.at(0).at(1).toDouble(), -1.0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("abcdef1234"));
    settleRuns();
    QCOMPARE(progress.count(), 1);
}

void TestProcessorController::footballJobWithoutItsInputsFails_data()
{
    QTest::addColumn<int>("processorId");
    QTest::addColumn<QString>("reason");
    QTest::newRow("Dori Position") << int(ProcessorController::KDoriProcessor)
                                   << "this system has no processor that computes the players' positions from the "
                                      "anchors' streams";
    QTest::newRow("Dori Speed") << int(ProcessorController::KDoriSpeed)
                                << "Dan: no positions on the left shin (e1000021) and the right shin (e1000022) to "
                                   "compute a speed from";
    QTest::newRow("Detect Sprints") << int(ProcessorController::KSprintsDetection)
                                    << "Dan: no speeds on the left shin (e1000021) and the right shin (e1000022) to "
                                       "detect sprints in";
    QTest::newRow("Ball detection") << int(ProcessorController::KFootball)
                                    << "this system has no processor that detects ball contacts";
}

// A football match holds the anchor's stream and nothing of its players: each processing that the
// edition's chooser offers ends as failed with its reason, never with "All processings done",
// and no unit gains a result track (it would export as a column of zeros).
void TestProcessorController::footballJobWithoutItsInputsFails()
{
    QFETCH(int, processorId);
    QFETCH(QString, reason);
    newRig();
    const quint64 anchor = 0xe1000023, left = 0xe1000021, right = 0xe1000022;
    rig->addFootballMatch(anchor, left, right);
    ProcessorController& pc = rig->processing;
    QSignalSpy failed(&pc, &ProcessorController::processingFailed);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);

    pc.addProcessingToQueueQml(rig->m->getMeasurementIDString(), "0", QString::number(processorId), false);
    QTRY_COMPARE_WITH_TIMEOUT(progress.count(), 1, 60000);
    settleRuns();
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(0).toString(), "Processing failed: " + reason);
    QCOMPARE(progress.at(0).at(1).toDouble(), -1.0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), rig->m->getMeasurementIDString());
    QCOMPARE(failed.at(0).at(1).toString(), reason);
    for (quint64 unit : { anchor, left, right }) {
        for (Track::TrackIDs result : { Track::DW1000_SPEED, Track::DW1000_SPRINTS })
            QVERIFY2(!rig->m->getDeviceTrack(unit, result), qPrintable(QString::number(unit, 16)));
    }
}

VELKOR_TEST_GUILESS_MAIN(TestProcessorController)
#include "tst_processorcontroller.moc"
