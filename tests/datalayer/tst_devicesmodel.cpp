// The unit list: every role of a unit row, lookups by serial text and number, the writable label
// and location, prepending with the measurement registry's unit list, row refresh and removal,
// the item-model contract, and the QML types of the unit enumerations.

#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/VereravuZuvoro.h"
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Shared by fullUnit and the expected value of role 283, so both sides use the same moment.
const QDateTime kCalibrated(QDate(2026, 2, 3), QTime(4, 5, 6));

} // namespace

// The units vector owns the units, while the models under test are given plain pointers to them. A
// unit must therefore outlive the models that list it: the models are locals of the test
// functions, and cleanup frees the units only after the function has returned.
class TestDevicesModel : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<VereravuZuvoro>> units;

    // The returned pointer stays valid when the vector grows, because only the unique_ptr moves
    // and not the unit. Units can also be reached as units[n] in the order they were made.
    VereravuZuvoro* unit(quint64 serial, const QString& address = "AB")
    {
        units.push_back(std::make_unique<VereravuZuvoro>(serial, address));
        return units.back().get();
    }

    // A unit with a value in every role.
    VereravuZuvoro* fullUnit()
    {
        VereravuZuvoro* u = unit(0xab34, "001122AABBCC");
        u->setFirmware("170704000001B4MT");
        u->setDeviceLabel("Left wrist");
        u->setDoriNID(77);
        u->setDoriEUI(0x1234);
        u->setDeviceRole(VereravuZuvoro::ROLE_ANCHOR);
        u->setDevicePosition(3);
        u->setDeviceLocation(QVector3D(1, 2, 3));
        u->setOnline(true);
        u->setState(VereravuZuvoro::STATE_IDLE);
        u->setBtConnected(true);
        u->setBatVoltage(3950);
        u->setMemoryLevel(12);
        // The charging flag and the Wi-Fi link below are needed for the current of 40 and the
        // quality of -40 to show; without them the list reads both as 0.
        u->setIsCharging(true);
        u->setChargingCurrent(40);
        // 0x80030 is 0x80000 (524288) plus 0x30. Role 274 gives the whole number, role 284 only
        // the 0x80000 bit.
        u->setFeatures(0x80030);
        u->setWifiConnected(true);
        u->newWifiLinkQuality(-40);
        u->newPingTime(12.5);
        u->setLastCalibration(kCalibrated);
        return u;
    }

    // A list with these units as rows, in this order.
    static std::unique_ptr<DevicesModel> listOf(const QList<VereravuZuvoro*>& rows)
    {
        // prependItem puts a unit at row 0, so the rows are added from last to first. For { 7,
        // ab34 }, ab34 goes in first and 7 is then put above it, which leaves 7 at row 0 and ab34
        // at row 1.
        auto model = std::make_unique<DevicesModel>();
        for (int i = rows.size() - 1; i >= 0; --i)
            model->prependItem(rows.at(i));
        return model;
    }

private slots:
    // Qt Test runs init and cleanup around each data row too, so every role is read from a new
    // unit in a new session.
    void init() { TrackFixtures::freshSessionForCurrentTest(); }
    void cleanup() { units.clear(); }

    // The role numbers are written out instead of taken from the enum, so that renumbering a role
    // fails here. They start at 257, one above Qt::UserRole. The type inside each expected
    // QVariant counts as well, since roles() compares it.
    void roles_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("257") << 257 << QByteArray("BtAddress") << QVariant("001122AABBCC");
        QTest::newRow("258") << 258 << QByteArray("UsbPort") << QVariant("-");
        QTest::newRow("259") << 259 << QByteArray("BtConnected") << QVariant(true);
        QTest::newRow("260") << 260 << QByteArray("UsbConnected") << QVariant(false);
        QTest::newRow("261") << 261 << QByteArray("DevState") << QVariant(2);
        QTest::newRow("262") << 262 << QByteArray("DevStateString") << QVariant("Idle");
        QTest::newRow("263") << 263 << QByteArray("Name") << QVariant("ab34");
        QTest::newRow("264") << 264 << QByteArray("Online") << QVariant(true);
        QTest::newRow("265") << 265 << QByteArray("Firmware") << QVariant("170704000001B4MT");
        // The first six characters of the address, a hyphen and the next four; the last two, CC,
        // are left out.
        QTest::newRow("266") << 266 << QByteArray("BtIdentification") << QVariant("001122-AABB");
        // The voltage is set in millivolts and read as text in volts with two decimals: 3950 gives
        // "3.95".
        QTest::newRow("267") << 267 << QByteArray("BatteryVoltage") << QVariant("3.95");
        QTest::newRow("268") << 268 << QByteArray("MemoryLevel") << QVariant(12);
        QTest::newRow("269") << 269 << QByteArray("IsCharging") << QVariant(true);
        QTest::newRow("270") << 270 << QByteArray("ChargingCurrent") << QVariant(40);
        QTest::newRow("271") << 271 << QByteArray("DeviceLabel") << QVariant("Left wrist");
        QTest::newRow("272") << 272 << QByteArray("DoriNID") << QVariant("77");
        // The number 0x1234 as decimal text.
        QTest::newRow("273") << 273 << QByteArray("DoriEUI") << QVariant("4660");
        QTest::newRow("274") << 274 << QByteArray("DeviceFeatures") << QVariant(qulonglong(0x80030));
        QTest::newRow("275") << 275 << QByteArray("DeviceRole") << QVariant(1);
        QTest::newRow("276") << 276 << QByteArray("DoriAddress") << QVariant(0x12);
        QTest::newRow("277 has neither name nor value") << 277 << QByteArray() << QVariant();
        QTest::newRow("278") << 278 << QByteArray("DevicePosition") << QVariant(3);
        QTest::newRow("279") << 279 << QByteArray("DeviceLocation") << QVariant(QVector3D(1, 2, 3));
        QTest::newRow("280") << 280 << QByteArray("WifiConnected") << QVariant(true);
        QTest::newRow("281") << 281 << QByteArray("WifiQuality") << QVariant(-40);
        QTest::newRow("282") << 282 << QByteArray("PingTime") << QVariant(12.5);
        QTest::newRow("283") << 283 << QByteArray("LastCalib") << QVariant(kCalibrated);
        // The feature bit itself, not a flag: the screens compare with 524288.
        QTest::newRow("284") << 284 << QByteArray("BluetoothEnabled") << QVariant(qulonglong(524288));
        QTest::newRow("285") << 285 << QByteArray("Answering") << QVariant(true);
        QTest::newRow("beyond the table") << 286 << QByteArray() << QVariant();
        // The standard display role has no value either, so a view that does not ask for a named
        // role shows nothing.
        QTest::newRow("display") << int(Qt::DisplayRole) << QByteArray() << QVariant();
    }

    void roles()
    {
        QFETCH(int, role);
        QFETCH(QByteArray, name);
        QFETCH(QVariant, value);
        DevicesModel model;
        model.prependItem(fullUnit());
        // value() gives an empty QByteArray for a role that is not in the table, which is what the
        // rows without a name expect.
        QCOMPARE(model.roleNames().value(role), name);
        const QVariant actual = model.data(model.index(0, 0), role);
        QCOMPARE(actual, value);
        // Comparing two variants can convert between number types, so an int 12 may equal a 64-bit
        // 12. The separate check of the type catches such a change.
        QCOMPARE(actual.userType(), value.userType());
        // The column does not matter; a row outside the list has no values.
        QCOMPARE(model.data(model.index(0, 5), role), value);
        QVERIFY(!model.data(model.index(1, 0), role).isValid());
    }

    void roleTableHasNoGaps()
    {
        DevicesModel model;
        const QHash<int, QByteArray> names = model.roleNames();
        // 257 to 285 are 29 numbers, less the missing 277. The size also rules out names outside
        // that range, which the loop would not see.
        QCOMPARE(names.size(), 28);
        for (int role = 257; role <= 285; ++role)
            QCOMPARE(names.contains(role), role != 277);
    }

    void liveValuesAtTheirDefaultsAndOff_data()
    {
        QTest::addColumn<quint16>("millivolts");
        QTest::addColumn<QString>("text");
        QTest::newRow("3950") << quint16(3950) << "3.95";
        QTest::newRow("4000") << quint16(4000) << "4.00";
        // 3.999 V is rounded and not cut off, so it reads the same as 4000 mV.
        QTest::newRow("3999 rounds") << quint16(3999) << "4.00";
        QTest::newRow("no battery") << quint16(0) << "0.00";
    }

    void liveValuesAtTheirDefaultsAndOff()
    {
        QFETCH(quint16, millivolts);
        DevicesModel model;
        VereravuZuvoro* u = unit(0x5);
        // Current and link quality get values other than 0 while the unit is neither charging nor
        // linked. The zeros expected below thus come from those two states and not from values
        // that were never set.
        u->setChargingCurrent(30);
        u->newWifiLinkQuality(-20);
        u->setBatVoltage(millivolts);
        model.prependItem(u);
        const QModelIndex row = model.index(0, 0);
        QTEST(model.data(row, DevicesModel::BatteryVoltageRole).toString(), "text");
        // Not charging and no Wi-Fi link: both read as 0; Bluetooth off gives 0.
        QCOMPARE(model.data(row, DevicesModel::ChargingCurrentRole), QVariant(0));
        QCOMPARE(model.data(row, DevicesModel::WifiQuality), QVariant(0));
        QCOMPARE(model.data(row, DevicesModel::BluetoothEnabled), QVariant(qulonglong(0)));
        QCOMPARE(model.data(row, DevicesModel::StateStringRole), QVariant("Not Connected"));
    }

    void prependAddsAtRowZeroAndKeepsTheUnitsList()
    {
        // Declared before the model and so destroyed after it, which keeps the controller alive
        // for as long as the model may refer to it.
        MeasurementController controller;
        DevicesModel model;
        model.setMesurementController(&controller);
        // Added before the spies are attached, so that they count the second unit alone.
        model.prependItem(unit(0x1));
        QSignalSpy count(&model, &StandardModel::modelCountChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        VereravuZuvoro* second = unit(0x2);
        model.prependItem(second);
        QCOMPARE(model.getDeviceByIndex(0), second);
        QCOMPARE(model.property("Count").toInt(), 2);
        QCOMPARE(count.count(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(model.getSerials(), (QStringList { "2", "1" }));

        // The screens get the registry's list of the unit's recordings, kept by the program.
        QObject* list = model.getMeasurementsOnDeviceModel("2");
        QVERIFY(list);
        // The text "2" and the number 0x2 must lead to the same object, hence the comparison of
        // pointers.
        QCOMPARE(list, controller.getMeasurementsOnDeviceModel(0x2));
        // Without this mark the QML engine may take over an object without a parent that a method
        // returns to a script, and its garbage collector could delete the registry's list.
        QCOMPARE(QQmlEngine::objectOwnership(list), QQmlEngine::CppOwnership);
        // "zz" is no hexadecimal number and "0" gives serial 0, which is refused in the same way.
        // One ignoreMessage covers one message, so it is repeated for the second call.
        QTest::ignoreMessage(QtDebugMsg, " MeasurementsModel requested for invalid device serial!!! ");
        QVERIFY(!model.getMeasurementsOnDeviceModel("zz"));
        QTest::ignoreMessage(QtDebugMsg, " MeasurementsModel requested for invalid device serial!!! ");
        QVERIFY(!model.getMeasurementsOnDeviceModel("0"));
    }

    void lookupsBySerial()
    {
        VereravuZuvoro* a = unit(0xab34);
        auto list = listOf({ unit(0x7), a });
        DevicesModel& model = *list;

        QCOMPARE(model.getDeviceIndexBySerial("ab34"), 1);
        QCOMPARE(model.getDeviceIndexBySerial("7"), 0);
        // Text is compared exactly: upper case or leading zeros find nothing.
        QCOMPARE(model.getDeviceIndexBySerial("AB34"), -1);
        QCOMPARE(model.getDeviceIndexBySerial("0ab34"), -1);
        // getDataBySerial returns text whatever the role holds: a label as it is, a flag as
        // "false", and an empty string for a serial that is not found.
        QCOMPARE(model.getDataBySerial("ab34", DevicesModel::DeviceLabel), QString("Rivedore ab34"));
        QCOMPARE(model.getDataBySerial("AB34", DevicesModel::DeviceLabel), QString());
        QCOMPARE(model.getDataBySerial("ab34", DevicesModel::OnlineRole), QString("false"));

        QCOMPARE(model.getDeviceBySerial(0xab34), a);
        // The message prints the serial in decimal, so 0x30 appears as 48.
        QTest::ignoreMessage(QtDebugMsg, "Device with serial 48 not found.");
        QVERIFY(!model.getDeviceBySerial(0x30));
        QVERIFY(!model.getDeviceByIndex(2));
        QVERIFY(!model.getDeviceByIndex(-1));
    }

    void writableRoles()
    {
        DevicesModel model;
        VereravuZuvoro* u = unit(0x70b1c);
        u->setDeviceLabel("Mine");
        model.prependItem(u);
        // Attached after the unit was added, so only the changes made below are counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // An empty label gives the default label back, and the unit is saved with it.
        model.setDataBySerial("70b1c", "", DevicesModel::DeviceLabel);
        // The default label ends in the last four hexadecimal digits of the serial, with their
        // leading zero: 70b1c gives 0b1c.
        QCOMPARE(u->getDeviceLabel(), QString("Rivedore 0b1c"));
        // A second unit object filled from the file shows that the new label reached the disk and
        // not just the unit in memory.
        VereravuZuvoro reread;
        QVERIFY(reread.loadManualFromDisk(u->getAbsoluteFileName()));
        QCOMPARE(reread.getDeviceLabel(), QString("Rivedore 0b1c"));
        model.setData(0, "Right shin", DevicesModel::DeviceLabel);
        QCOMPARE(u->getDeviceLabel(), QString("Right shin"));

        model.setData(0, QVariant::fromValue(QVector3D(1, 2, 3)), DevicesModel::DeviceLocation);
        QCOMPARE(u->getDeviceLocation(), QVector3D(1, 2, 3));
        // A value that is no vector is not ignored: it converts to the null vector and overwrites
        // the location, and this counts as a change.
        model.setData(0, "no vector", DevicesModel::DeviceLocation);
        QCOMPARE(u->getDeviceLocation(), QVector3D(0, 0, 0));

        // Other roles, rows and serials change nothing.
        model.setData(0, "fw", DevicesModel::FirmwareRole);
        model.setData(1, "x", DevicesModel::DeviceLabel);
        model.setData(-1, "x", DevicesModel::DeviceLabel);
        QTest::ignoreMessage(QtDebugMsg, "ERROR: Device with serial 70B1C not found in model");
        model.setDataBySerial("70B1C", "x", DevicesModel::DeviceLabel);
        // "0" is the firmware text of a unit that was never given one, so the write to that role
        // had no effect.
        QCOMPARE(u->getFirmware(), QString("0"));
        QCOMPARE(u->getDeviceLabel(), QString("Right shin"));

        // Each change refreshed the unit's row with all roles.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        // In dataChanged an empty role list means that all roles may have changed.
        QVERIFY(changed.at(0).at(2).value<QVector<int>>().isEmpty());
    }

    // Here the unit is changed directly and not through the model, so the refresh depends on the
    // model listening to its units. The unit sits in the second row to show that the model looks
    // up the right row instead of naming row 0.
    void liveChangesRefreshTheRow()
    {
        VereravuZuvoro* a = unit(0x1);
        auto list = listOf({ unit(0x2), a });
        DevicesModel& model = *list;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        a->setOnline(true);
        // Online, then the state is not announced again; the row of a is row 1.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(model.data(model.index(1, 0), DevicesModel::OnlineRole), QVariant(true));
    }

    void removingARowErasesTheUnitFile()
    {
        DevicesModel model;
        VereravuZuvoro* u = unit(0xab34);
        model.prependItem(u);
        // The file is there although the test has not saved the unit itself. Without this check,
        // its absence after the removal would prove nothing.
        QVERIFY(QFile::exists(u->getAbsoluteFileName()));
        // Only the row and the file go: the unit object still belongs to the units vector and is
        // asked for its file name below.
        model.removeRow(0);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!QFile::exists(u->getAbsoluteFileName()));
    }

    // The tester listens to the model and checks its indexes, row counts and signals at every
    // step, reporting a breach as a test failure. The steps therefore need few checks of their
    // own; they take the list through inserting, refreshing, removing, replacing and clearing.
    void itemModelContract()
    {
        DevicesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.prependItem(fullUnit());
        model.prependItem(unit(0x2));
        model.prependItem(unit(0x3));
        // The rows are now 3, 2 and ab34, so units[1], with serial 2, is in the middle. It is
        // refreshed there and then removed as row 1.
        units[1]->setOnline(true);
        model.removeRow(1);
        // The two units that are left, in the opposite order to their rows, so replacing the list
        // also moves them.
        QList<Storable*> copies { units[0].get(), units[2].get() };
        model.setDataList(&copies);
        // Changes a unit that came in with the replaced list; a refresh it sets off has to name a
        // row that exists there.
        units[2]->setBatVoltage(3000);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void qmlReadsTheUnitEnumerations()
    {
        // The types must be registered before the component is compiled, as its imports are looked
        // up then.
        VereravuZuvoro::registerQmlTypes();
        DevicesModel::registerQmlTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.0\n"
                          "import DeviceStateEnum 1.0\n"
                          "import DeviceRoleEnum 1.0\n"
                          "import DoriRoleEnum 1.0\n"
                          "import DoriAnchorPositionEnum 1.0\n"
                          "QtObject {\n"
                          "  property int state: DeviceState.STATE_NOT_CONNECTED\n"
                          "  property int online: DeviceRoles.OnlineRole\n"
                          "  property int bluetooth: DeviceRoles.BluetoothEnabled\n"
                          "  property int master: DoriRole.ROLE_TIMEMASTER\n"
                          "  property int position: DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        // create() returns null when the text does not compile, for example after a renamed
        // enumerator or module; the error text then tells which one.
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("state").toInt(), 7);
        // The same numbers as in the role table above: 264 for Online and 284 for
        // BluetoothEnabled.
        QCOMPARE(object->property("online").toInt(), 264);
        QCOMPARE(object->property("bluetooth").toInt(), 284);
        QCOMPARE(object->property("master").toInt(), 2);
        QCOMPARE(object->property("position").toInt(), 7);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestDevicesModel)
#include "tst_devicesmodel.moc"
