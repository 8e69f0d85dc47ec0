// A unit that stops answering in the middle of a raw-data recording (its thread stopped as a
// process is by SIGSTOP, or its link pulled): the device manager shows it as not answering once
// its answers are overdue and as back at its next bytes; the stop that does not reach it names
// it and is sent again when it answers or is back; a new measurement meanwhile leaves the unit
// out; and the samples it recorded after the measurement's stop stay out of the upload. A unit
// that takes a reboot or a power-off without a word (as units may), its link staying, or whose
// request waited for its link, is not taken for one that stopped answering.

#include "SetupRig.h"

#include "Communication/InterfaceManager.h"
#include "Communication/RemoteInterface.h"
#include "Controller/SetupControllerMirvo.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/MirvoKit.h"
#include "Gui/NotificationHub.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace SetupTest;

namespace {

constexpr quint64 kSerial = 0x5D;
constexpr quint64 kMeasurementId = 0x3344556677889900ull;
constexpr int kOverdueMs = 400;
// Where a unit must not be taken for silent: an answer time no answer of a busy machine reaches.
constexpr int kHealthyOverdueMs = 1500;

bool recording(ThreadedUnit* unit)
{
    return SetupRig::records(unit);
}

QStringList texts(const QSignalSpy& spy)
{
    return SetupRig::texts(spy);
}

// A link that never connects, registered beside the unit's: it stands for another link whose
// work holds up the links' thread.
class IdleLink : public RemoteInterface
{
public:
    int Rank() override { return 9; }
    QString identifier() override { return QStringLiteral("idle-link"); }
    bool isConnected() override { return false; }
    interfaceType type() override { return USB; }
    quint32 bytesAvailable() override { return 0; }
    bool doConnect(bool) override { return false; }
    void doDisconnect() override {}
    void write(QByteArray) override {}
    void closePort() override {}
    void init() override {}
};

} // namespace

class TestSilentUnit : public QObject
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

    void silentUnitIsShownAndBackAgain();
    void stopReachesTheUnitWhenItIsBack_data();
    void stopReachesTheUnitWhenItIsBack();
    void newMeasurementLeavesTheSilentUnitOut();
    void samplesAfterTheStopStayOut_data();
    void samplesAfterTheStopStayOut();
    void unansweredFarewellIsNoSilence_data();
    void unansweredFarewellIsNoSilence();
    void requestWaitingForItsLinkIsNoSilence();

private:
    // One unit of the edition, online and answered, recording for a new measurement started now.
    struct Recording
    {
        SetupRig rig;
        ThreadedUnit* unit = nullptr;
        Measurement* measurement = nullptr;
        VereravuZuvoro* record = nullptr;
    };
    static bool startRecording(Recording& r);
};

bool TestSilentUnit::startRecording(Recording& r)
{
    r.unit = r.rig.addUnit(kSerial);
    r.rig.devices.setAnswerOverdueMs(kOverdueMs);
    if (!r.rig.connectUnits())
        return false;
    r.record = r.rig.devices.getDeviceBySerial(kSerial);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    r.measurement = r.rig.newMeasurement(kMeasurementId, now, now);
    auto* mirvo = qobject_cast<SetupControllerMirvo*>(r.rig.setup.get());
    if (!r.record || !r.measurement || !mirvo)
        return false;
    mirvo->setupMirvo(r.measurement, true, false, false, false, false, false, false, false, false, false, false, 100);
    return QTest::qWaitFor([&] { return recording(r.unit); }, 20000) && r.rig.waitIdle(20000);
}

void TestSilentUnit::silentUnitIsShownAndBackAgain()
{
    freshSession(VelkorHelper::MIRVO, 0);
    Recording r;
    QVERIFY(startRecording(r));
    DevicesModel& model = r.rig.road.model;
    const QModelIndex row = model.index(model.getDeviceIndexBySerial("5d"), 0);
    QCOMPARE(row.data(DevicesModel::StateStringRole).toString(), QString("Running"));

    // Nothing asked, nothing overdue: a silent unit that is not asked stays as it was.
    r.unit->freeze();
    QTest::qWait(3 * kOverdueMs);
    QVERIFY(r.record->isAnswering());

    // Its state queries go unanswered: once overdue it is shown as not answering, still online.
    r.rig.setup->requestDeviceState(kSerial);
    QTRY_VERIFY_WITH_TIMEOUT(!r.record->isAnswering(), 10000);
    QVERIFY(r.record->isOnline());
    QCOMPARE(row.data(DevicesModel::AnsweringRole), QVariant(false));
    QCOMPARE(row.data(DevicesModel::StateStringRole).toString(), QString("Not answering"));

    // It answers again: shown as back, with its state.
    r.unit->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(r.record->isAnswering(), 10000);
    QVERIFY(r.rig.waitIdle(20000));
    QCOMPARE(row.data(DevicesModel::StateStringRole).toString(), QString("Running"));
}

void TestSilentUnit::stopReachesTheUnitWhenItIsBack_data()
{
    QTest::addColumn<bool>("unplugged");
    QTest::newRow("silent") << false;
    QTest::newRow("link pulled") << true;
}

void TestSilentUnit::stopReachesTheUnitWhenItIsBack()
{
    QFETCH(bool, unplugged);
    freshSession(VelkorHelper::MIRVO, 0);
    Recording r;
    QVERIFY(startRecording(r));
    NotificationHub* hub = NotificationHub::instance();
    QSignalSpy warnings(hub, &NotificationHub::warning);
    QSignalSpy infos(hub, &NotificationHub::info);
    QSignalSpy notStopped(r.rig.setup.get(), &SetupController::unitNotStopped);

    if (unplugged) {
        r.unit->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!r.record->isOnline(), 10000);
    } else {
        r.unit->freeze();
    }
    r.rig.setup->stopRecording(r.measurement);
    // The stop names the unit that did not stop.
    QTRY_COMPARE_WITH_TIMEOUT(notStopped.size(), 1, 10000);
    QCOMPARE(notStopped.at(0).at(0).toULongLong(), kSerial);
    QCOMPARE(texts(warnings).filter("did not stop recording").size(), 1);
    QVERIFY2(texts(warnings).filter("did not stop recording").at(0).contains("(5d)"), qPrintable(texts(warnings).join('\n')));
    QVERIFY(r.rig.setup->unitStopPending(kSerial));

    if (unplugged) {
        QVERIFY(recording(r.unit));
        QVERIFY(r.unit->plugAgain());
        r.rig.road.manager.startScan();
    } else {
        r.unit->thaw();
    }
    // Back: the unit takes the stop, and the user hears that it did.
    QTRY_VERIFY_WITH_TIMEOUT(!recording(r.unit), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!r.rig.setup->unitStopPending(kSerial), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(texts(infos).filter("has stopped recording").size(), 1, 10000);
    QCOMPARE(notStopped.size(), 1);
}

// A new measurement started while the silent unit still records the old one (it missed the
// stop) leaves that unit out and says so: it is not given the new measurement, the waiting stop
// stays, and the unit takes the stop once it answers again.
void TestSilentUnit::newMeasurementLeavesTheSilentUnitOut()
{
    freshSession(VelkorHelper::MIRVO, 0);
    Recording r;
    QVERIFY(startRecording(r));
    r.unit->freeze();
    r.rig.setup->stopRecording(r.measurement);
    QVERIFY(r.rig.setup->unitStopPending(kSerial));

    QSignalSpy failed(r.rig.setup.get(), &SetupController::setupFailed);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Measurement* next = r.rig.newMeasurement(kMeasurementId + 1, now, now);
    auto* mirvo = qobject_cast<SetupControllerMirvo*>(r.rig.setup.get());
    mirvo->setupMirvo(next, true, false, false, false, false, false, false, false, false, false, false, 100);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QVERIFY(next->getDeviceSerialsInMeasurement().isEmpty());
    QVERIFY(r.rig.setup->unitStopPending(kSerial));

    r.unit->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!recording(r.unit), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!r.rig.setup->unitStopPending(kSerial), 20000);
    QVERIFY(r.rig.waitIdle(20000));
    QVERIFY(!r.unit->recorded().contains(kMeasurementId + 1));
}

void TestSilentUnit::samplesAfterTheStopStayOut_data()
{
    QTest::addColumn<int>("lateMs");
    // The stop reaches the unit late: a little (as its travel and the unit's clock make it), or
    // long after (the unit missed it).
    QTest::newRow("a little late") << 700;
    QTest::newRow("long after") << 3000;
}

void TestSilentUnit::samplesAfterTheStopStayOut()
{
    QFETCH(int, lateMs);
    freshSession(VelkorHelper::MIRVO, 0);
    Recording r;
    QVERIFY(startRecording(r));
    QTest::qWait(500);

    // The unit misses the stop and records on for a while before it answers again.
    r.unit->freeze();
    const QDateTime stop = QDateTime::currentDateTimeUtc();
    r.measurement->setStopTime(stop);
    r.rig.setup->stopRecording(r.measurement);
    QTest::qWait(lateMs);
    r.unit->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!recording(r.unit), 20000);
    QVERIFY(r.rig.waitIdle(20000));

    QSignalSpy done(r.rig.road.upload.get(), &UploadController::uploadDone);
    r.rig.road.upload->uploadMeasurement(r.measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    Measurement* stored = r.rig.road.reloaded(kMeasurementId);
    QVERIFY2(stored, qPrintable(r.rig.road.failure));
    QCOMPARE(stored->getStopTime(), stop);
    // The sample at the stored stop: the unit numbers its samples from the start at its rate.
    const quint32 last = quint32(stored->getStartTime().msecsTo(stop) * stored->getSamplingRate() / 1000);

    // The unit holds samples past the stop; the measurement none of them, and all up to it.
    const auto recorded = r.unit->recorded().value(kMeasurementId);
    const UploadTest::Stored tracks = UploadTest::storedTracks(kMeasurementId, kSerial);
    QVERIFY(!tracks.isEmpty());
    for (auto it = tracks.cbegin(); it != tracks.cend(); ++it) {
        const QList<quint32> unitNumbers = recorded.value(it.key()).keys();
        QVERIFY(!unitNumbers.isEmpty() && unitNumbers.last() > last);
        QList<quint32> within;
        for (quint32 n : unitNumbers) {
            if (n <= last)
                within << n;
        }
        QCOMPARE(it.value().first, within);
    }
}

void TestSilentUnit::unansweredFarewellIsNoSilence_data()
{
    QTest::addColumn<bool>("reboot");
    QTest::newRow("reboot") << true;
    QTest::newRow("power-off") << false;
}

void TestSilentUnit::unansweredFarewellIsNoSilence()
{
    QFETCH(bool, reboot);
    freshSession(VelkorHelper::MIRVO, 0);
    SetupRig rig;
    ThreadedUnit* unit = rig.addUnit(kSerial);
    rig.devices.setAnswerOverdueMs(kHealthyOverdueMs);
    QVERIFY(rig.connectUnits());
    VereravuZuvoro* record = rig.devices.getDeviceBySerial(kSerial);
    QVERIFY(record && record->isAnswering());
    QSignalSpy answering(record, &VereravuZuvoro::answeringChanged);
    QSignalSpy ended(rig.setup.get(), &AppController::commandRoundEnded);

    // The unit takes the command without answering; its link stays.
    unit->call([unit] { unit->unit->sim.faults().dropAnswers = 1; });
    if (reboot)
        rig.setup->rebootAllDevicesToFirmware();
    else
        rig.setup->powerOffAllDevices();
    // The command ends unanswered after its time-out, many times the overdue limit later.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    // (round, command, report, all answered)
    QVERIFY2(ended.at(0).at(2).toString().contains("No answer"), qPrintable(ended.at(0).at(2).toString()));
    QVERIFY(!ended.at(0).at(3).toBool());
    QVERIFY(record->isOnline());
    QVERIFY2(answering.isEmpty(), "the unit was shown as not answering");
    QVERIFY(record->isAnswering());
}

// The links' thread is held up by another link (a Bluetooth connection waiting for the system,
// say) as a request is handed over: the unit answers as soon as the request reaches it, and is
// not shown as not answering for the time its request waited for its link.
void TestSilentUnit::requestWaitingForItsLinkIsNoSilence()
{
    freshSession(VelkorHelper::MIRVO, 0);
    SetupRig rig;
    rig.addUnit(kSerial);
    rig.devices.setAnswerOverdueMs(kHealthyOverdueMs);
    QVERIFY(rig.connectUnits());
    VereravuZuvoro* record = rig.devices.getDeviceBySerial(kSerial);
    QVERIFY(record && record->isAnswering());
    auto* other = new IdleLink;
    QVERIFY(rig.road.manager.registerNewInterface(other));
    QSignalSpy answering(record, &VereravuZuvoro::answeringChanged);

    QMetaObject::invokeMethod(other, [] { QThread::msleep(4 * kHealthyOverdueMs); }, Qt::QueuedConnection);
    rig.setup->requestDeviceState(kSerial);
    QVERIFY(rig.waitIdle(20000));
    QVERIFY2(answering.isEmpty(), "the unit was shown as not answering");
}

VELKOR_TEST_GUILESS_MAIN(TestSilentUnit)
#include "tst_silentunit.moc"
