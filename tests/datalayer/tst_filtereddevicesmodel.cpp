// The views of the unit list: the six filter kinds and the type letter as tables, the hide lists
// of a running kit, a place and a measurement (against a small kit list of the test), Count
// following the rows shown, and the item-model contract while units change.

#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/KitUnitLookup.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QAbstractItemModelTester>
#include <QMap>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

using Filter = FilteredDevicesModel::DeviceFilter;

// The edition's kit list as the views see it: units held by kits, running kits by id and
// places by id with their anchors.
class TestKits : public KitUnitLookup
{
public:
    // Serials as lower-case hex text, since contains() compares them exactly: "c3" matches, "C3"
    // would not.
    QSet<QString> held;
    // Kit id to the pair of left and right serial; 0 stands for a side without a unit.
    QMap<quint64, QPair<quint64, quint64>> runningKits;
    QMap<quint64, QList<VereravuZuvoro*>> places;

    bool contains(QString serial) override { return held.contains(serial); }
    bool getDaltKitSerials(quint64 kitId, quint64* left, quint64* right) override
    {
        // For an unknown id the outputs stay untouched, so a caller has to look at the return
        // value before using them.
        if (!runningKits.contains(kitId))
            return false;
        *left = runningKits.value(kitId).first;
        *right = runningKits.value(kitId).second;
        return true;
    }
    bool getDoriPlaceAnchors(quint64 placeId, QList<VereravuZuvoro*>* anchors) override
    {
        // The same contract as for kits: false leaves the list as it was. The anchors are borrowed
        // pointers, owned by the test that entered them.
        if (!places.contains(placeId))
            return false;
        *anchors = places.value(placeId);
        return true;
    }
};

// Collects the serial texts in row order, so comparing with the result checks both which units are
// visible and how they are sorted.
QStringList shown(const QAbstractItemModel& view)
{
    QStringList serials;
    for (int row = 0; row < view.rowCount(); ++row)
        serials << view.data(view.index(row, 0), DevicesModel::DeviceSerialRole).toString();
    return serials;
}

// The type letter is the thirteenth character, after twelve digits: B here and F in the next text.
const QString kB = "170704000001B4MT"; // hospital and raw-data units
const QString kF = "170704000001F4MV"; // activity units

} // namespace

class TestFilteredDevicesModel : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<VereravuZuvoro>> units;
    // Receives pointers to rows and to the units, so cleanup() destroys it before either is
    // cleared.
    std::unique_ptr<DevicesModel> list;
    QList<Storable*> rows;
    TestKits kits;

    // Configures the unit completely before the list sees it, so a view filters it with its final
    // firmware, online flag and role. The default role 0 makes it a tag. The object stays owned by
    // units.
    VereravuZuvoro* add(quint64 serial, const QString& firmware, bool online, quint8 role = 0)
    {
        units.push_back(std::make_unique<VereravuZuvoro>(serial, "AB"));
        VereravuZuvoro* u = units.back().get();
        u->setFirmware(firmware);
        u->setOnline(online);
        u->setDeviceRole(role);
        // Appended, so rows keep the order of creation.
        rows.append(u);
        // The whole grown list is handed over again, because prependItem() would reverse the order
        // the tests expect.
        list->setDataList(&rows);
        return u;
    }

    // The fixture list: type B units a1 to g7 (online or not, tags, anchors, a time master), a
    // unit of another type online (e5) and offline (28), and one with a short firmware text (f6).
    void fixtureUnits()
    {
        // The order of creation matters: this unit is units[0], which a later test switches
        // offline.
        add(0xa1, kB, true);
        add(0xb2, kB, false);
        add(0xc3, kB, true, VereravuZuvoro::ROLE_ANCHOR);
        add(0xd4, kB, true, VereravuZuvoro::ROLE_TIMEMASTER);
        add(0xe5, kF, true);
        // Four characters are too short to hold a type letter, so this unit appears only when all
        // types are shown.
        add(0xf6, "1707", true);
        add(0x17, kB, false, VereravuZuvoro::ROLE_ANCHOR);
        add(0x28, kF, false);
        // One anchor is held by a kit. This separates the two unassigned kinds: the first drops
        // c3, the one for use inside a kit still lists it.
        kits.held = { "c3" };
    }

    // Takes the kind as an int so that the table can also pass a value that names no filter. The
    // kit list is always connected, the controller only on request.
    std::unique_ptr<FilteredDevicesModel> view(int kind, MeasurementController* controller = nullptr)
    {
        return std::make_unique<FilteredDevicesModel>(list.get(), Filter(kind), controller, &kits, nullptr);
    }

private slots:
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::BRIXO)); // unit type B
        // Stored as the text "false", not as a boolean; the tests switch it with "true" in the
        // same form.
        Helper::getInstance()->setSetting("ShowAllDeviceTypes", "false");
        list = std::make_unique<DevicesModel>();
        rows.clear();
        // The object is emptied in place, so the address given to the views stays the same.
        kits = TestKits();
    }
    void cleanup()
    {
        list.reset();
        rows.clear();
        units.clear();
    }

    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("allTypes");
        QTest::addColumn<QStringList>("serials");
        // e5 and f6 are online too but are not of type B, so they join in the next row, where all
        // types are allowed.
        QTest::newRow("online") << 0 << false << QStringList { "a1", "c3", "d4" };
        QTest::newRow("online, all types") << 0 << true << QStringList { "a1", "c3", "d4", "e5", "f6" };
        QTest::newRow("offline") << 1 << false << QStringList { "b2", "17" };
        QTest::newRow("offline, all types") << 1 << true << QStringList { "b2", "17", "28" };
        // c3 is online and of the right type but held by a kit, so it drops out.
        QTest::newRow("unassigned: online, in no kit") << 2 << false << QStringList { "a1", "d4" };
        // 17 is an anchor as well, yet it is offline.
        QTest::newRow("anchors: online anchors and time masters") << 3 << false << QStringList { "c3", "d4" };
        // Tags have to be online and neither anchor nor time master, which leaves a1; b2 is a tag
        // but offline.
        QTest::newRow("tags") << 4 << false << QStringList { "a1" };
        QTest::newRow("tags, all types") << 4 << true << QStringList { "a1", "e5", "f6" };
        // This kind looks at the type and the hide list, not at the online flag or at other kits,
        // so the held c3 and the offline b2 and 17 are listed.
        QTest::newRow("unassigned in kit: online or not") << 5 << false << QStringList { "a1", "b2", "c3", "d4", "17" };
        // A kind without a rule of its own still respects the type letter: e5, f6 and 28 stay
        // hidden.
        QTest::newRow("unknown kind shows every unit of the type") << 9 << false
                                                                   << QStringList { "a1", "b2", "c3", "d4", "17" };
    }

    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(bool, allTypes);
        fixtureUnits();
        // Set before the view is built, so its first filtering already uses the value.
        Helper::getInstance()->setSetting("ShowAllDeviceTypes", allTypes ? "true" : "false");
        auto v = view(kind);
        QAbstractItemModelTester tester(v.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTEST(shown(*v), "serials");
        // Count is a property of its own, so it is compared with the rows actually visible.
        QCOMPARE(v->property("Count").toInt(), shown(*v).size());
        QCOMPARE(v->getFilter(), Filter(kind));
    }

    void typeLetter_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("shown");
        // The edition number decides which letter is accepted: 0 takes B, 1 takes F, 2 takes H, 3
        // takes L, 4 takes N and 5 takes B.
        QTest::newRow("raw data, B") << 0 << "170704000001B4MT" << true;
        QTest::newRow("activity, F") << 1 << "170704000001F4MV" << true;
        QTest::newRow("activity, B") << 1 << "170704000001B4MT" << false;
        QTest::newRow("football, H") << 2 << "170704000001H4MW" << true;
        QTest::newRow("running, L") << 3 << "170704000001L4MY" << true;
        // The comparison is case-sensitive.
        QTest::newRow("running, letter in lower case") << 3 << "170704000001l4MY" << false;
        QTest::newRow("test screens, no model code") << 4 << "170704000001B4MT" << false;
        QTest::newRow("test screens, N") << 4 << "170704000001N" << true;
        QTest::newRow("hospital, B") << 5 << "170704000001B" << true;
        QTest::newRow("cardio, no model code") << 6 << "170704000001B4MT" << false;
        // With twelve characters there is no thirteenth to read; the filter must reject the unit
        // and not read past the end.
        QTest::newRow("twelve characters: no letter") << 5 << "170704000001" << false;
        QTest::newRow("firmware not yet known") << 5 << "0" << false;
    }

    void typeLetter()
    {
        QFETCH(int, edition);
        QFETCH(QString, firmware);
        // The name hides the helper function shown() inside this test, which is why the row count
        // is compared here.
        QFETCH(bool, shown);
        Helper::getInstance()->setSetting("selectedApp", edition);
        add(0x1, firmware, true);
        auto v = view(FilteredDevicesModel::SHOW_ONLINE);
        QCOMPARE(v->rowCount(), shown ? 1 : 0);
        // Whatever the type, the setting shows every unit.
        Helper::getInstance()->setSetting("ShowAllDeviceTypes", "true");
        // Has to be announced before the call that logs it. QtTest also fails the test if the
        // message never arrives, so this checks that the refresh took place.
        QTest::ignoreMessage(QtDebugMsg, "updating device filter");
        v->updateFilter();
        QCOMPARE(v->rowCount(), 1);
    }

    void runningKitHidesItsUnits()
    {
        fixtureUnits();
        // Kit 5 has a left unit and no right one, kit 6 has two offline-listed units, b2 and 17.
        kits.runningKits.insert(0x5, { 0xa1, 0 });
        kits.runningKits.insert(0x6, { 0xb2, 0x17 });
        auto v = view(FilteredDevicesModel::SHOW_UNASSIGNED_IN_KIT);
        QSignalSpy count(v.get(), &FilteredDevicesModel::modelCountChanged);

        // Only the left unit is set: one serial to hide.
        v->setDaltKitID("5");
        QCOMPARE(v->getDevsToFilter(), QList<quint64> { 0xa1 });
        QCOMPARE(shown(*v), (QStringList { "b2", "c3", "d4", "17" }));
        QVERIFY(count.count() > 0);
        v->setDaltKitID("6");
        // The new kit replaces the earlier hide list instead of adding to it: a1 is visible again
        // while b2 and 17 disappear.
        QCOMPARE(shown(*v), (QStringList { "a1", "c3", "d4" }));
        // An id of no running kit hides nothing any more, at once.
        v->setDaltKitID("7");
        QVERIFY(v->getDevsToFilter().isEmpty());
        QCOMPARE(shown(*v), (QStringList { "a1", "b2", "c3", "d4", "17" }));
    }

    void placeHidesItsAnchors()
    {
        fixtureUnits();
        // A separate object with the serial of the fixture's c3. Hiding it shows that the view
        // matches by serial and not by address.
        VereravuZuvoro anchor(0xc3, "AB");
        anchor.setDevicePosition(VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT);
        kits.places.insert(0x7a, { &anchor });
        auto v = view(FilteredDevicesModel::SHOW_DORI_UNASSIGNED_ANCHORS);

        // The texts must match exactly. The double spaces arise because qDebug() puts a space
        // between items in addition to those in the literals, and the quotes because it prints a
        // QString.
        QTest::ignoreMessage(QtDebugMsg, "Anchor with position  3  found.");
        QTest::ignoreMessage(QtDebugMsg, "placeID:  \"7a\"  has  1  assigned anchors");
        // The id is hex text: "7a" finds the place entered as 0x7a.
        v->setDoriPlaceID("7a");
        QCOMPARE(shown(*v), QStringList { "d4" });

        QTest::ignoreMessage(QtDebugMsg, "cleared devices to filter");
        // An unknown place clears the hide list, so the anchor hidden before comes back.
        v->setDoriPlaceID("99");
        QVERIFY(v->getDevsToFilter().isEmpty());
        QCOMPARE(shown(*v), (QStringList { "c3", "d4" }));
    }

    void measurementHidesItsUnits()
    {
        MeasurementController controller;
        Measurement* m = controller.generateMeasurementOnHost();
        m->setMeasurementType(VelkorHelper::getSelectedApp());
        m->addDeviceToMeasurement(0xb2);
        m->addDeviceToMeasurement(0xa1);
        // The view is given an id and not the object, so the measurement has to be in the
        // controller's list to be found.
        controller.addMeasurementOnHostToList(m);
        fixtureUnits();
        auto v = view(FilteredDevicesModel::SHOW_UNASSIGNED_IN_KIT, &controller);

        v->setMeasurementID(m->getMeasurementIDString());
        QCOMPARE(shown(*v), (QStringList { "c3", "d4", "17" }));
        // "0" stands for no measurement and brings the hidden units back.
        v->setMeasurementID("0");
        QCOMPARE(shown(*v), (QStringList { "a1", "b2", "c3", "d4", "17" }));
        // Fills the hide list again; otherwise the empty list after the next call would prove
        // nothing.
        v->setMeasurementID(m->getMeasurementIDString());
        // Calling by name without an argument works only if the meta-object offers a variant
        // without parameters, as it does for a default argument. A missing one would make
        // invokeMethod() return false.
        QVERIFY(QMetaObject::invokeMethod(v.get(), "setMeasurementID")); // as QML calls it without an id
        QVERIFY(v->getDevsToFilter().isEmpty());
    }

    void countFollowsTheRowsShown()
    {
        fixtureUnits();
        auto online = view(FilteredDevicesModel::SHOW_ONLINE);
        auto offline = view(FilteredDevicesModel::SHOW_OFFLINE);
        QAbstractItemModelTester onlineTester(online.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester offlineTester(offline.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy onlineCount(online.get(), &FilteredDevicesModel::modelCountChanged);
        QSignalSpy offlineCount(offline.get(), &FilteredDevicesModel::modelCountChanged);

        // A unit going offline changes no row count of the list, only the views' rows.
        units[0]->setOnline(false);
        QCOMPARE(online->property("Count").toInt(), 2);
        QCOMPARE(offline->property("Count").toInt(), 3);
        // At least one signal is required and more are accepted, as one change may be announced
        // several times.
        QVERIFY(onlineCount.count() >= 1);
        QVERIFY(offlineCount.count() >= 1);

        // A new unit, a re-ordered list and an emptied list are announced too.
        onlineCount.clear();
        auto* fresh = new VereravuZuvoro(0x99, "AB");
        // Ownership passes to units at once, before the list gets the pointer.
        units.emplace_back(fresh);
        fresh->setFirmware(kB);
        fresh->setOnline(true);
        list->prependItem(fresh);
        // Two online units were left after a1 went offline, and the new one makes three.
        QCOMPARE(online->property("Count").toInt(), 3);
        QVERIFY(onlineCount.count() >= 1);

        onlineCount.clear();
        // Emitted by hand, in the pair and order the item-model contract asks for. No row is added
        // or removed, yet the views must announce their count again.
        emit list->layoutAboutToBeChanged();
        emit list->layoutChanged();
        QVERIFY(onlineCount.count() >= 1);

        onlineCount.clear();
        offlineCount.clear();
        // Emptying the source must reach both views, hence the check on both spies.
        list->clear();
        QCOMPARE(online->property("Count").toInt(), 0);
        QVERIFY(onlineCount.count() >= 1);
        QVERIFY(offlineCount.count() >= 1);
    }

    void withoutKitListNothingIsHeldOrFound()
    {
        // Without a kit list no kit holds a unit and no running kit or place is found.
        fixtureUnits();
        FilteredDevicesModel unassigned(list.get(), FilteredDevicesModel::SHOW_UNASSIGNED, nullptr, nullptr, nullptr);
        // c3 is listed here although the fixture marks it as held, because that information lives
        // in the kit list this view was not given.
        QCOMPARE(shown(unassigned), (QStringList { "a1", "c3", "d4" }));
        unassigned.setDaltKitID("5");
        QTest::ignoreMessage(QtDebugMsg, "cleared devices to filter");
        unassigned.setDoriPlaceID("5");
        // There is no controller either, so this lookup too has to end with an empty hide list and
        // not follow a null pointer.
        unassigned.setMeasurementID("5");
        QVERIFY(unassigned.getDevsToFilter().isEmpty());
    }
};

VELKOR_TEST_GUILESS_MAIN(TestFilteredDevicesModel)
#include "tst_filtereddevicesmodel.moc"
