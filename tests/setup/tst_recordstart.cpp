// The start and the stop of a recording with units that hang or go, against simulated units:
// - a measurement starts when its units take the record switch (or their timed start), not when
//   the start was asked for: units that hang at the start (their thread stopped as a process is
//   by SIGSTOP) make the stored start later by as long, in every edition's start;
// - a raw-data start leaves a unit shown as not answering out and starts the others at once;
// - a run of the running edition whose foot does not answer, at the start or during it, is
//   refused within seconds naming that foot, and leaves nothing recording and no open run;
// - a stop that a unit missed still reaches it after the program's restart.

#include "SetupRig.h"

#include "Controller/SetupControllerDalt.h"
#include "Controller/SetupControllerMirvo.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KevroKitModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MirvoKit.h"
#include "Gui/NotificationHub.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace SetupTest;

namespace {

constexpr quint64 kFirst = 0x71;
constexpr quint64 kSecond = 0x72;
constexpr quint64 kKitId = 0x7e;
// A silent unit is taken for silent after this answer time; a busy machine's answers stay
// within it, so the unit that answers is not left out with the silent one.
constexpr int kOverdueMs = 1500;

bool recording(ThreadedUnit* unit)
{
    return SetupRig::records(unit);
}

// A running-edition athlete of the two units, in the run.
void addAthlete(Measurement* run)
{
    DaltKit athlete(kKitId);
    athlete.setKitAttribute(DaltKit::ATTR_KIT_NAME, QStringLiteral("Runner"));
    athlete.setKitAttribute(DaltKit::ATTR_LEFT_SERIAL, QString::number(kFirst, 16));
    athlete.setKitAttribute(DaltKit::ATTR_RIGHT_SERIAL, QString::number(kSecond, 16));
    run->copyKitToMeasurement(&athlete);
}

} // namespace

class TestRecordStart : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<MirvoKit>(VelkorHelper::MIRVO);
        KitClasses::registerKitClass<DaltKit>(VelkorHelper::DALT);
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void startIsWhenTheUnitsTookIt_data();
    void startIsWhenTheUnitsTookIt();
    void rawDataStartLeavesTheSilentUnitOut();
    void runWithASilentFootIsRefusedNamingIt_data();
    void runWithASilentFootIsRefusedNamingIt();
    void missedStopReachesTheUnitAfterARestart();
};

void TestRecordStart::startIsWhenTheUnitsTookIt_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("timed");
    QTest::newRow("raw data, at once") << int(VelkorHelper::MIRVO) << false;
    QTest::newRow("raw data, timed from now") << int(VelkorHelper::MIRVO) << true;
    QTest::newRow("running") << int(VelkorHelper::DALT) << false;
    QTest::newRow("activity, planned for now") << int(VelkorHelper::KEVRO) << true;
}

// Both units hang for three seconds from the moment the start is asked for: the stored start is
// when they took it once they went on, not the moment asked for.
void TestRecordStart::startIsWhenTheUnitsTookIt()
{
    QFETCH(int, edition);
    QFETCH(bool, timed);
    freshSession(edition, 0);
    SetupRig rig;
    ThreadedUnit* first = rig.addUnit(kFirst);
    ThreadedUnit* second = rig.addUnit(kSecond);
    QVERIFY(rig.connectUnits());
    const QDateTime asked = QDateTime::currentDateTime();
    Measurement* measurement = rig.measurements.generateMeasurementOnHost();
    measurement->setMeasurementType(edition);
    rig.measurements.addMeasurementOnHostToList(measurement);
    measurement->setStartTime(asked);
    measurement->setStopTime(timed ? asked.addSecs(3600) : asked);
    std::unique_ptr<KevroKitModel> kits;

    first->freeze();
    second->freeze();
    if (edition == VelkorHelper::MIRVO) {
        auto* mirvo = qobject_cast<SetupControllerMirvo*>(rig.setup.get());
        QVERIFY(mirvo);
        mirvo->setupMirvo(measurement, true, false, false, false, false, false, false, false, false, false, false, 100);
    } else if (edition == VelkorHelper::DALT) {
        auto* dalt = qobject_cast<SetupControllerDalt*>(rig.setup.get());
        QVERIFY(dalt);
        addAthlete(measurement);
        dalt->setupDalt(measurement, QStringLiteral("1"), QString(), false);
    } else {
        kits = std::make_unique<KevroKitModel>(&rig.road.model, &rig.measurements);
        const quint64 kit = kits->createKit("Kim", QString::number(kFirst, 16), QString::number(kSecond, 16), QString(),
                                            QString(), QString());
        kits->setDataByID(QString::number(kit, 16), true, KevroKitModel::SelectedRole);
        kits->addSelectedKitsToMeasurement(measurement->getMeasurementIDString());
        rig.setup->setupKEVRO(measurement, false, false, true, false, false);
    }
    QTest::qWait(3000);
    const QDateTime thawed = QDateTime::currentDateTime();
    first->thaw();
    second->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(recording(first) && recording(second), 30000);
    // The start is taken at a unit's answer, which the host reads after the unit went on.
    QVERIFY(rig.waitIdle(20000));
    const QDateTime seen = QDateTime::currentDateTime();

    const QDateTime start = measurement->getStartTime();
    QVERIFY2(start >= thawed && start <= seen,
             qPrintable(QString("stored start %1, units went on at %2, their answers read by %3")
                            .arg(start.toString(Qt::ISODateWithMs), thawed.toString(Qt::ISODateWithMs),
                                 seen.toString(Qt::ISODateWithMs))));
    // A recording started at once stays open (its stop equal to its start); a timed one keeps
    // its planned end.
    QCOMPARE(measurement->getStopTime(), timed ? asked.addSecs(3600) : start);
    // As stored.
    Measurement stored(nullptr, measurement->getMeasurementID());
    QVERIFY(stored.loadSelfFromDisk());
    QCOMPARE(stored.getStartTime(), start);
}

// One unit hangs and is shown as not answering: a new raw-data measurement starts on the other
// unit at once, without the silent one.
void TestRecordStart::rawDataStartLeavesTheSilentUnitOut()
{
    freshSession(VelkorHelper::MIRVO, 0);
    SetupRig rig;
    ThreadedUnit* steady = rig.addUnit(kFirst);
    ThreadedUnit* silent = rig.addUnit(kSecond);
    QVERIFY(rig.connectUnits());
    rig.devices.setAnswerOverdueMs(kOverdueMs);
    VereravuZuvoro* silentRecord = rig.devices.getDeviceBySerial(kSecond);
    QVERIFY(rig.silence(silent));

    const QDateTime now = QDateTime::currentDateTime();
    Measurement* measurement = rig.newMeasurement(0x5111, now, now);
    auto* mirvo = qobject_cast<SetupControllerMirvo*>(rig.setup.get());
    QVERIFY(mirvo);
    QSignalSpy failed(rig.setup.get(), &SetupController::setupFailed);
    mirvo->setupMirvo(measurement, true, false, false, false, false, false, false, false, false, false, false, 100);
    QTRY_VERIFY_WITH_TIMEOUT(recording(steady), 10000);
    QCOMPARE(measurement->getDeviceSerialsInMeasurement(), QList<quint64> { kFirst });
    QVERIFY(failed.isEmpty());

    // Going on, it is not part of it.
    silent->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(silentRecord->isAnswering(), 10000);
    QVERIFY(rig.waitIdle(20000));
    QVERIFY(!recording(silent));
    QCOMPARE(silent->requestsOf("<SetMeasID>"), 0);
}

void TestRecordStart::runWithASilentFootIsRefusedNamingIt_data()
{
    QTest::addColumn<bool>("shownSilent");
    QTest::newRow("shown as not answering at the start") << true;
    QTest::newRow("stops answering during the start") << false;
}

void TestRecordStart::runWithASilentFootIsRefusedNamingIt()
{
    QFETCH(bool, shownSilent);
    freshSession(VelkorHelper::DALT, 0);
    SetupRig rig;
    ThreadedUnit* right = rig.addUnit(kFirst);
    ThreadedUnit* left = rig.addUnit(kSecond);
    QVERIFY(rig.connectUnits());
    rig.devices.setAnswerOverdueMs(kOverdueMs);
    VereravuZuvoro* leftRecord = rig.devices.getDeviceBySerial(kSecond);
    if (shownSilent)
        QVERIFY(rig.silence(left));
    else
        left->freeze();

    const QDateTime now = QDateTime::currentDateTime();
    Measurement* run = rig.newMeasurement(0x5eed, now, now);
    rig.measurements.addMeasurementOnHostToList(run);
    addAthlete(run);
    NotificationHub* hub = NotificationHub::instance();
    QSignalSpy warnings(hub, &NotificationHub::warning);
    QSignalSpy failed(rig.setup.get(), &SetupController::setupFailed);
    auto* dalt = qobject_cast<SetupControllerDalt*>(rig.setup.get());
    QVERIFY(dalt);
    dalt->setupDalt(run, QStringLiteral("1"), QString(), false);

    // Refused within seconds, not after the messages' retries, naming the foot.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(SetupRig::texts(warnings).join('\n').contains(QString::number(kSecond, 16)),
                              qPrintable(SetupRig::texts(warnings).join('\n')), 5000);
    // No run is left open: the run recorded nothing and is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.measurements.getMeasurementOnHostById(0x5eed), 10000);
    left->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(leftRecord->isAnswering(), 10000);
    QVERIFY(rig.waitIdle(20000));
    QVERIFY(!recording(right));
    QVERIFY(!recording(left));
}

// The unit records, its link goes and the stop cannot reach it; the program ends. At the next
// start, the unit is stopped as soon as it is connected again.
void TestRecordStart::missedStopReachesTheUnitAfterARestart()
{
    freshSession(VelkorHelper::MIRVO, 0);
    SetupRig rig;
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    const QDateTime now = QDateTime::currentDateTime();
    Measurement* measurement = rig.newMeasurement(0x5707, now, now);
    auto* mirvo = qobject_cast<SetupControllerMirvo*>(rig.setup.get());
    QVERIFY(mirvo);
    mirvo->setupMirvo(measurement, true, false, false, false, false, false, false, false, false, false, false, 100);
    QTRY_VERIFY_WITH_TIMEOUT(recording(unit), 20000);
    QVERIFY(rig.waitIdle(20000));

    unit->unplug();
    VereravuZuvoro* record = rig.devices.getDeviceBySerial(kFirst);
    QTRY_VERIFY_WITH_TIMEOUT(!record->isOnline(), 10000);
    measurement->setStopTime(QDateTime::currentDateTime());
    rig.setup->stopRecording(measurement);
    QVERIFY(rig.setup->unitStopPending(kFirst));

    // The program ends and starts again: a new set-up controller.
    rig.setup.reset();
    rig.setup.reset(VelkorFactory::getSetupController(&rig.devices, &rig.measurements));
    QObject::connect(&rig.devices, &DeviceManager::deviceConnected, rig.setup.get(), &SetupController::queryInitialState);
    QVERIFY(recording(unit));
    QVERIFY(unit->plugAgain());
    rig.road.manager.startScan();
    QTRY_VERIFY_WITH_TIMEOUT(record->isOnline(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!recording(unit), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.setup->unitStopPending(kFirst), 20000);
    // Stopped for good: a later start of the program sends it nothing more.
    QVERIFY(Helper::getInstance()->getSetting(QStringLiteral("Interfaces/PendingUnitStops")).toStringList().isEmpty());
}

VELKOR_TEST_GUILESS_MAIN(TestRecordStart)
#include "tst_recordstart.moc"
