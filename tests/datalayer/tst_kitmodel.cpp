// The kit list model: unit-state queries over a kit's units, the selection counters as units
// change (partly online kits, the 3.6 V charge line, running kits, the fullest memory), kits
// without units, the lookups and setters by id text, the state setter that skips unchanged
// states, a measurement's kits with the upload hook, the folder scan per edition, and kit
// archives: the export name, export and import into an empty session, and a crafted archive.

#include "Datalayer/DevicesModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "TestKit.h"
#include "VelkorHelper.h"
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <memory>
#include <vector>

namespace {

using State = VereravuZuvoro::DeviceState;

// A kit model whose edition hooks count their calls.
class CountingKitModel : public KitModel
{
public:
    using KitModel::KitModel;
    // Filled by the hooks below in call order, so a test can check which kit was reported and how
    // often. The pointers are borrowed.
    QList<Kit*> uploaded;
    QList<Kit*> stateUpdates;
    // The answer isKitActive() gives for whichever kit is asked about. Changing it sends no
    // signal, so a test has to call forceUpdate() afterwards.
    bool activeKits = false;
    void setKitUploaded(Kit* kit) override { uploaded << kit; }
    void updateKitState(Kit* kit) override { stateUpdates << kit; }
    bool isKitActive(Kit*) override { return activeKits; }
};

// Maps file name to content, so comparing two results checks names and bytes at once. Subfolders
// and hidden files are left out.
QMap<QString, QByteArray> filesIn(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
        files.insert(info.fileName(), TrackFixtures::readFile(info.absoluteFilePath()));
    return files;
}

} // namespace

// The fixture owns the units, the device list and the kits not yet handed over, while each test
// builds its own model as a local. unit() and kit() make the test data and addTo() passes a kit to
// a model. Changes to a unit reach the model through the device list, after which the tests read
// its counters.
class TestKitModel : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<VereravuZuvoro>> units;
    // Kits stay here until addTo() passes them on; those never passed on are freed in cleanup().
    std::vector<std::unique_ptr<TestKit>> kits;
    std::unique_ptr<DevicesModel> devices;

    VereravuZuvoro* unit(quint64 serial, bool online, quint16 millivolts, State state, quint8 memory = 0)
    {
        units.push_back(std::make_unique<VereravuZuvoro>(serial, "AB"));
        VereravuZuvoro* u = units.back().get();
        u->setOnline(online);
        u->setBatVoltage(millivolts);
        // An offline unit keeps the state it has by itself, so the state argument counts for
        // online units only. unitStateQueries() relies on this: its offline unit answers as not
        // connected although idle was passed.
        if (online)
            u->setState(state);
        u->setMemoryLevel(memory);
        // New units go to the front, so row 0 is the unit made last.
        devices->prependItem(u);
        return u;
    }

    // Besides the object this leaves a kit file in the session's kits folder. The folder scan,
    // export and crafted archive tests count on that file.
    TestKit* kit(quint64 id, const QList<quint64>& serials)
    {
        kits.push_back(std::make_unique<TestKit>(id));
        kits.back()->setUnits(serials);
        kits.back()->setKitAttribute(1, "kit " + QString::number(id, 16));
        return kits.back().get();
    }

    // Hands the kit over to the model's list, which owns it from now on.
    TestKit* addTo(KitModel& model, TestKit* k)
    {
        // Released before the model takes the kit, so it never has two owners. The emptied pointer
        // stays in the vector, where later searches and clear() pass over it.
        for (auto& held : kits) {
            if (held.get() == k)
                held.release();
        }
        model.addKit(k);
        return k;
    }

    // A snapshot of the selection counters, so that a test can compare them in one go.
    struct Counters
    {
        int number, online, charged, ready, running, runningOther, memory;
    };
    static Counters countersOf(const KitModel& model)
    {
        // Filled by position: the getters must stand in the order of the fields. They all go into
        // int, so a swapped pair would compile and compare wrongly.
        return { model.getSelectedKitsNumber(), model.getSelectedKitsOnline(), model.getSelectedKitsCharged(),
                 model.getSelectedKitsReady(), model.getSelectedKitsRunning(),
                 model.getSelectedKitsRunningOtherMeasurement(), model.getSelectedKitsFullestMemory() };
    }

private slots:
    void initTestCase()
    {
        // Edition 1 is the one init() selects. No class is registered here for editions 4, 5 and
        // 6, which folderScanPerEdition() uses.
        KitClasses::registerKitClass<TestKit>(1);
        // Needed before qmlReadsKitStateStatus() can import the enum.
        KitModel::registerQmlTypes();
    }

    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        // Restored for each row, because folderScanPerEdition() changes the edition.
        Helper::getInstance()->setSetting("selectedApp", 1);
        devices = std::make_unique<DevicesModel>();
    }

    void cleanup()
    {
        // The device list holds raw pointers to the units, so it goes before them. Models are
        // locals of the tests and are gone by now.
        kits.clear();
        devices.reset();
        units.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void unitStateQueries()
    {
        // The pair differs in each respect: one unit online, at 3.61 V and 40 full, the other
        // offline, at 3.60 V and 90 full.
        unit(0xa1, true, 3610, VereravuZuvoro::STATE_IDLE, 40);
        VereravuZuvoro* b = unit(0xa2, false, 3600, VereravuZuvoro::STATE_IDLE, 90);
        KitModel model(devices.get(), nullptr, false, nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        TestKit* pair = kit(0x10, { 0xa1, 0xa2 });
        TestKit* stranger = kit(0x11, { 0x99 });
        TestKit* empty = kit(0x12, {});
        addTo(model, empty);
        addTo(model, stranger);
        addTo(model, pair);

        QCOMPARE(model.isKitOnline(pair), KitModel::KIT_PARTLY);
        QCOMPARE(model.areKitDevicesCharged(pair), KitModel::KIT_PARTLY);
        QCOMPARE(model.isKitInDeviceState(pair, VereravuZuvoro::STATE_IDLE), KitModel::KIT_PARTLY);
        // The offline half of the pair matches this state while the online half matched idle, so
        // both questions get "partly".
        QCOMPARE(model.isKitInDeviceStateQML(pair, VereravuZuvoro::STATE_NOT_CONNECTED), KitModel::KIT_PARTLY);
        // The offline unit's 90 is ignored. Once it is online the same question gives 90.
        QCOMPARE(model.getFullestKitMemory(pair), quint8(40));
        // Online first, then the state, the same order unit() uses.
        b->setOnline(true);
        b->setState(VereravuZuvoro::STATE_IDLE);
        QCOMPARE(model.isKitOnlineQML("10"), KitModel::KIT_FULLY);
        QCOMPARE(model.isKitInDeviceState(pair, VereravuZuvoro::STATE_IDLE), KitModel::KIT_FULLY);
        QCOMPARE(model.getFullestKitMemory(pair), quint8(90));
        QVERIFY(!model.isKitAvailable(pair)); // 3.60 V is not charged
        // 10 mV more puts the second unit above the line, and with both units online and idle the
        // kit becomes available.
        b->setBatVoltage(3610);
        QVERIFY(model.isKitAvailable(quint64(0x10)));

        // A unit the list lacks, a kit without units, a null kit, an id not in the list.
        for (Kit* k : { static_cast<Kit*>(stranger), static_cast<Kit*>(empty), static_cast<Kit*>(nullptr) }) {
            // The kit without units must give "none". A check that merely found no offline unit
            // would call it fully online.
            QCOMPARE(model.isKitOnline(k), KitModel::KIT_NONE);
            QCOMPARE(model.areKitDevicesCharged(k), KitModel::KIT_NONE);
            QCOMPARE(model.getFullestKitMemory(k), quint8(0));
            QVERIFY(!model.isKitAvailable(k));
        }
        // A text that is no hexadecimal number is treated like an unknown kit.
        QCOMPARE(model.isKitOnlineQML("not a number"), KitModel::KIT_NONE);
        QVERIFY(!model.isKitAvailable(quint64(0x77)));

        // Looks for a unit serial among the kits, not in the device list: "99" is found because
        // the stranger kit names it, though no such unit exists. "a3" belongs to no kit and "zz"
        // is not hexadecimal.
        QVERIFY(model.contains("a2"));
        QVERIFY(model.contains("99"));
        QVERIFY(!model.contains("a3"));
        QVERIFY(!model.contains("zz"));
    }

    void counters_data()
    {
        // One entry per unit in the first three columns, for 0xb1 and then 0xb2. The last column
        // holds six counters in the order of the Counters fields, without the memory.
        QTest::addColumn<QList<bool>>("online");
        QTest::addColumn<QList<int>>("millivolts");
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QList<int>>("expected"); // number, online, charged, ready, running, running elsewhere
        const int idle = VereravuZuvoro::STATE_IDLE, running = VereravuZuvoro::STATE_RUNNING;
        const int waiting = VereravuZuvoro::STATE_WAIT_RECORD;
        // Both units are above the charge line, yet the kit counts as neither online nor charged:
        // one offline unit keeps it out of every counter but the number.
        QTest::newRow("partly online") << QList<bool> { true, false } << QList<int> { 3700, 3700 }
                                       << QList<int> { idle, idle } << QList<int> { 1, 0, 0, 0, 0, 0 };
        QTest::newRow("3.60 V is not charged") << QList<bool> { true, true } << QList<int> { 3600, 3700 }
                                               << QList<int> { idle, idle } << QList<int> { 1, 1, 0, 0, 0, 0 };
        QTest::newRow("3.61 V is charged") << QList<bool> { true, true } << QList<int> { 3610, 3700 }
                                           << QList<int> { idle, idle } << QList<int> { 1, 1, 1, 1, 0, 0 };
        // One recording unit is enough to make the kit running and no longer ready. It also runs
        // elsewhere, because isKitActive() answers false at this point.
        QTest::newRow("one recording, one idle") << QList<bool> { true, true } << QList<int> { 3700, 3700 }
                                                 << QList<int> { running, idle } << QList<int> { 1, 1, 1, 0, 1, 1 };
        // Waiting to record counts as running too. At 3.50 V the first unit keeps the kit from
        // being charged, which does not affect the running counters.
        QTest::newRow("waiting to record") << QList<bool> { true, true } << QList<int> { 3500, 3700 }
                                           << QList<int> { waiting, waiting } << QList<int> { 1, 1, 0, 0, 1, 1 };
    }
    void counters()
    {
        QFETCH(QList<bool>, online);
        QFETCH(QList<int>, millivolts);
        QFETCH(QList<int>, states);
        QFETCH(QList<int>, expected);
        CountingKitModel model(devices.get(), nullptr, false, nullptr);
        TestKit* k = kit(0x20, { 0xb1, 0xb2 });
        // Shares the unit 0xb1 but is not selected. If unselected kits were counted, the number
        // would be 2.
        TestKit* unselected = kit(0x21, { 0xb1 });
        addTo(model, unselected);
        addTo(model, k);
        QSignalSpy numberChanged(&model, &KitModel::selectedKitsNumberChanged);
        model.setKitSelected(k, true);
        // The selection is counted at once, although neither unit is in the device list yet.
        QCOMPARE(numberChanged.count(), 1);
        // The units arrive and change: every change recounts.
        for (int i = 0; i < 2; ++i)
            unit(0xb1 + quint64(i), online.at(i), quint16(millivolts.at(i)), State(states.at(i)));
        // Row 0 is 0xb2, the unit added last. The change also causes one more recount after the
        // units have their final values.
        devices->getDeviceByIndex(0)->setMemoryLevel(30);
        const Counters c = countersOf(model);
        QCOMPARE((QList<int> { c.number, c.online, c.charged, c.ready, c.running, c.runningOther }), expected);
        // Memory is taken from ready kits only: 30 in the 3.61 V row and 0 in the others, although
        // the unit reports 30 there as well.
        QCOMPARE(c.memory, expected.at(3) ? 30 : 0);
        // The recounts found the same number each time, so it was not announced again.
        QCOMPARE(numberChanged.count(), 1);
        QVERIFY(model.stateUpdates.isEmpty()); // only a measurement model derives kit states

        // A kit that belongs to this recording does not run elsewhere.
        model.activeKits = true;
        // The flag changed without a signal, so the recount has to be asked for.
        model.forceUpdate();
        QCOMPARE(model.getSelectedKitsRunningOtherMeasurement(), 0);
        // Deselected: nothing counted.
        model.setAllKitsSelected(false);
        QCOMPARE(model.getSelectedKitsNumber(), 0);
        QCOMPARE(model.getSelectedKitsOnline(), 0);
    }

    void fullestMemoryOfReadyKits()
    {
        // The levels are chosen so that the highest, 95, belongs to a running unit and must be
        // ignored. Of the ready kits the first has 70, the larger of 40 and 70, and the second has
        // 55.
        unit(0xc1, true, 3700, VereravuZuvoro::STATE_IDLE, 40);
        unit(0xc2, true, 3700, VereravuZuvoro::STATE_IDLE, 70);
        unit(0xc3, true, 3700, VereravuZuvoro::STATE_IDLE, 55);
        unit(0xc4, true, 3700, VereravuZuvoro::STATE_RUNNING, 95);
        KitModel model(devices.get(), nullptr, false, nullptr);
        // addKit() puts a kit at the front, so the rows end up as 0x32, 0x31, 0x30, the reverse of
        // these calls.
        addTo(model, kit(0x30, { 0xc1, 0xc2 }));
        addTo(model, kit(0x31, { 0xc3 }));
        addTo(model, kit(0x32, { 0xc4 })); // running, not ready
        QSignalSpy memory(&model, &KitModel::selectedKitsMemoryChanged);
        // Goes down the rows: 0x32 is running and leaves the memory at 0, 0x31 raises it to 55 and
        // 0x30 to 70. That makes the two announcements checked below.
        model.setAllKitsSelected(true);
        QCOMPARE(model.property("MemoryLevel").toInt(), 70);
        QCOMPARE(model.property("SelectedKitsReady").toInt(), 2);
        QCOMPARE(model.property("SelectedKitsRunning").toInt(), 1);
        // Selected in row order: 55 first, then 70.
        QCOMPARE(memory.count(), 2);
    }

    // A kit without units (player kits, places) is counted only at the next recount.
    void kitWithoutUnits()
    {
        unit(0xd1, true, 3700, VereravuZuvoro::STATE_IDLE);
        KitModel model(devices.get(), nullptr, false, nullptr);
        TestKit* k = kit(0x40, {});
        addTo(model, k);
        model.setKitSelected(k, true);
        QVERIFY(k->isSelected());
        // The kit is selected but not counted yet, unlike the kit in counters(), which names units
        // and is counted at once.
        QCOMPARE(model.getSelectedKitsNumber(), 0);
        model.forceUpdate();
        QCOMPARE(model.getSelectedKitsNumber(), 1);
        // A change of a unit that is not in the kit recounts as well, and the kit must keep its
        // place in the number.
        units.front()->setMemoryLevel(5);
        QCOMPARE(model.getSelectedKitsNumber(), 1);
        QCOMPARE(model.getSelectedKitsOnline(), 0);
    }

    void selectionByMeasurement()
    {
        unit(0xe1, true, 3700, VereravuZuvoro::STATE_IDLE);
        unit(0xe2, true, 3700, VereravuZuvoro::STATE_RUNNING);
        KitModel model(devices.get(), nullptr, false, nullptr);
        // This kit and the next use the same unit, so they are equally available. Only the
        // membership in the measurement can tell them apart.
        TestKit* inMeasurement = kit(0x50, { 0xe1 });
        TestKit* ready = kit(0x51, { 0xe1 });
        TestKit* busy = kit(0x52, { 0xe2 });
        for (TestKit* k : { inMeasurement, ready, busy })
            addTo(model, k);
        Measurement m(nullptr, 0x5e);
        QVERIFY(m.copyKitToMeasurement(inMeasurement));

        // Two conditions apply: the kit must be outside the measurement and available. The busy
        // kit fails the second because its unit is running.
        model.setAvailableKitsSelected(&m);
        QVERIFY(!inMeasurement->isSelected());
        QVERIFY(ready->isSelected());
        QVERIFY(!busy->isSelected());
        // Here availability does not matter, so the busy kit is selected too.
        model.setAllKitsNotInMeasurementSelected(&m);
        QVERIFY(!inMeasurement->isSelected());
        QVERIFY(busy->isSelected());
        // Null excludes no kit, so the first one is judged by its unit alone, which is online,
        // charged and idle.
        model.setAvailableKitsSelected(nullptr);
        QVERIFY(inMeasurement->isSelected());
    }

    void lookupsAndSetters()
    {
        KitModel model(devices.get(), nullptr, false, nullptr);
        TestKit* a = kit(0x6a, {});
        TestKit* b = kit(0x6b, {});
        addTo(model, a);
        addTo(model, b);
        // The kit added last is row 0 and the first one row 1. Row 2 is past the end and gives
        // null.
        QCOMPARE(model.getKitByIndex(0), b);
        QVERIFY(!model.getKitByIndex(2));
        QCOMPARE(model.getKitIndexByIdQML("6a"), 1);
        QCOMPARE(model.getKitIndexByIdQML("zz"), -1);
        // Id texts are read as hexadecimal numbers, so upper and lower case find the same kit.
        QCOMPARE(model.getKitByIdString("6A"), a);
        QVERIFY(!model.getKitByIdString(""));
        // An empty or unknown id gives an empty text, while a known kit asked for a column the
        // model does not have gives an invalid value. Callers can tell the two apart.
        QCOMPARE(model.getDataByID("", 300), QVariant(QString()));
        QCOMPARE(model.getDataByID("77", 300), QVariant(QString()));
        QVERIFY(!model.getDataByID("6a", 300).isValid()); // the base model has no columns
        model.setKitAttributeQML("6a", 1, "Anna");
        QCOMPARE(model.getKitAttributeQML("6a", 1), QString("Anna"));
        QCOMPARE(model.getKitAttributeQML("77", 1), QString());
        // Setting an attribute of an unknown kit has to pass without effect or crash.
        model.setKitAttributeQML("77", 1, "nobody");
        QCOMPARE(model.kitStateToString(3), QString("Unknown Kit State"));

        // One kit stores the state as a number, the other as text. The count must treat both as
        // state 3.
        a->setKitAttribute(0, 3);
        b->setKitAttribute(0, "3");
        QCOMPARE(int(model.getKitNumberInState(0, 3)), 2);
        QCOMPARE(int(model.getKitNumberInState(0, 0)), 0);

        // An unchanged state saves nothing and announces nothing.
        QVERIFY(QFile::remove(a->getAbsoluteFileName()));
        QSignalSpy state(a, &Kit::kitStateChanged);
        model.setNewKitState(a, 0, 3);
        QCOMPARE(state.count(), 0);
        QVERIFY(!QFile::exists(a->getAbsoluteFileName()));
        // A real change from 3 to 4 both announces the state and writes the file again.
        model.setNewKitState(a, 0, 4);
        QCOMPARE(state.count(), 1);
        QVERIFY(QFile::exists(a->getAbsoluteFileName()));

        // Deleting removes the row and the file.
        model.deleteKitByIdQML("6a");
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!QFile::exists(a->getAbsoluteFileName()));
        // An id that is not listed removes nothing.
        model.deleteKitByIdQML("77");
        QCOMPARE(model.rowCount(), 1);
    }

    // The measurement model shows the measurement's own kits, counts all of them, derives their
    // states on unit changes and marks a kit uploaded once all its units are.
    void measurementKits()
    {
        // The first kit has the units 0xf1, 0xf2 and the offline 0xf3, the second just 0xf4. So
        // one kit is partly and the other fully online.
        VereravuZuvoro* u1 = unit(0xf1, true, 3700, VereravuZuvoro::STATE_IDLE);
        unit(0xf2, true, 3700, VereravuZuvoro::STATE_IDLE);
        unit(0xf3, false, 3700, VereravuZuvoro::STATE_IDLE);
        unit(0xf4, true, 3700, VereravuZuvoro::STATE_IDLE);
        // Held by pointer so that the test can destroy it while the model is still showing its
        // kits.
        auto m = std::make_unique<Measurement>(nullptr, 0x7e);
        QVERIFY(m->copyKitToMeasurement(kit(0x70, { 0xf1, 0xf2, 0xf3 })));
        QVERIFY(m->copyKitToMeasurement(kit(0x71, { 0xf4 })));
        // The third argument makes this a measurement's model; the other tests pass false.
        auto model = std::make_unique<CountingKitModel>(devices.get(), nullptr, true, nullptr);
        QSignalSpy kitStates(model.get(), &KitModel::kitStateChanged);
        QVERIFY(model->loadKitsForMeasurement(m.get()));
        QCOMPARE(model->rowCount(), 2);
        // The model shows the measurement's own list, not a copy. Changes to that list are
        // therefore changes to the model's rows.
        QCOMPARE(model->getDataList(), m->getKitList());
        QCOMPARE(m->getKitInMeasurementModel(), model.get());
        QCOMPARE(kitStates.count(), 1);

        // The memory level itself is not of interest: any change of a unit makes the model recount
        // and derive states.
        u1->setMemoryLevel(3);
        QCOMPARE(model->getSelectedKitsNumber(), 2); // every kit counts, none selected
        QCOMPARE(model->getSelectedKitsOnline(), 1);
        // Only the kit holding the changed unit gets its state derived; 0x71 is left alone.
        QCOMPARE(model->stateUpdates.size(), 1);
        QCOMPARE(model->stateUpdates.first()->getID(), quint64(0x70));
        // A kit's own state change is passed on through the model, the second announcement after
        // the one from loading.
        model->getKitByID(0x70)->setKitState(0, 2);
        QCOMPARE(kitStates.count(), 2);

        m->addUploadedDevice(0xf1);
        m->addUploadedDevice(0xf2);
        // Two of the three units are uploaded, which is not enough for the hook.
        QVERIFY(model->uploaded.isEmpty());
        m->addUploadedDevice(0xf3);
        // The repeated serial must not report the kit a second time.
        m->addUploadedDevice(0xf3);
        QCOMPARE(model->uploaded.size(), 1);
        QCOMPARE(model->uploaded.first()->getID(), quint64(0x70));

        // A kit removed from the measurement leaves the rows.
        QSignalSpy count(model.get(), &StandardModel::modelCountChanged);
        // One kit goes, so the row count falls from 2 to 1 with a single announcement.
        m->removeKit("71");
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(count.count(), 1);

        // Emptied, the kits no longer announce their states here; a measurement that goes
        // leaves the model with its own empty list.
        model->clearKitsInMeasurementList();
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(m->getKitList()->isEmpty());
        // Clearing emptied the list in memory only: the kit 0x70 can be loaded again, while the
        // removed 0x71 does not come back.
        QVERIFY(m->loadKitsForMeasurement());
        QVERIFY(model->loadKitsForMeasurement(m.get()));
        QCOMPARE(model->rowCount(), 1);
        m.reset();
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(!model->getCurrentMeasurement());
        // A recount with no measurement left. It would go wrong if the model still kept a pointer
        // to the destroyed one.
        units.front()->setMemoryLevel(9);
    }

    void folderScanPerEdition_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<int>("rows");
        QTest::newRow("edition with its kit class") << 1 << 2;
        // No kit class is registered here for these editions, so the scan has nothing to create
        // the kits with and lists none.
        for (int edition : { 4, 5, 6 })
            QTest::newRow(qPrintable(QString("edition %1").arg(edition))) << edition << 0;
    }
    void folderScanPerEdition()
    {
        QFETCH(int, edition);
        QFETCH(int, rows);
        // These two exist only as files. The kit 0x83 below is in the model's list as well, so a
        // scan of the folder finds three.
        kit(0x81, {});
        kit(0x82, {});
        KitModel model(devices.get(), nullptr, false, nullptr);
        addTo(model, kit(0x83, {}));
        Helper::getInstance()->setSetting("selectedApp", edition);
        model.reloadStorables();
        // The reload empties the rows at once; the kits found arrive later, through the event
        // loop.
        QCOMPARE(model.rowCount(), 0);
        if (rows)
            QTRY_COMPARE(model.rowCount(), rows + 1);
        else
            QTest::qWait(50);
        // Repeats the check after the wait: for the editions without a class it is the one that
        // catches rows arriving late.
        QCOMPARE(model.rowCount(), rows ? rows + 1 : 0);
    }

    void rescansListEachKitOnce()
    {
        kit(0x81, {});
        kit(0x82, {});
        Helper::getInstance()->setSetting("selectedApp", 1);
        KitModel model(devices.get(), nullptr, false, nullptr);
        // A second scan before the first delivered: the first one's kits are not listed again.
        model.reloadStorables();
        model.reloadStorables();
        QTRY_COMPARE(model.rowCount(), 2);
        // Gives kits of the first scan time to arrive. Without the wait, duplicates delivered
        // after the second row would go unnoticed.
        QTest::qWait(100);
        QCOMPARE(model.rowCount(), 2);
        // A model going away during its scan frees the kits of that scan (the sanitizer stage
        // reports any left behind).
        auto* leaving = new KitModel(devices.get(), nullptr, false, nullptr);
        // The model is deleted before control returns to the event loop, so whatever the scan has
        // to deliver there is still undelivered.
        leaving->reloadStorables();
        delete leaving;
    }

    void exportAndImport()
    {
        // Stops the time, because the archive is named after the moment of the export, with two
        // digits each for month, day, hour, minute and second.
        VelkorTest::FakeClock clock(QDateTime(QDate(2019, 5, 3), QTime(14, 5, 9)));
        for (quint64 id : { 0x91, 0x92 }) {
            // Each kit gets a serial derived from its id, such as 0x191 for 0x91, so the import
            // check can spot records that were mixed up.
            TestKit* k = kit(id, { id + 0x100 });
            k->setIsProcessed(1536);
        }
        // Taken before the export, as the reference for the files the import has to recreate.
        const QMap<QString, QByteArray> exported = filesIn(VelkorHelper::getKitPath());
        QCOMPARE(exported.size(), 2);
        const QString folder = VelkorTest::TestEnvironment::instance()->makeTempDir("exports");
        KitModel model(devices.get(), nullptr, false, nullptr);
        // An empty text means success; otherwise the result is the message to show.
        QCOMPARE(model.exportKitsTo(QUrl::fromLocalFile(folder).toString()), QString());
        const QString archive = folder + "/KitsExport_2019_05_03_14_05_09.zip";
        QVERIFY(QFile::exists(archive));

        // Into an empty session: the same records, listed.
        TrackFixtures::useFreshSession("import target");
        QVERIFY(filesIn(VelkorHelper::getKitPath()).isEmpty());
        QCOMPARE(model.importKitsFrom(QUrl::fromLocalFile(archive).toString()), QString());
        // Compares names and contents, so the import must bring back the files byte for byte.
        QCOMPARE(filesIn(VelkorHelper::getKitPath()), exported);
        // The files are in place when the import returns, but the rows may take a turn of the
        // event loop.
        QTRY_COMPARE(model.rowCount(), 2);
        for (quint64 id : { 0x91, 0x92 }) {
            Kit* imported = model.getKitByID(id);
            QVERIFY(imported);
            QCOMPARE(imported->getKitDeviceSerials(), QList<quint64>({ id + 0x100 }));
            // Shows that the processing mark set before the export survived in the record.
            QCOMPARE(imported->getProcessedVersion(1536), 1.01);
        }
    }

    void qmlReadsKitStateStatus()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Reads the values through a QML import, as the interface does. The script names the
        // module, version and enum, so changing any of them in the registration makes creation
        // fail here.
        component.setData("import QtQml 2.0\n"
                          "import KitStateStatusEnum 1.0\n"
                          "QtObject { property int fully: KitStateStatus.KIT_FULLY; property int partly: KitStateStatus.KIT_PARTLY }\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("fully").toInt(), 2);
        QCOMPARE(object->property("partly").toInt(), 1);
    }

    // A crafted archive is refused as a whole with a message; the kits folder stays as it was.
    void craftedArchiveIsRefused()
    {
        kit(0xa1, {});
        const QMap<QString, QByteArray> before = filesIn(VelkorHelper::getKitPath());
        const QString folder = VelkorTest::TestEnvironment::instance()->makeTempDir("crafted");
        const QString archive = folder + "/crafted.zip";
        {
            // The inner block ends the writer's life before the model opens the archive.
            QuaZip zip(archive);
            QVERIFY(zip.open(QuaZip::mdCreate));
            // The harmless name comes first. An import that wrote entries one after another would
            // already have stored "b1.ztk" when it met the second name.
            for (const QString& name : { QString("b1.ztk"), QString("../escaped.ztk") }) {
                QuaZipFile entry(&zip);
                QVERIFY(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
                entry.write("not a kit");
                entry.close();
            }
            zip.close();
        }
        KitModel model(devices.get(), nullptr, false, nullptr);
        const QString why = model.importKitsFrom(QUrl::fromLocalFile(archive).toString());
        // The message has to name the entry that caused the refusal.
        QVERIFY2(why.contains("../escaped.ztk"), qPrintable(why));
        QCOMPARE(filesIn(VelkorHelper::getKitPath()), before);
        // The second name leads one folder up, so the file is looked for there too.
        QVERIFY(!QFile::exists(QDir(VelkorHelper::getKitPath()).absoluteFilePath("../escaped.ztk")));
        // Unlike filesIn() this listing includes hidden files and subfolders, so it also finds
        // anything left over from a half-done import.
        QCOMPARE(QDir(VelkorHelper::getKitPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 before.keys());
        // The list shows the folder's kits again.
        QTRY_COMPARE(model.rowCount(), 1);
    }
};

// As the test class is defined in this source file, its moc output has to be included after it.
VELKOR_TEST_GUILESS_MAIN(TestKitModel)
#include "tst_kitmodel.moc"
