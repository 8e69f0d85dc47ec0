// The views of the kit list and of the belt list: the online, available, offline and named kinds
// over a running-edition kit list whose units change in a real unit list, a measurement's kits
// hidden from the available view, Count and its one announcement per updateFilter(), the free
// belts beside a kit list that holds belts, and the four views the device manager publishes.

#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/DaltKitModel.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/FilteredHrBeltModel.h"
#include "Datalayer/FilteredKitsModel.h"
#include "Datalayer/HrBeltDevice.h"
#include "Datalayer/HrBeltModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

using Filter = FilteredKitsModel::KitsFilter;

// A kit list whose kits hold the listed belt addresses, as the activity edition's kits do.
class BeltHoldingKits : public KitModel
{
public:
    using KitModel::KitModel;
    // Filled by the test itself. A plain set sends no signal, so a view learns of a change here
    // only when its updateFilter() runs.
    QSet<QString> heldBelts;
    // Compares exact text, so the set must hold addresses in the form the belt list shows them:
    // upper-case hexadecimal without separators, such as "AABBCCDDEEFF".
    bool isHrAssigned(QString hrAddress) override { return heldBelts.contains(hrAddress); }
};

// The names of the kits a view shows, in its order.
QStringList shownKits(const FilteredKitsModel& view, KitModel& kits)
{
    QStringList names;
    for (int row = 0; row < view.rowCount(); ++row) {
        // A view row is not a list row once something is hidden, while getKitByIndex() counts in
        // the list's own rows. Without the mapping a filtered view would yield the names of the
        // wrong kits.
        const QModelIndex source = view.mapToSource(view.index(row, 0));
        names << kits.getKitByIndex(source.row())->getKitAttribute(DaltKit::ATTR_KIT_NAME).toString();
    }
    return names;
}

// Reads the address through the view's own data(), so unlike shownKits() it needs no mapping to
// list rows.
QStringList shownBelts(const FilteredHrBeltModel& view)
{
    QStringList addresses;
    for (int row = 0; row < view.rowCount(); ++row)
        addresses << view.data(view.index(row, 0), HrBeltModel::BtAddressRole).toString();
    return addresses;
}

} // namespace

// Each test row gets a new device list, measurement controller and kit list from init(), and
// builds its views over them as locals. The views therefore go before cleanup() takes the lists
// apart. Tests change units, measurements or belts and then compare what a view shows and how
// often it announced its count.
class TestKitFilters : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<DevicesModel> devices;
    // Owns the units. The device list is given raw pointers only, so a unit has to outlive the
    // list.
    std::vector<std::unique_ptr<VereravuZuvoro>> units;
    std::unique_ptr<MeasurementController> measurements;
    std::unique_ptr<DaltKitModel> kits;
    // The id texts createKitQML() returned, used wherever a test names a kit to a measurement or a
    // view.
    QString ann, bea, cid;

    // Sets the online state before the unit joins the list, so the list receives it in its
    // starting state. The test keeps ownership, and the returned pointer is good until cleanup().
    VereravuZuvoro* unit(quint64 serial, bool online)
    {
        units.push_back(std::make_unique<VereravuZuvoro>(serial, "AB"));
        units.back()->setOnline(online);
        devices->prependItem(units.back().get());
        return units.back().get();
    }
    VereravuZuvoro* unitBySerial(quint64 serial)
    {
        // Finds one of the units init() made. An unknown serial gives null, and the callers use
        // the result unchecked, so they must pass a serial from init().
        for (const auto& u : units) {
            if (u->getSerial() == serial)
                return u.get();
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        // The class is registered under the same edition number that init() stores as
        // "selectedApp".
        KitClasses::registerKitClass<DaltKit>(VelkorHelper::DALT);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    // Three athletes: "Ann" with both units online, "Bea" with one of two, "Cid" with none.
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        // Set anew for each row, because playerKitsNameNoUnitsAndAreNeverOnline() switches the
        // edition. It comes before the kit list is built.
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::DALT));
        devices = std::make_unique<DevicesModel>();
        measurements = std::make_unique<MeasurementController>();
        kits = std::make_unique<DaltKitModel>(devices.get(), measurements.get(), false);
        unit(0x11, true);
        unit(0x12, true);
        unit(0x21, true);
        unit(0x22, false);
        unit(0x31, false);
        unit(0x32, false);
        // The texts are hexadecimal serials: "11" and "12" name the units 0x11 and 0x12 made
        // above.
        ann = kits->createKitQML("Ann", "11", "12");
        bea = kits->createKitQML("Bea", "21", "22");
        cid = kits->createKitQML("Cid", "31", "32");
    }
    void cleanup()
    {
        // Taken down in the reverse order of use: the kit list was given pointers to the other
        // two, and the device list points to the units, which therefore go last.
        kits.reset();
        measurements.reset();
        devices.reset();
        units.clear();
        // Objects handed to deleteLater() wait for an event loop. Sending their events here frees
        // them now, not during a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The track thread's deferred deletions log: they run while this row is still current.
        trackThread.settle();
    }

    void kinds_data()
    {
        // The number is cast to the filter kind: 0 online, 1 available, 2 offline, 3 named, and 7
        // is none of these. Bea, with 0x21 online and 0x22 offline, is in neither the online nor
        // the offline row.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("online: every unit online") << 0 << QStringList { "Ann" };
        QTest::newRow("available: none hidden yet") << 1 << QStringList { "Ann", "Bea", "Cid" };
        QTest::newRow("offline: no unit online") << 2 << QStringList { "Cid" };
        QTest::newRow("named: none named yet") << 3 << QStringList();
        QTest::newRow("unknown kind shows nothing") << 7 << QStringList();
    }
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, shown);
        FilteredKitsModel view(kits.get(), Filter(kind), measurements.get(), devices.get(), nullptr);
        // Checks the view's model signals and indexes for as long as it lives. Being declared
        // after the view, it is destroyed first.
        QAbstractItemModelTester tester(&view, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(shownKits(view, *kits), shown);
        QCOMPARE(view.getModelCount(), shown.size());
    }

    void onlineViewFollowsTheUnits()
    {
        FilteredKitsModel view(kits.get(), FilteredKitsModel::SHOW_ONLINE, measurements.get(), devices.get(), nullptr);
        QAbstractItemModelTester tester(&view, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Bea's second unit comes online, which completes her kit. No updateFilter() is called:
        // the view has to react to the unit's change by itself.
        unitBySerial(0x22)->setOnline(true);
        QCOMPARE(shownKits(view, *kits), QStringList({ "Ann", "Bea" }));
        unitBySerial(0x11)->setOnline(false);
        QCOMPARE(shownKits(view, *kits), QStringList({ "Bea" }));
        // A listed kit stays hidden although it is online.
        measurements->addMeasurementOnHost(0x77);
        Measurement* run = measurements->getMeasurementOnHostById(0x77);
        QCOMPARE(kits->addKitToMeasurement(run, bea), bea);
        // The measurement is named by its hexadecimal id text, "77" for 0x77. Bea was the one kit
        // still online, so hiding her leaves no row.
        view.setMeasurementID(QStringLiteral("77"));
        QCOMPARE(view.getModelCount(), 0);
    }

    void playerKitsNameNoUnitsAndAreNeverOnline()
    {
        // The edition is switched before the player list is built; the next init() switches it
        // back.
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::TELBANE));
        DoriKitModel players(devices.get(), measurements.get(), false);
        players.createKit();
        FilteredKitsModel online(&players, FilteredKitsModel::SHOW_ONLINE, measurements.get(), devices.get(), nullptr);
        FilteredKitsModel available(&players, FilteredKitsModel::SHOW_AVAILABLE, measurements.get(), devices.get(),
                                    nullptr);
        // A kit without units does not pass as "every unit online", yet it is still offered as
        // available.
        QCOMPARE(online.getModelCount(), 0);
        QCOMPARE(available.getModelCount(), 1);
    }

    void availableViewHidesTheMeasurementsKits()
    {
        FilteredKitsModel view(kits.get(), FilteredKitsModel::SHOW_AVAILABLE, measurements.get(), devices.get(),
                               nullptr);
        QAbstractItemModelTester tester(&view, QAbstractItemModelTester::FailureReportingMode::QtTest);
        measurements->addMeasurementOnHost(0xABC);
        Measurement* run = measurements->getMeasurementOnHostById(0xABC);
        QVERIFY(run);
        QCOMPARE(kits->addKitToMeasurement(run, ann), ann);
        QCOMPARE(kits->addKitToMeasurement(run, cid), cid);
        // Created after the kits joined the measurement, so it counts just the announcements that
        // follow from the view's own calls.
        QSignalSpy counted(&view, &FilteredKitsModel::modelCountChanged);

        view.setMeasurementID(QStringLiteral("abc"));
        QCOMPARE(shownKits(view, *kits), QStringList({ "Bea" }));
        QCOMPARE(view.property("Count").toInt(), 1);
        // Two rows left the view, Ann and Cid, but the count was announced once for the whole
        // change.
        QCOMPARE(counted.size(), 1);
        // An empty text names no measurement: every kit is offered again.
        view.setMeasurementID(QString());
        QCOMPARE(shownKits(view, *kits), QStringList({ "Ann", "Bea", "Cid" }));
        QCOMPARE(counted.size(), 2);
        view.setMeasurementID(QStringLiteral("abc"));
        // No measurement has the id 0x123. The kits hidden for "abc" must come back, giving three
        // rows, and not stay hidden from the earlier call.
        view.setMeasurementID(QStringLiteral("123"));
        QCOMPARE(view.getModelCount(), 3);
        // Each updateFilter() announces Count once, also when nothing changed.
        counted.clear();
        view.updateFilter();
        view.updateFilter();
        QCOMPARE(counted.size(), 2);
    }

    void namedViewShowsTheNamedKits_data()
    {
        // The "@" names stand for kit ids: QtTest runs this function before init(), so the kits do
        // not exist yet. The test puts in the real ids.
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("one id") << QStringList { "@bea" } << QStringList { "Bea" };
        // The view keeps the kit list's order, not the order of the ids: Cid is asked for first
        // but Ann is shown first, and the repeated id adds no second row.
        QTest::newRow("two ids, one twice") << QStringList { "@cid", "@ann", "@cid" } << QStringList { "Ann", "Cid" };
        QTest::newRow("empty list") << QStringList() << QStringList();
        QTest::newRow("not hexadecimal") << QStringList { "kit" } << QStringList();
    }
    void namedViewShowsTheNamedKits()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, shown);
        // Replaced in place through the reference. Texts without a match, such as "kit", go to the
        // view unchanged.
        for (QString& id : ids) {
            if (id == "@ann")
                id = ann;
            else if (id == "@bea")
                id = bea;
            else if (id == "@cid")
                id = cid;
        }
        FilteredKitsModel view(kits.get(), FilteredKitsModel::SHOW_WITH_IDS, measurements.get(), devices.get(),
                               nullptr);
        // Starts from all three kits, so the next call has to take rows away. Otherwise the two
        // rows that expect nothing would pass even if showWithIDs() did nothing.
        view.showWithIDs({ ann, bea, cid });
        QSignalSpy counted(&view, &FilteredKitsModel::modelCountChanged);
        view.showWithIDs(ids);
        QCOMPARE(shownKits(view, *kits), shown);
        QCOMPARE(view.getModelCount(), shown.size());
        QCOMPARE(counted.size(), 1);
    }

    void freeBelts()
    {
        HrBeltModel belts;
        const QDateTime seen = QDateTime::currentDateTimeUtc();
        belts.addHrBelt(new HrBeltDevice(seen, 0xAABBCCDDEEFF, -60, "t3", "Belt one"));
        belts.addHrBelt(new HrBeltDevice(seen, 0x112233445566, -70, "t2", "Belt two"));
        BeltHoldingKits holding(devices.get(), measurements.get(), false);
        FilteredHrBeltModel unassigned(&belts, FilteredHrBeltModel::SHOW_UNASSIGNED, &holding, nullptr);
        QAbstractItemModelTester tester(&unassigned, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Only the size and one address are checked, so the order of the belts stays open.
        const QStringList both = shownBelts(unassigned);
        QCOMPARE(both.size(), 2);
        QVERIFY(both.contains("AABBCCDDEEFF"));

        // A kit takes a belt: hidden once the filter runs again, and Count follows.
        QSignalSpy counted(&unassigned, &FilteredHrBeltModel::modelCountChanged);
        holding.heldBelts.insert("AABBCCDDEEFF");
        // Still two: the set changed without a signal and the filter has not run again.
        QCOMPARE(unassigned.getModelCount(), 2);
        unassigned.updateFilter();
        QCOMPARE(shownBelts(unassigned), QStringList({ "112233445566" }));
        QCOMPARE(unassigned.property("Count").toInt(), 1);
        QCOMPARE(counted.size(), 1);

        // Every belt: with the "all" kind, with a kit list that holds no belts, or without one.
        FilteredHrBeltModel all(&belts, FilteredHrBeltModel::SHOW_ALL, &holding, nullptr);
        FilteredHrBeltModel running(&belts, FilteredHrBeltModel::SHOW_UNASSIGNED, kits.get(), nullptr);
        FilteredHrBeltModel none(&belts, FilteredHrBeltModel::SHOW_UNASSIGNED, nullptr, nullptr);
        for (FilteredHrBeltModel* view : { &all, &running, &none })
            QCOMPARE(view->getModelCount(), 2);

        // A new belt in the list announces Count through the list.
        counted.clear();
        belts.addHrBelt(new HrBeltDevice(seen, 0x0102030405, -50, "t3", "Belt three"));
        // The number of announcements for one insertion is left open; at least one is required.
        QVERIFY(counted.size() >= 1);
        // Belt two and the new belt. Belt one stays hidden, since the held set was not changed.
        QCOMPARE(unassigned.getModelCount(), 2);
    }

    void deviceManagerPublishesTheFourViews()
    {
        // Declared before the manager, so it outlives the manager's view of it.
        HrBeltModel belts;
        DeviceManager manager(measurements.get(), devices.get(), kits.get(), &belts);
        const QList<QPair<QString, QObject*>> views = manager.kitViewContextProperties();
        QStringList names;
        for (const auto& view : views) {
            names << view.first;
            QVERIFY(view.second);
            // As children of the manager the views are deleted together with it by Qt.
            QCOMPARE(view.second->parent(), &manager);
        }
        // Checks the names and their order together, so renaming or reordering a view fails here.
        QCOMPARE(names, QStringList({ "kitsOnlineModel", "kitsAvailableModel", "kitsFilteredModel",
                                      "hrUnassignedModel" }));
        QCOMPARE(manager.getKitsOnlineModel()->getFilter(), FilteredKitsModel::SHOW_ONLINE);
        QCOMPARE(manager.getKitsAvailableModel()->getFilter(), FilteredKitsModel::SHOW_AVAILABLE);
        QCOMPARE(manager.getKitsFilteredModel()->getFilter(), FilteredKitsModel::SHOW_WITH_IDS);
        QCOMPARE(manager.getHrUnassignedModel()->getFilter(), FilteredHrBeltModel::SHOW_UNASSIGNED);
        // The views must sit on the very lists passed to the constructor, not on lists the manager
        // made itself.
        QCOMPARE(manager.getKitsOnlineModel()->sourceModel(), kits.get());
        QCOMPARE(manager.getHrUnassignedModel()->sourceModel(), &belts);
    }
};

// The include below brings in the moc output, needed because the Q_OBJECT class is defined in this
// source file.
VELKOR_TEST_GUILESS_MAIN(TestKitFilters)
#include "tst_kitfilters.moc"
