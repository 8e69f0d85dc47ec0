// The device manager beyond the link layer: records first known by their Bluetooth address, the
// online state, the edition's choice of units, its views, the update slots and the reload of the
// stored unit records, which ends by starting the link scan (a simulated unit on a
// pseudo-terminal is found by it).

#include "EngineRig.h"

#include "tracks/TrackFixtures.h"

#include "Datalayer/FilteredDevicesModel.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDir>

namespace {

// Reads the directory anew at each call, so the result shows what is on disk at that moment. The
// tests count one such file per stored record with a serial.
QStringList unitFiles()
{
    return QDir(VelkorHelper::getDevicePath()).entryList({ QStringLiteral("*.zdd") }, QDir::Files);
}

// Online records with these firmware texts, serials 1, 2, 3 ...
void addOnlineUnits(DeviceManager& devices, const QStringList& firmwares)
{
    quint64 serial = 0;
    for (const QString& firmware : firmwares) {
        // The record has to exist before the next line uses the pointer that getDeviceBySerial
        // returns.
        devices.addDeviceBySerial(++serial, QString());
        devices.getDeviceBySerial(serial)->setFirmware(firmware);
        devices.setDeviceOnline(serial, true);
    }
}

// Keeps the order of the list it is given, since the tests compare the order as well as the
// members.
QList<quint64> serialsOf(const QList<VereravuZuvoro*>& units)
{
    QList<quint64> serials;
    for (VereravuZuvoro* unit : units)
        serials << unit->getSerial();
    return serials;
}

} // namespace

class TestDeviceManager : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void bluetoothRecordReceivesItsSerial();
    void onlineStateIsAnnouncedOnChangeOnly();
    void unitsOfTheEdition_data();
    void unitsOfTheEdition();
    void viewsInTheirOrder_data();
    void viewsInTheirOrder();
    void updateSlotsAndLookups();
    void reloadStorablesReloadsThenScans();
};

// The tests count record files from zero, so each one, and each data row, needs a session without
// the files of the one before.
void TestDeviceManager::init()
{
    TrackFixtures::freshSessionForCurrentTest();
}

void TestDeviceManager::bluetoothRecordReceivesItsSerial()
{
    DevicesModel model;
    DeviceManager devices(nullptr, &model, nullptr, nullptr);
    // deviceAdded is overloaded, and qOverload picks the form that carries a serial.
    QSignalSpy addedBySerial(&devices, qOverload<quint64>(&DeviceManager::deviceAdded));
    QVERIFY(devices.addDeviceByBtAddress(QStringLiteral("a0b0c0d0e0f0")));
    QVERIFY(!devices.addDeviceByBtAddress(QStringLiteral("a0b0c0d0e0f0")));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(unitFiles().size(), 0); // a record with serial 0 is not written

    // The address is already known, so the existing record takes the serial: still one row and no
    // deviceAdded with a serial. With a serial other than 0 the record is now written, and the
    // first file appears.
    devices.addDeviceBySerial(0x4711, QStringLiteral("a0b0c0d0e0f0"));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(addedBySerial.size(), 0);
    QCOMPARE(devices.getDeviceByIndex(0)->getSerial(), quint64(0x4711));
    QCOMPARE(unitFiles().size(), 1);
    // Identified again over USB: the stored address stays.
    devices.addDeviceBySerial(0x4711, QString());
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(devices.getDeviceBySerial(0x4711)->getBtAddressString(), QString("a0b0c0d0e0f0"));
    QCOMPARE(unitFiles().size(), 1);

    // A link names the address of a stored unit in plain hexadecimal: no second record.
    devices.addDeviceBySerial(0x4712, QStringLiteral("00:11:22:33:55:02"));
    // The stored address begins with a zero byte, which plain hexadecimal drops: 00:11:22:33:55:02
    // becomes 1122335502. Both forms have to compare as the same address, or the unit would get a
    // second record.
    QVERIFY(!devices.addDeviceByBtAddress(QStringLiteral("1122335502")));
    QCOMPARE(model.rowCount(), 2);
}

void TestDeviceManager::onlineStateIsAnnouncedOnChangeOnly()
{
    DevicesModel model;
    DeviceManager devices(nullptr, &model, nullptr, nullptr);
    devices.addDeviceBySerial(0x21, QString());
    QSignalSpy connected(&devices, &DeviceManager::deviceConnected);
    QSignalSpy disconnected(&devices, &DeviceManager::deviceDisconnected);
    // Of the five calls the third and the fifth change something. The first sets a unit offline
    // that already is, the second names a serial without a record, and the fourth repeats the
    // third. That leaves one signal of each kind.
    devices.setDeviceOnline(0x21, false);
    devices.setDeviceOnline(0x99, true);
    devices.setDeviceOnline(0x21, true);
    devices.setDeviceOnline(0x21, true);
    devices.setDeviceOnline(0x21, false);
    QCOMPARE(connected.size(), 1);
    QCOMPARE(disconnected.size(), 1);
    QVERIFY(!devices.getDeviceOnline(0x21));
    QVERIFY(!devices.getDeviceOnline(0x99));
}

void TestDeviceManager::unitsOfTheEdition_data()
{
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<QList<quint64>>("expected");
    // Units 1 to 4: the unit edition's type, the activity edition's, no firmware answer yet
    // ("0"), a text that ends right before the type letter.
    QTest::newRow("edition's type only") << false << QList<quint64> { 1 };
    // Records added later come first, hence 4, 3, 2, 1 for units that were added as 1 to 4.
    QTest::newRow("ShowAllDeviceTypes") << true << QList<quint64> { 4, 3, 2, 1 };
}

void TestDeviceManager::unitsOfTheEdition()
{
    QFETCH(bool, showAll);
    QFETCH(QList<quint64>, expected);
    Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::MIRVO));
    Helper::getInstance()->setSetting("ShowAllDeviceTypes", showAll);
    DevicesModel model;
    DeviceManager devices(nullptr, &model, nullptr, nullptr);
    // Twelve digits come before the type letter, so the last text ends where the letter would
    // stand, and "0" is far too short to have one.
    addOnlineUnits(devices, { "170608104230B4MT", "170608104230F4MV", "0", "170608104230" });
    // Unit 5 has the wanted type but is not online. Its absence from both lists shows that the
    // type alone is not enough.
    devices.addDeviceBySerial(5, QString()); // offline
    devices.getDeviceBySerial(5)->setFirmware(QStringLiteral("170608104230B4MT"));
    QCOMPARE(serialsOf(devices.getConnectedRivedoresForApp()), expected);
    // This list does not depend on the edition: both rows expect all four online units, also where
    // the line above expects unit 1 alone.
    QCOMPARE(devices.getConnectedDeviceSerials(), (QList<quint64> { 4, 3, 2, 1 }));
}

void TestDeviceManager::viewsInTheirOrder_data()
{
    QTest::addColumn<int>("edition");
    // The filter expected at the second place, the one place where the two editions differ.
    QTest::addColumn<int>("unassigned");
    QTest::newRow("unit edition") << int(VelkorHelper::MIRVO) << int(FilteredDevicesModel::SHOW_UNASSIGNED);
    QTest::newRow("running edition") << int(VelkorHelper::DALT) << int(FilteredDevicesModel::SHOW_UNASSIGNED_IN_KIT);
}

void TestDeviceManager::viewsInTheirOrder()
{
    QFETCH(int, edition);
    QFETCH(int, unassigned);
    // The views are looked up right after the manager is built, so the edition has to be set
    // before that.
    Helper::getInstance()->setSetting("selectedApp", edition);
    DevicesModel model;
    DeviceManager devices(nullptr, &model, nullptr, nullptr);
    // The views are children of the manager and come in the order of their creation, which the
    // comparisons by position below rely on.
    const QList<FilteredDevicesModel*> views = devices.findChildren<FilteredDevicesModel*>();
    QCOMPARE(views.size(), 5);
    QList<int> kinds;
    for (FilteredDevicesModel* view : views) {
        kinds << int(view->getFilter());
        QCOMPARE(view->sourceModel(), &model);
    }
    QCOMPARE(kinds, (QList<int> { FilteredDevicesModel::SHOW_ONLINE, unassigned, FilteredDevicesModel::SHOW_OFFLINE,
                                  FilteredDevicesModel::SHOW_DORI_UNASSIGNED_ANCHORS,
                                  FilteredDevicesModel::SHOW_DORI_TAGS }));
    QStringList names;
    QList<QObject*> objects;
    for (const auto& property : devices.contextProperties()) {
        names << property.first;
        objects << property.second;
    }
    QCOMPARE(names, (QStringList { "devManager", "devOnlineModel", "devUnassignedModel", "devOfflineModel",
                                   "devDoriUnassignedAnchorsModel", "devDoriTagsModel" }));
    // The manager itself leads the list of properties, so view i stands at place i + 1.
    QCOMPARE(objects.first(), &devices);
    for (int i = 0; i < views.size(); ++i)
        QCOMPARE(objects.at(i + 1), views.at(i));
}

void TestDeviceManager::updateSlotsAndLookups()
{
    DevicesModel model;
    DeviceManager devices(nullptr, &model, nullptr, nullptr);
    devices.addDeviceBySerial(0x31, QString());
    // The leading zero byte is absent from the text form, so 0x00a1b2c3d4e5 reads back as
    // "a1b2c3d4e5".
    devices.updateDeviceBtAddress(0x31, 0x00a1b2c3d4e5ull);
    devices.updateDeviceFirmware(0x31, QStringLiteral("180227103501B4MT"));
    devices.updateDoriEUI(0x31, 0x77);
    devices.updateIsCharging(0x31, true);
    devices.updateChargingCurrent(0x31, 42);
    VereravuZuvoro* unit = devices.getDeviceBySerial(0x31);
    QCOMPARE(unit->getBtAddressString(), QString("a1b2c3d4e5"));
    QCOMPARE(unit->getFirmware(), QString("180227103501B4MT"));
    QCOMPARE(unit->getDoriEUI(), quint64(0x77));
    QVERIFY(unit->getIsCharging());
    QCOMPARE(unit->getChargingCurrent(), quint8(42));
    // No record: nothing happens.
    devices.updateDeviceBatVoltage(0x32, 3000);
    devices.updateDeviceMemoryLevel(0x32, 5);
    devices.updateDeviceState(0x32, VereravuZuvoro::DeviceState(1));
    QCOMPARE(devices.getDeviceSerial(0), quint64(0x31));
    // An index past the end or below zero gives serial 0, and the lookup by index gives a null
    // pointer, so callers have to check before they use it.
    QCOMPARE(devices.getDeviceSerial(1), quint64(0));
    QCOMPARE(devices.getDeviceSerial(-1), quint64(0));
    QVERIFY(!devices.getDeviceByIndex(1));
    // Removing a unit takes away its stored file as well as its row, so a later reload cannot
    // bring it back.
    devices.removeDevice(0x31);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(unitFiles().size(), 0);
}

void TestDeviceManager::reloadStorablesReloadsThenScans()
{
    {
        // Three stored unit records.
        DevicesModel model;
        DeviceManager devices(nullptr, &model, nullptr, nullptr);
        for (quint64 serial : { 0x51, 0x52, 0x53 })
            devices.addDeviceBySerial(serial, QString());
    }
    // The manager and the model above are gone, but their files stay. These files are what the
    // reload has to work from.
    QCOMPARE(unitFiles().size(), 3);

    EngineRig rig;
    PtyUnit* unit = rig.addUnit(0x52);
    QTRY_VERIFY_WITH_TIMEOUT(rig.devices.getDeviceOnline(0x52), 30000);
    // Three records are stored, yet the model holds just the unit that was found by its link:
    // building a manager does not load the stored ones.
    QCOMPARE(rig.model.rowCount(), 1);
    // With the scan stopped, the second identification below has to come from the scan that the
    // reload starts.
    rig.manager.stopScan();
    QSignalSpy disconnected(&rig.devices, &DeviceManager::deviceDisconnected);
    QSignalSpy inserted(&rig.model, &QAbstractItemModel::rowsInserted);
    const int identifications = unit->getSerialRequests();

    rig.devices.reloadStorables();
    // The unit is dropped and the model emptied by the time the call returns. The stored records
    // come in afterwards, which is why the next check waits.
    QCOMPARE(disconnected.size(), 1);
    QCOMPARE(rig.model.rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.rowCount(), 3, 30000);
    // The second argument of rowsInserted is the first new row. It is 0 each time, so reloaded
    // records are put in at the top.
    for (const QList<QVariant>& args : qAsConst(inserted))
        QCOMPARE(args.at(1).toInt(), 0);
    // The link scan starts when the records are in: the unit is found and identified again.
    QTRY_VERIFY_WITH_TIMEOUT(rig.devices.getDeviceOnline(0x52), 30000);
    QVERIFY(unit->getSerialRequests() > identifications);
    // The unit found again is matched with its reloaded record 0x52, so no fourth row or file
    // appears.
    QCOMPARE(rig.model.rowCount(), 3);
    QCOMPARE(unitFiles().size(), 3);
}

VELKOR_TEST_GUILESS_MAIN(TestDeviceManager)
#include "tst_devicemanager.moc"
