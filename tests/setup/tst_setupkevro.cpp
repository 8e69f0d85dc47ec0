// The activity edition's set-up against simulated units: what the hip and backpack unit of a kit
// are told (colour, features, tracks, belt, recording times, in order) and which host tracks
// exist, the belt checks, the kits that are skipped (already programmed, a unit offline, no
// backpack), a failed set-up that leaves its unfinished kit ready to be set up again, a set-up
// dropped from the units' queues by a belt scan, and the stop and wipe commands of the
// measurement screen.

#include "SetupRig.h"

#include "Datalayer/KevroKit.h"
#include "Datalayer/KevroKitModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Gui/NotificationHub.h"
#include "support/LogCapture.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace SetupTest;

namespace {

// Indexes sent in "<SetFeature>". The set-up switches this one on before it sends the recording
// times, and a stop switches it off before kRecord.
constexpr int kRecOnTime = 16;
constexpr int kRecord = 6;

QString feature(int index, bool on)
{
    return QStringLiteral("<SetFeature> ") + hexBytes(index, 1) + (on ? " 01" : " 00");
}

// The defaults match the call most tests make, setupKEVRO(m, false, false, true, false, false).
// The field order differs from that call, which takes wipe, long run, status LEDs, raw data and
// pressure. All are bools, so a swapped pair would still compile.
struct KevroFlags
{
    bool statusLeds = true;
    bool longRun = false;
    bool rawData = false;
    bool pressure = false;
    bool wipe = false;
};

// What the hip unit is expected to be told, not what the kit was given: a rejected belt address
// counts as not paired. rrIntervals has an effect only while paired is true.
struct Belt
{
    bool paired = true;
    bool rrIntervals = false;
};

// The messages of one kit unit, in order; the time is "<SetTime>" without its value.
QStringList kevroTold(quint64 serial, bool hip, const KevroFlags& f, const Belt& belt, quint64 measurementId,
                      quint32 start, quint32 stop)
{
    // The colour depends on the side only, the features on the LED flag only: the seventh byte is
    // 7C with status LEDs and 24 without.
    QStringList told { hip ? "<SetDeviceColor> 00 1F 8F FF" : "<SetDeviceColor> 00 FF A6 00",
                       f.statusLeds ? "<SetFeatures> FF FF FF FF C0 80 7C 02" : "<SetFeatures> FF FF FF FF C0 80 24 02" };
    // The position matters, as the tests compare whole lists: the wipe is expected before the
    // track reset and the new measurement id.
    if (f.wipe)
        told << "<DelMeas>";
    told << "<ResetTracks>" << "<SetMeasID> " + hexBytes(measurementId, 8) << "<SetPowerMan> 00 00";
    // These three tracks are added with or without raw data; only the fourth argument changes. It
    // is 1 for the tracks that bothUnitsProgrammed also expects on the host, so without raw data
    // the unit has them and the host does not.
    for (int track : { 272, 273, 274 })
        told << addTrack(serial, track, 1, f.rawData ? 1 : 0, 2);
    // 32970 and 32973 are the 0x80CA and 0x80CD of the host track checks.
    told << addTrack(serial, 32970, 1, 1, 0) << addTrack(serial, 32973, 1, 1, 0);
    // Only the hip unit talks to the belt. The address message is fixed text for the kit values
    // "AABBCCDDEEFF" and "t3", so a test row with another accepted belt would need this line to
    // change.
    if (hip && belt.paired) {
        told << "<SetBtleAddr> AA BB CC DD EE FF 00 03"
             << (f.longRun ? "<SetHrTimes> 3C 02 78 14" : "<SetHrTimes> 0A 05 03 14") << addTrack(serial, 1552, 0, 1, 0);
        if (belt.rrIntervals)
            told << addTrack(serial, 1553, 0, 1, 0);
    }
    // Pressure tracks go to the hip unit only and follow the belt's tracks, so a backpack's list
    // is the same with the flag on or off.
    if (hip && f.pressure)
        told << addTrack(serial, 528, 128, 1, 0) << addTrack(serial, 529, 128, 1, 0);
    // The end time is expected before the start time, and "<StoreSettings>" comes last. The tests
    // rely on that: a unit that was asked to store has been sent its whole set-up.
    told << "<SetInactVal> 00 04 00 B4" << "<SetMotionIRQ> 00 30 80 03" << "<SetTime>" << feature(kRecOnTime, true)
         << "<SetRecEnd> " + hexBytes(stop, 4) << "<SetRecStart> " + hexBytes(start, 4) << "<StoreSettings>";
    return told;
}

// What the unit was told since `from`, state queries left out.
QStringList commandsSince(ThreadedUnit* unit, int from)
{
    // State queries are mixed in depending on timing, so an exact comparison is possible only
    // without them. The remaining messages keep their order.
    QStringList told = SetupRig::toldSince(unit, from);
    told.erase(std::remove_if(told.begin(), told.end(), [](const QString& t) { return t.startsWith("<Get"); }),
               told.end());
    return told;
}

// The commands with the value of "<SetTime>" checked against [earliest, latest] and cut off.
bool timeWithin(QStringList* told, quint32 earliest, quint32 latest)
{
    for (QString& line : *told) {
        if (!line.startsWith("<SetTime> "))
            continue;
        // The prefix "<SetTime> " is 10 characters long; the rest is hexadecimal bytes with spaces
        // between them, so "5F 00 00 01" is read as 0x5F000001. Callers that pass 0 to 0xFFFFFFFF
        // accept any value and want only the shortened line.
        const quint32 value = line.mid(10).remove(' ').toUInt(nullptr, 16);
        if (value < earliest || value > latest)
            return false;
        // Changed in place to the bare text that kevroTold has, so this check must run before the
        // lists are compared. A list without a time message also returns true; the comparison then
        // finds it missing.
        line = QStringLiteral("<SetTime>");
    }
    return true;
}

// Track ids in ascending order, so expected lists must be ascending too. A unit without a track
// list in the measurement gives an empty list.
QList<quint16> hostTracks(Measurement* measurement, quint64 serial)
{
    QList<quint16> ids;
    TrackList* list = measurement->getTrackListConst(serial);
    if (!list)
        return ids;
    for (Track* track : list->getAllTracks())
        ids << track->getTrackId();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Reads the kit object held by the live measurement; -1 means that the measurement has no such
// kit.
int kitState(Measurement* measurement, quint64 kitId)
{
    Kit* kit = measurement->getKit(kitId);
    return kit ? kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() : -1;
}

// The state of the measurement's kit as stored.
int storedKitState(quint64 measurementId, quint64 kitId)
{
    // A second Measurement with the same id is filled from disk, so the result shows what was
    // written and not what the live object holds. The measurement is loaded before its kits, and a
    // failure of either gives -1.
    Measurement stored(nullptr, measurementId);
    if (!stored.loadSelfFromDisk() || !stored.loadKitsForMeasurement())
        return -1;
    Kit* kit = stored.getKit(kitId);
    return kit ? kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() : -1;
}

quint32 nowSeconds()
{
    return quint32(QDateTime::currentDateTimeUtc().toSecsSinceEpoch());
}

// Lower-case digits without prefix or padding, the text form in which the kit model is asked for a
// kit.
QString hexId(quint64 id)
{
    return QString::number(id, 16);
}

} // namespace

// Lets KevroFlags be a test data column. The macro has to stand at global scope, outside the
// unnamed namespace, which still sees the type.
Q_DECLARE_METATYPE(KevroFlags)

class TestSetupKevro : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

    // The rig's units, the kits folder's model and one measurement of the controller with the
    // next hour as its recording time.
    struct Activity
    {
        // Declared before the kit model, which is given pointers to the rig's device model and
        // measurements. Members are destroyed in reverse order, so the model goes while both still
        // exist.
        SetupRig rig;
        std::unique_ptr<KevroKitModel> kits;
        // Null until build() has run. It is also on the rig's measurement list, and this struct
        // does not delete it.
        Measurement* measurement = nullptr;
        // Both times are whole seconds since the epoch, the values expected in "<SetRecStart>" and
        // "<SetRecEnd>".
        quint32 start = 0;
        quint32 stop = 0;

        // Returns null for a serial that was not added to the rig. The tests use the result
        // unchecked, so they must ask only for units they added.
        ThreadedUnit* unit(quint64 serial)
        {
            for (ThreadedUnit* u : qAsConst(rig.units)) {
                if (u->serial() == serial)
                    return u;
            }
            return nullptr;
        }
        // Where each unit's requests stand now.
        QMap<quint64, int> marks()
        {
            // The number of requests so far serves as the `from` index of commandsSince, which
            // leaves out what a unit was told while connecting or in an earlier step.
            QMap<quint64, int> at;
            for (ThreadedUnit* u : qAsConst(rig.units))
                at.insert(u->serial(), u->requests().size());
            return at;
        }
        // Units are named by their serial in hexadecimal text ("a1" for 0xA1), and an empty text
        // means the kit lacks that unit. The belt gets a name only when an address is given.
        quint64 kit(const QString& name, const QString& hip, const QString& backpack, const QString& belt = QString(),
                    const QString& type = QString())
        {
            return kits->createKit(name, hip, backpack, belt, belt.isEmpty() ? QString() : "belt", type);
        }
        void addToMeasurement(const QList<quint64>& kitIds)
        {
            // The model adds the kits that are selected, so each one is selected by its id first.
            for (quint64 id : kitIds)
                kits->setDataByID(hexId(id), true, KevroKitModel::SelectedRole);
            kits->addSelectedKitsToMeasurement(measurement->getMeasurementIDString());
        }
        bool storedSettings(quint64 serial, int times)
        {
            // The count covers the unit's whole life, not the time since a mark, and must match
            // exactly. A set-up that broke off before storing does not count, which is why a
            // repeated set-up still waits for 1. The idle wait then lets the remaining requests
            // finish.
            return QTest::qWaitFor([&] { return unit(serial)->requestsOf("<StoreSettings>") == times; }, 20000)
                    && rig.waitIdle(20000);
        }
    };

    // Units with these serials and firmware texts online, the kit model and the measurement.
    bool build(Activity& a, const QList<QPair<quint64, QByteArray>>& units)
    {
        // All units have to be in the rig before it connects. A test that must prepare its
        // simulators first adds them itself and passes an empty list.
        for (const auto& entry : units)
            a.rig.addUnit(entry.first);
        if (!a.rig.connectUnits())
            return false;
        // The firmware text as the unit's answer would have put it into its record (a text
        // without a revision number would stop the unit's initial queries).
        for (const auto& entry : units) {
            if (!entry.second.isEmpty())
                a.rig.devices.getDeviceBySerial(entry.first)->setFirmware(QString::fromLatin1(entry.second));
        }
        a.kits = std::make_unique<KevroKitModel>(&a.rig.road.model, &a.rig.measurements);
        a.measurement = a.rig.measurements.generateMeasurementOnHost();
        a.measurement->setMeasurementType(VelkorHelper::KEVRO);
        a.rig.measurements.addMeasurementOnHostToList(a.measurement);
        // Ten minutes ahead, so the recording time does not begin while a test runs.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(600);
        a.measurement->setStartTime(start);
        a.measurement->setStopTime(start.addSecs(3600));
        // Taken from the same QDateTime that the measurement got, so the expected messages match
        // to the second; the stop is 3600 s later.
        a.start = quint32(start.toSecsSinceEpoch());
        a.stop = a.start + 3600;
        return true;
    }

private slots:
    void initTestCase()
    {
        // Runs once, before the first test: the track thread and the kit class registration are
        // shared by all tests.
        trackThread.start();
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    // Qt Test calls this before each test function and again for each data row, so no row starts
    // with the session of another.
    void init() { freshSession(VelkorHelper::KEVRO, 600000); }

    void bothUnitsProgrammed_data()
    {
        QTest::addColumn<KevroFlags>("flags");
        QTest::addColumn<QByteArray>("firmware");
        QTest::addColumn<bool>("rrIntervals");
        // Together with the next row this pins the firmware limit for the RR-interval track:
        // 180926000001 has it, 180926000000 does not.
        QTest::newRow("status LEDs, RR-interval firmware") << KevroFlags {} << QByteArray("180926000001-sim") << true;
        QTest::newRow("firmware 180926000000") << KevroFlags {} << QByteArray("180926000000-sim") << false;
        // The flags are given by position: LEDs, long run, raw data, pressure, wipe. This row has
        // all but pressure.
        QTest::newRow("long run, raw data, wipe")
                << KevroFlags { true, true, true, false, true } << QByteArray("190101000001") << true;
        // The text starts with a letter and so gives no revision number; the belt is still set up,
        // but without track 1553.
        QTest::newRow("LEDs off, pressure, firmware not a number")
                << KevroFlags { false, false, false, true, false } << QByteArray("v18092600001") << false;
    }
    void bothUnitsProgrammed()
    {
        QFETCH(KevroFlags, flags);
        QFETCH(QByteArray, firmware);
        QFETCH(bool, rrIntervals);
        Activity a;
        // Only the hip unit needs a firmware text, since the RR-interval track depends on it and
        // the backpack gets no belt messages.
        QVERIFY(build(a, { { 0xA1, firmware }, { 0xB1, QByteArray() } }));
        const quint64 kitId = a.kit("Anna", "a1", "b1", "AABBCCDDEEFF", "t3");
        a.addToMeasurement({ kitId });
        const QMap<quint64, int> from = a.marks();
        // Created before the set-up starts, or the first progress value of 0.0 would be missed.
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressConfig);

        // The two times enclose the call itself, not the sending. The time sent to both units must
        // therefore be fixed while setupKEVRO runs, however long the queues take afterwards.
        const quint32 before = nowSeconds();
        a.rig.setup->setupKEVRO(a.measurement, flags.wipe, flags.longRun, flags.statusLeds, flags.rawData,
                                flags.pressure);
        const quint32 after = nowSeconds();
        // The kit counts as initialized as soon as the call returns, before the units have taken
        // their commands. A later failure has to put it back.
        QCOMPARE(kitState(a.measurement, kitId), int(KevroKit::STATE_INITIALIZED));
        QVERIFY(a.storedSettings(0xA1, 1));
        QVERIFY(a.storedSettings(0xB1, 1));

        const quint64 id = a.measurement->getMeasurementID();
        QStringList backpack = commandsSince(a.unit(0xB1), from.value(0xB1));
        QStringList hip = commandsSince(a.unit(0xA1), from.value(0xA1));
        QVERIFY(timeWithin(&backpack, before, after));
        QVERIFY(timeWithin(&hip, before, after));
        QCOMPARE(backpack, kevroTold(0xB1, false, flags, Belt {}, id, a.start, a.stop));
        QCOMPARE(hip, kevroTold(0xA1, true, flags, Belt { true, rrIntervals }, id, a.start, a.stop));

        // Host tracks for the visible tracks only.
        QList<quint16> visible { 0x80CA, 0x80CD };
        // The raw data ids are smaller than 0x80CA, so putting them in front keeps the list
        // ascending as hostTracks returns it.
        if (flags.rawData)
            visible = QList<quint16> { 272, 273, 274 } + visible;
        QCOMPARE(hostTracks(a.measurement, 0xB1), visible);
        QList<quint16> hipVisible = visible;
        if (flags.pressure)
            hipVisible = QList<quint16> { 528, 529 } + hipVisible;
        hipVisible << 1552;
        if (rrIntervals)
            hipVisible << 1553;
        // The belt ids were appended at the end but belong in the middle: with raw data and RR
        // intervals the order is 272, 273, 274, 1552, 1553, 32970, 32973.
        std::sort(hipVisible.begin(), hipVisible.end());
        QCOMPARE(hostTracks(a.measurement, 0xA1), hipVisible);

        QList<quint64> listed = a.measurement->getDeviceSerialsInMeasurement();
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, QList<quint64>({ 0xA1, 0xB1 }));
        QCOMPARE(storedKitState(id, kitId), int(KevroKit::STATE_INITIALIZED));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first().at(1).toDouble(), 0.0);
        QCOMPARE(progress.last().at(1).toDouble(), 1.0);

        // Programmed once: a second run leaves the kit alone.
        const QMap<quint64, int> again = a.marks();
        // The flags differ from those of some rows, yet nothing may be sent: the kit's state
        // decides, not the options.
        a.rig.setup->setupKEVRO(a.measurement, false, false, true, false, false);
        QVERIFY(a.rig.waitIdle());
        QCOMPARE(commandsSince(a.unit(0xA1), again.value(0xA1)), QStringList());
        QCOMPARE(commandsSince(a.unit(0xB1), again.value(0xB1)), QStringList());
    }

    // A belt the unit could not pair with correctly gets no belt messages and no heart-rate
    // tracks, and the user is told which kit it is.
    void beltChecked_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("warned");
        // A kit without a belt is a normal case and gives no warning. Each of the other rows
        // breaks one rule: twelve hexadecimal digits without separators, and a known type.
        QTest::newRow("no belt") << "" << "" << false;
        QTest::newRow("eleven digits") << "AABBCCDDEEF" << "t3" << true;
        QTest::newRow("with colons") << "AA:BB:CC:DD:EE:FF" << "t3" << true;
        QTest::newRow("not hexadecimal") << "AABBCCDDEEFG" << "t2" << true;
        QTest::newRow("no type") << "AABBCCDDEEFF" << "" << true;
        QTest::newRow("unknown type") << "AABBCCDDEEFF" << "t4" << true;
    }
    void beltChecked()
    {
        QFETCH(QString, address);
        QFETCH(QString, type);
        QFETCH(bool, warned);
        Activity a;
        // This firmware would allow the RR-interval track, so its absence can come only from the
        // rejected belt.
        QVERIFY(build(a, { { 0xA1, QByteArray("180926000001") } }));
        const quint64 kitId = a.kit("Carla", "a1", "", address, type);
        a.addToMeasurement({ kitId });
        const QMap<quint64, int> from = a.marks();
        QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);

        a.rig.setup->setupKEVRO(a.measurement, false, false, true, false, false);
        QVERIFY(a.storedSettings(0xA1, 1));
        QStringList hip = commandsSince(a.unit(0xA1), from.value(0xA1));
        QVERIFY(timeWithin(&hip, 0, 0xFFFFFFFFu));
        // Apart from the belt messages the hip unit gets its full set-up: a bad belt does not hold
        // up the kit, which ends up initialized.
        QCOMPARE(hip, kevroTold(0xA1, true, KevroFlags {}, Belt { false, false }, a.measurement->getMeasurementID(),
                                a.start, a.stop));
        QCOMPARE(hostTracks(a.measurement, 0xA1), QList<quint16>({ 0x80CA, 0x80CD }));
        QCOMPARE(warnings.size(), warned ? 1 : 0);
        if (warned)
            QVERIFY(warnings.first().at(0).toString().contains("Carla"));
        QCOMPARE(kitState(a.measurement, kitId), int(KevroKit::STATE_INITIALIZED));
    }

    void onlyConfiguredOnlineKitsProgrammed()
    {
        Activity a;
        QVERIFY(build(a, { { 0xA1, QByteArray() }, { 0xA2, QByteArray() }, { 0xA3, QByteArray() },
                           { 0xA4, QByteArray() } }));
        // Hip only; a backpack unit that is not reachable; a kit programmed before; a kit without
        // units, which would record nothing; a hip unit that hangs and is shown as not answering.
        const quint64 hipOnly = a.kit("Dora", "a1", "");
        // b2 is never added to the rig. Unit a2 is online, so its empty command list shows that
        // one missing unit keeps back the whole kit.
        const quint64 offline = a.kit("Emil", "a2", "b2");
        const quint64 done = a.kit("Fritz", "a3", "");
        const quint64 empty = a.kit("Gina", "", "");
        const quint64 silent = a.kit("Hanna", "a4", "");
        a.addToMeasurement({ hipOnly, offline, done, empty, silent });
        // The state is set by hand to stand for an earlier set-up; unit a3 is online and could be
        // programmed.
        a.measurement->getKit(done)->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_INITIALIZED);
        const QMap<quint64, int> from = a.marks();
        // Shortened before the unit is silenced, so that it soon counts as not answering.
        a.rig.devices.setAnswerOverdueMs(400);
        QVERIFY(a.rig.silence(a.unit(0xA4)));
        VelkorTest::LogCapture log;
        QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
        QSignalSpy failed(a.rig.setup.get(), &SetupController::setupFailed);

        a.rig.setup->setupKEVRO(a.measurement, false, false, true, false, false);
        // Not idle while the silent unit's state queries wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(a.unit(0xA1)->requestsOf("<StoreSettings>"), 1, 20000);
        QVERIFY(log.contains(" Kit Offline, could not initialize! Emil"));
        // The start says, in one warning, which kits are not started and why, naming the unit
        // (in the measurement's order of kits); the kits that can start start.
        QCOMPARE(warnings.size(), 1);
        const QString said = warnings.at(0).at(0).toString();
        const QString label = VelkorHelper::getInstance()->getDeviceLabel(0xA4);
        // The unconnected unit is named by the text in the kit, the silent one by its device
        // label, as it has a device record.
        for (const QString& kit : { QString("Kit Emil is not started: backpack unit b2 is not connected."),
                                    QString("Kit Gina has no units: it is not started."),
                                    QString("Kit Hanna is not started: hip unit %1 does not answer.").arg(label) })
            QVERIFY2(said.contains(kit), qPrintable(said));
        // Three sentences for three kits: neither the kit that starts nor the one already
        // programmed is mentioned.
        QCOMPARE(said.count("Kit "), 3);
        // A kit that is skipped at the start is not a failed set-up; only the warning reports it.
        QVERIFY(failed.isEmpty());
        QStringList hip = commandsSince(a.unit(0xA1), from.value(0xA1));
        QVERIFY(timeWithin(&hip, 0, 0xFFFFFFFFu));
        QCOMPARE(hip, kevroTold(0xA1, true, KevroFlags {}, Belt { false, false }, a.measurement->getMeasurementID(),
                                a.start, a.stop));
        QCOMPARE(commandsSince(a.unit(0xA2), from.value(0xA2)), QStringList());
        QCOMPARE(commandsSince(a.unit(0xA3), from.value(0xA3)), QStringList());
        // Units of skipped kits must not be entered in the measurement, not even a2, which was
        // reachable.
        QCOMPARE(a.measurement->getDeviceSerialsInMeasurement(), QList<quint64>({ 0xA1 }));
        QCOMPARE(kitState(a.measurement, hipOnly), int(KevroKit::STATE_INITIALIZED));
        // Skipped kits keep this state, so a later set-up can still take them.
        QCOMPARE(kitState(a.measurement, offline), int(KevroKit::STATE_CONFIGURED));
        QCOMPARE(kitState(a.measurement, done), int(KevroKit::STATE_INITIALIZED));
        QCOMPARE(kitState(a.measurement, empty), int(KevroKit::STATE_CONFIGURED));
        QCOMPARE(kitState(a.measurement, silent), int(KevroKit::STATE_CONFIGURED));
        // Going on, it was told nothing of the set-up.
        a.unit(0xA4)->thaw();
        // Commands queued for the silent unit would reach it only now, so its list is checked
        // after it answers again and the rig is idle.
        QTRY_VERIFY_WITH_TIMEOUT(a.rig.devices.getDeviceBySerial(0xA4)->isAnswering(), 10000);
        QVERIFY(a.rig.waitIdle());
        QCOMPARE(commandsSince(a.unit(0xA4), from.value(0xA4)), QStringList());
    }

    // A kit whose unit refuses a set-up command goes back to STATE_CONFIGURED (as stored) and is
    // programmed by the next set-up; a kit whose units took their whole set-up stays.
    void failedSetupLeavesUnfinishedKitConfigured()
    {
        Activity a;
        QVERIFY(build(a, { { 0xA1, QByteArray() }, { 0xB1, QByteArray() }, { 0xA2, QByteArray() },
                           { 0xB2, QByteArray() } }));
        const quint64 anna = a.kit("Anna", "a1", "b1");
        const quint64 bert = a.kit("Bert", "a2", "b2");
        a.addToMeasurement({ anna });
        const quint64 id = a.measurement->getMeasurementID();
        QSignalSpy failed(a.rig.setup.get(), &SetupController::setupFailed);
        a.rig.setup->setupKEVRO(a.measurement, false, false, true, false, false);
        QVERIFY(a.storedSettings(0xA1, 1));
        QVERIFY(a.storedSettings(0xB1, 1));

        // Bert joins after Anna's units have stored their settings, so the second set-up has only
        // Bert to program and its failure must not touch Anna.
        a.addToMeasurement({ bert });
        ThreadedUnit* refusing = a.unit(0xB2);
        // The start time is the last command before "<StoreSettings>", so the unit has taken
        // nearly all of its set-up when it refuses.
        refusing->call([refusing] { refusing->unit->sim.faults().refuseCommands.insert("<SetRecStart>", -3); });
        a.rig.setup->setupKEVRO(a.measurement, false, false, true, false, false);
        // Still initialized here, because the refusal comes later, from the unit's queue.
        QCOMPARE(kitState(a.measurement, bert), int(KevroKit::STATE_INITIALIZED));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QVERIFY(a.rig.waitIdle());
        QCOMPARE(kitState(a.measurement, bert), int(KevroKit::STATE_CONFIGURED));
        QCOMPARE(storedKitState(id, bert), int(KevroKit::STATE_CONFIGURED));
        QCOMPARE(kitState(a.measurement, anna), int(KevroKit::STATE_INITIALIZED));
        // After the refused command the rest of the unit's set-up is not sent, so it never stores
        // a partial one.
        QCOMPARE(refusing->requestsOf("<StoreSettings>"), 0);

        refusing->call([refusing] { refusing->unit->sim.faults().refuseCommands.clear(); });
        // New marks, so that the lists below hold only the repeated set-up.
        const QMap<quint64, int> from = a.marks();
        a.rig.setup->setupKEVRO(a.measurement, false, false, true, false, false);
        QVERIFY(a.storedSettings(0xB2, 1));
        QCOMPARE(failed.size(), 1);
        // Both units get the complete set-up again, including the hip unit, which had refused
        // nothing.
        for (quint64 serial : { quint64(0xA2), quint64(0xB2) }) {
            QStringList told = commandsSince(a.unit(serial), from.value(serial));
            QVERIFY(timeWithin(&told, 0, 0xFFFFFFFFu));
            QCOMPARE(told, kevroTold(serial, serial == 0xA2, KevroFlags {}, Belt { false, false }, id, a.start, a.stop));
        }
        QCOMPARE(kitState(a.measurement, bert), int(KevroKit::STATE_INITIALIZED));
        QCOMPARE(storedKitState(id, bert), int(KevroKit::STATE_INITIALIZED));
        QCOMPARE(commandsSince(a.unit(0xA1), from.value(0xA1)), QStringList());
    }

    // A belt scan drops every unit's queue: a Kevro set-up still queued there fails (its kit is
    // not left initialized, setupFailed comes) and its bookkeeping ends with it, so that a later,
    // unrelated failed set-up (a calibration's) leaves a kit that runs by then as it is.
    void beltScanFailsAQueuedSetup()
    {
        Activity a;
        // 0xC1 belongs to no kit; it is there for the calibration at the end.
        QVERIFY(build(a, { { 0xA1, QByteArray() }, { 0xB1, QByteArray() }, { 0xC1, QByteArray() } }));
        const quint64 anna = a.kit("Anna", "a1", "b1");
        a.addToMeasurement({ anna });
        const quint64 id = a.measurement->getMeasurementID();
        SetupController* setup = a.rig.setup.get();
        QSignalSpy failed(setup, &SetupController::setupFailed);
        QSignalSpy done(setup, &SetupController::setupDone);
        setup->setupKEVRO(a.measurement, false, false, true, false, false);
        // Follows without a return to the event loop, while the set-up is still waiting in the
        // queues.
        setup->startBtleScanning();
        // One failure for the set-up, although the queues of both its units were dropped.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QVERIFY(a.rig.waitIdle());
        QCOMPARE(a.unit(0xA1)->requestsOf("<StartBtleScan>"), 1);
        QCOMPARE(a.unit(0xB1)->requestsOf("<StoreSettings>"), 0);
        QCOMPARE(kitState(a.measurement, anna), int(KevroKit::STATE_CONFIGURED));
        QCOMPARE(storedKitState(id, anna), int(KevroKit::STATE_CONFIGURED));
        QVERIFY(done.isEmpty());

        // Set up again, to its end; its units then record.
        setup->setupKEVRO(a.measurement, false, false, true, false, false);
        // Waiting for a count of 1 also shows that the dropped set-up stored nothing on this unit.
        QVERIFY(a.storedSettings(0xA1, 1));
        QVERIFY(a.storedSettings(0xB1, 1));
        QTRY_COMPARE(done.size(), 1);
        // Set by hand. If the controller still kept this kit as part of the dropped set-up, the
        // calibration's failure would put it back to configured, which the last two checks would
        // show.
        a.measurement->getKit(anna)->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_RUNNING);

        // A calibration of another unit fails at its set-up.
        ThreadedUnit* refusing = a.unit(0xC1);
        refusing->call([refusing] { refusing->unit->sim.faults().refuseCommands.insert("<SetBaseFreq>", -3); });
        setup->startMagCalibration(QStringLiteral("c1"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 20000);
        QVERIFY(a.rig.waitIdle());
        QCOMPARE(kitState(a.measurement, anna), int(KevroKit::STATE_RUNNING));
        QCOMPARE(storedKitState(id, anna), int(KevroKit::STATE_RUNNING));
    }

    void stopDevice_data()
    {
        QTest::addColumn<int>("unitState");
        QTest::addColumn<bool>("stopped");
        // An idle unit needs no stop: the call returns false and sends nothing. A unit that only
        // waits for its start time is stopped like a recording one.
        QTest::newRow("idle") << int(VereravuZuvoro::STATE_IDLE) << false;
        QTest::newRow("waiting to record") << int(VereravuZuvoro::STATE_WAIT_RECORD) << true;
        QTest::newRow("recording") << int(VereravuZuvoro::STATE_RUNNING) << true;
    }
    void stopDevice()
    {
        QFETCH(int, unitState);
        QFETCH(bool, stopped);
        Activity a;
        // Added here and not through build(), because the simulator's state must be set before
        // connecting for the device record to take it over.
        ThreadedUnit* unit = a.rig.addUnit(0xA1);
        unit->call([unit, unitState] { unit->unit->sim.state().state = quint8(unitState); });
        QVERIFY(a.rig.connectUnits());
        QCOMPARE(int(a.rig.devices.getDeviceBySerial(0xA1)->getState()), unitState);
        const int from = unit->requests().size();

        // Serial 0 and a serial without a unit are both refused with false.
        QVERIFY(!a.rig.setup->stopKEVRODevice(0));
        QVERIFY(!a.rig.setup->stopKEVRODevice(0xA7));
        QCOMPARE(a.rig.setup->stopKEVRODevice(0xA1), stopped);
        QStringList expected;
        if (stopped)
            expected << feature(kRecOnTime, false) << feature(kRecord, false) << stateQueries();
        // For the idle row nothing is expected and this wait ends at once; the idle wait that
        // follows gives an unwanted message time to appear. State queries are compared too, as
        // they are part of a stop.
        QVERIFY(QTest::qWaitFor([&] { return SetupRig::toldSince(unit, from).size() >= expected.size(); }, 10000));
        QVERIFY(a.rig.waitIdle());
        QCOMPARE(SetupRig::toldSince(unit, from), expected);
    }

    // The measurement screen's stop of the running kits, wipe of the selected kits and stop of
    // kits that still record for another measurement.
    void stopAndWipeKits()
    {
        Activity a;
        QList<QPair<quint64, QByteArray>> units { { 0xA1, {} }, { 0xB1, {} }, { 0xA2, {} }, { 0xA4, {} } };
        for (const auto& entry : units) {
            ThreadedUnit* unit = a.rig.addUnit(entry.first);
            // All four simulators record, set before connecting. Whether a unit is stopped below
            // therefore depends on its kit's state and measurement, not on the unit alone.
            unit->call([unit] { unit->unit->sim.state().state = UnitSimulator::kStateRunning; });
        }
        // The units are already in the rig, so this only connects them and creates the kit model
        // and the measurement.
        QVERIFY(build(a, {}));
        const quint64 running = a.kit("Anna", "a1", "b1");
        const quint64 stopped = a.kit("Bert", "a2", "");
        const quint64 other = a.kit("Cleo", "a4", "");
        a.addToMeasurement({ running, stopped });
        a.measurement->getKit(running)->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_RUNNING);
        // Marked stopped although its unit a2 still records, so a stop sent to a2 would show that
        // the kit's state was ignored.
        a.measurement->getKit(stopped)->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_STOPPED);
        const QStringList stop = QStringList { feature(kRecOnTime, false), feature(kRecord, false) } + stateQueries();

        // Running kits only.
        QMap<quint64, int> from = a.marks();
        VelkorTest::LogCapture log;
        a.rig.setup->stopKEVRORecording(a.measurement);
        QVERIFY(log.contains("Kit Bert already stopped."));
        // Only the backpack is waited for by count; the idle wait covers the hip unit.
        QVERIFY(QTest::qWaitFor([&] { return SetupRig::toldSince(a.unit(0xB1), from.value(0xB1)).size() >= stop.size(); },
                                10000));
        QVERIFY(a.rig.waitIdle());
        QCOMPARE(SetupRig::toldSince(a.unit(0xA1), from.value(0xA1)), stop);
        QCOMPARE(SetupRig::toldSince(a.unit(0xB1), from.value(0xB1)), stop);
        QCOMPARE(SetupRig::toldSince(a.unit(0xA2), from.value(0xA2)), QStringList());
        // Kit states follow from the units, not from the stop.
        QCOMPARE(kitState(a.measurement, running), int(KevroKit::STATE_RUNNING));

        // The selected kits' memory.
        from = a.marks();
        // Only Bert is selected, so the wipe must leave Anna's units alone.
        a.kits->setDataByID(hexId(stopped), true, KevroKitModel::SelectedRole);
        a.rig.setup->deleteSelectedKevroKitsMemory(a.kits.get());
        QVERIFY(QTest::qWaitFor([&] { return a.unit(0xA2)->requestsOf("<DelMeas>") == 1; }, 10000));
        QVERIFY(a.rig.waitIdle());
        QCOMPARE(SetupRig::toldSince(a.unit(0xA2), from.value(0xA2)), QStringList { "<DelMeas>" } + stateQueries());
        QCOMPARE(SetupRig::toldSince(a.unit(0xA1), from.value(0xA1)), QStringList());

        // A new measurement whose kit Cleo is still set up (its unit records for another
        // measurement) and whose kit Bert has moved on.
        Measurement* next = a.rig.measurements.generateMeasurementOnHost();
        next->setMeasurementType(VelkorHelper::KEVRO);
        a.rig.measurements.addMeasurementOnHostToList(next);
        a.kits->setDataByID(hexId(stopped), true, KevroKitModel::SelectedRole);
        a.kits->setDataByID(hexId(other), true, KevroKitModel::SelectedRole);
        a.kits->addSelectedKitsToMeasurement(next->getMeasurementIDString());
        // A second model, for the kits of the new measurement; the kits folder's model stays as it
        // is.
        KevroKitModel inMeasurement(&a.rig.road.model, &a.rig.measurements, true);
        QVERIFY(inMeasurement.loadKitsForMeasurement(next));
        inMeasurement.getKitByID(stopped)->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_STOPPED);
        // The starting point of the last step: Cleo is only configured in the new measurement
        // while its unit already records.
        QCOMPARE(inMeasurement.getKitByID(other)->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(),
                 int(KevroKit::STATE_CONFIGURED));
        from = a.marks();
        a.rig.setup->stopRunningKevroKitsOtherMeasurement(next, &inMeasurement);
        QVERIFY(QTest::qWaitFor([&] { return SetupRig::toldSince(a.unit(0xA4), from.value(0xA4)).size() >= stop.size(); },
                                10000));
        QVERIFY(a.rig.waitIdle());
        QCOMPARE(SetupRig::toldSince(a.unit(0xA4), from.value(0xA4)), stop);
        // a2 records as well, but its kit is marked stopped in this measurement, so it gets
        // nothing.
        QCOMPARE(SetupRig::toldSince(a.unit(0xA2), from.value(0xA2)), QStringList());
        // Emptied while the measurement and the rig still exist; the local model itself is
        // destroyed before them, as it was declared later.
        inMeasurement.clearKitsInMeasurementList();
    }
};

VELKOR_TEST_GUILESS_MAIN(TestSetupKevro)
#include "tst_setupkevro.moc"
