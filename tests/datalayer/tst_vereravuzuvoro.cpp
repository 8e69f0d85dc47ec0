// The unit record: its "zdd" file (round trip, hand-built records of every version gate,
// damaged files), the embedded list form, renaming of the file when address or serial change,
// labels, memory level, feature bits and the order of the live-state signals.

#include "support/FakeClock.h"
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include "Datalayer/CalibrationDataMatrix.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"

#include <QBuffer>
#include <QDir>
#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>

namespace {

// A record laid out field by field as the file format defines it, written by Qt's own stream in
// the stored settings (Qt 5.9 format, big-endian, doubles).
class RecordBytes
{
public:
    // The version is written signed and the serial unsigned, eight bytes each. The methods append
    // and return the object, so a chained call reads in stored order; nothing here checks that the
    // fields fit the version given.
    RecordBytes(quint64 version, quint64 serial)
        : stream(&bytes, QIODevice::WriteOnly)
    {
        // These settings have to precede the first write because they decide the bytes: the stream
        // version also governs how a QDateTime is laid out.
        stream.setVersion(QDataStream::Qt_5_9);
        stream.setByteOrder(QDataStream::BigEndian);
        stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
        stream << qint64(version) << serial;
    }
    RecordBytes& text(const QString& t)
    {
        stream << t;
        return *this;
    }
    RecordBytes& u64(quint64 v)
    {
        stream << v;
        return *this;
    }
    RecordBytes& i8(qint8 v)
    {
        stream << v;
        return *this;
    }
    // Three doubles, 24 bytes in all, although the units hold their location as a QVector3D of
    // floats.
    RecordBytes& vec(double x, double y, double z)
    {
        stream << x << y << z;
        return *this;
    }
    RecordBytes& time(const QDateTime& t)
    {
        stream << t;
        return *this;
    }
    // The texts of the test unit from its address to its belt address, in stored order.
    RecordBytes& texts() { return text("AB").text("com3").text("FW").text("x").text("Lbl").text("Belt").text("BeltAddr"); }
    // ... then network id 77 and EUI 0x1234.
    RecordBytes& identity() { return texts().u64(77).u64(0x1234); }
    // ... then position 6, location (1, 2, 3), the reserved byte and the role.
    RecordBytes& placement(qint8 reserved, qint8 role) { return identity().i8(6).vec(1, 2, 3).i8(reserved).i8(role); }
    // Can be called on a partial record too; damagedRecordsLoadNothing_data() uses the size of
    // such a prefix to find the offset of a field.
    QByteArray data() const { return bytes; }

private:
    // Has to be declared before stream, which is constructed on its address and writes into it.
    QByteArray bytes;
    QDataStream stream;
};

using ReadStream = VelkorTest::BufferReader;

// The milliseconds are not zero, so a time stored only to the second would fail the comparisons.
const QDateTime kSaved(QDate(2026, 3, 4), QTime(5, 6, 7, 890));

} // namespace

// A unit with a serial saves itself on persistent changes, so most tests only call setters and
// then look in the Devices folder. The file name joins the serial in hexadecimal and the address:
// 0xab34 with "0011223344AA" gives "ab34_0011223344AA.zdd".
class TestVereravuZuvoro : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void roundTrip();
    void versionGates_data();
    void versionGates();
    void folderScanAnnouncesUnitsInTheCallingThread();
    void damagedRecordsLoadNothing_data();
    void damagedRecordsLoadNothing();
    void embeddedList();
    void embeddedListRefusesDamage();
    void unitWithoutSerialIsNeverSaved();
    void renameWritesNewFileBeforeErasingOld_data();
    void renameWritesNewFileBeforeErasingOld();
    void renameToTheSameFileNameKeepsTheFile();
    void erasingTakesFilesOfEarlierNames();
    void defaultLabel_data();
    void defaultLabel();
    void memoryLevel_data();
    void memoryLevel();
    void featuresGiveFootballRole_data();
    void featuresGiveFootballRole();
    void goingOfflineSignalOrder();
    void stateSignals();
    void changeTestsAndSignals();
    void derivedValues();
    void cloneCopiesIdentityAndLiveStatus();
    void lastCalibrationFromNewestFile();
    void measurementListForTheScreens();

private:
    // Valid only after init() has set m_base, which must end in a separator, since the folder name
    // is appended directly.
    QString devices() const { return m_base + "Devices/"; }
    QString m_base;
};

// Qt Test calls this before each test and each data row, so files of one row cannot affect the
// next. The path is read after the new session is set up because it belongs to that session.
void TestVereravuZuvoro::init()
{
    TrackFixtures::freshSessionForCurrentTest();
    m_base = Helper::getInstance()->getBasePath();
}

void TestVereravuZuvoro::roundTrip()
{
    // A fixed clock makes the stored modification time predictable, without which the
    // byte-for-byte comparison at the end could not work.
    VelkorTest::FakeClock clock(kSaved);
    VereravuZuvoro unit(0xab34, "0011223344AA");
    unit.setFirmware("170704000001B4MT");
    unit.setDeviceLabel("Left wrist");
    // The two numbers share no byte at the same place, so swapped fields or a wrong byte order
    // would show.
    unit.setDoriNID(0x1122334455667788ull);
    unit.setDoriEUI(0xFEDCBA9876543210ull);
    unit.setDeviceRole(VereravuZuvoro::ROLE_ANCHOR);
    unit.setDevicePosition(VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT);
    unit.setDeviceLocation(QVector3D(1.5f, -2.25f, 30.0f)); // live only: saved with the next change
    // Has to follow setDeviceLocation(): the save this change triggers is what carries the
    // location into the file.
    unit.setUsbPort("ttyACM0");
    // Live values are not stored.
    unit.setOnline(true);
    // Chosen to differ from the defaults (4000 and 0) checked after loading, so a live value that
    // slipped into the file would be noticed.
    unit.setBatVoltage(3700);
    unit.setFeatures(0x30);

    const QString file = devices() + "ab34_0011223344AA.zdd";
    QVERIFY(QFile::exists(file));

    VereravuZuvoro prototype;
    VereravuZuvoro* loaded = nullptr;
    QSignalSpy address(&prototype, &VereravuZuvoro::foundKnownBluetoothAddress);
    QObject context; // the connections end with this test
    connect(&prototype, &VereravuZuvoro::loadedDeviceFromDisk, &context, [&](VereravuZuvoro* d) { loaded = d; });
    QVERIFY(prototype.loadFileFromDisk(file, false));
    // The unit announced by the signal belongs to the receiver. It is put in an owner before the
    // next check, since a failing check returns from the function.
    std::unique_ptr<VereravuZuvoro> owner(loaded);
    QVERIFY(loaded && loaded != &prototype);

    QCOMPARE(loaded->getSerial(), quint64(0xab34));
    QCOMPARE(loaded->getId(), quint64(0xab34));
    QCOMPARE(loaded->getBtAddressString(), QString("0011223344AA"));
    QCOMPARE(loaded->getUsbPort(), QString("ttyACM0"));
    QCOMPARE(loaded->getFirmware(), QString("170704000001B4MT"));
    QCOMPARE(loaded->getDeviceLabel(), QString("Left wrist"));
    QCOMPARE(loaded->getHeartRateDeviceLabel(), QString("-"));
    QCOMPARE(loaded->getHeartRateBtAddress(), QString("-"));
    QCOMPARE(loaded->getDoriNID(), 0x1122334455667788ull);
    QCOMPARE(loaded->getDoriEUI(), 0xFEDCBA9876543210ull);
    QCOMPARE(loaded->getDeviceRole(), quint8(VereravuZuvoro::ROLE_ANCHOR));
    QCOMPARE(loaded->getDevicePosition(), quint8(VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT));
    QCOMPARE(loaded->getDeviceLocation(), QVector3D(1.5f, -2.25f, 30.0f));
    QCOMPARE(loaded->getLastModification(), kSaved);
    // Live values at their defaults.
    QVERIFY(!loaded->isOnline());
    QCOMPARE(loaded->getState(), VereravuZuvoro::STATE_NOT_CONNECTED);
    QCOMPARE(loaded->getBatVoltage(), quint16(4000));
    QCOMPARE(loaded->getFeatures(), quint64(0));

    QCOMPARE(address.count(), 1);
    // The address text is read as a hexadecimal number, and the serial comes with it as the second
    // argument.
    QCOMPARE(address.at(0).at(0).toULongLong(), 0x0011223344AAull);
    QCOMPARE(address.at(0).at(1).toULongLong(), 0xab34ull);
    // The prototype itself is untouched.
    QCOMPARE(prototype.getSerial(), quint64(0));
    QCOMPARE(prototype.getDeviceLabel(), QString("-"));

    // The file is exactly the hand-built layout of the newest version.
    const QByteArray expected = RecordBytes(20190107, 0xab34)
                                    .text("0011223344AA")
                                    .text("ttyACM0")
                                    .text("170704000001B4MT")
                                    .text("please recycle")
                                    .text("Left wrist")
                                    .text("-")
                                    .text("-")
                                    .u64(0x1122334455667788ull)
                                    .u64(0xFEDCBA9876543210ull)
                                    .i8(3)
                                    .vec(1.5, -2.25, 30.0)
                                    .i8(0)
                                    .i8(1)
                                    .time(kSaved)
                                    .data();
    // Covers field order, widths and the absence of any live value in one comparison; the hex form
    // keeps a failure readable.
    QCOMPARE(VelkorTest::readFile(file).toHex(), expected.toHex());
}

// Each row holds just the fields its version stored, and a field missing from the record is
// expected at its default: firmware "0", texts "-", numbers 0, time invalid.
void TestVereravuZuvoro::versionGates_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("beltLabel");
    QTest::addColumn<QString>("beltAddress");
    QTest::addColumn<quint64>("nid");
    QTest::addColumn<quint64>("eui");
    QTest::addColumn<int>("position");
    QTest::addColumn<QVector3D>("location");
    QTest::addColumn<int>("role");
    QTest::addColumn<QDateTime>("modification");

    const QDateTime none;
    QTest::newRow("address and port only") << RecordBytes(20161020, 0x51).text("AB").text("com3").data() << "0"
                                           << "-"
                                           << "-"
                                           << "-" << quint64(0) << quint64(0) << 0 << QVector3D() << 0 << none;
    QTest::newRow("label right after the port")
        << RecordBytes(20161026, 0x51).text("AB").text("com3").text("Lbl").data() << "0"
        << "Lbl"
        << "-"
        << "-" << quint64(0) << quint64(0) << 0 << QVector3D() << 0 << none;
    // 20161100 is the last number before the firmware text appears at 20161101, so this row and
    // the next hold the gate from both sides.
    QTest::newRow("label and belt label, no firmware")
        << RecordBytes(20161100, 0x51).text("AB").text("com3").text("Lbl").text("Belt").data() << "0"
        << "Lbl"
        << "Belt"
        << "-" << quint64(0) << quint64(0) << 0 << QVector3D() << 0 << none;
    // From this version two texts stand between port and label. A reader that ignored the version
    // would take the label of an older record for the firmware.
    QTest::newRow("firmware, label, belt label")
        << RecordBytes(20161101, 0x51).text("AB").text("com3").text("FW").text("x").text("Lbl").text("Belt").data()
        << "FW"
        << "Lbl"
        << "Belt"
        << "-" << quint64(0) << quint64(0) << 0 << QVector3D() << 0 << none;
    QTest::newRow("belt address, no network id")
        << RecordBytes(20161114, 0x51).texts().data()
        << "FW"
        << "Lbl"
        << "Belt"
        << "BeltAddr" << quint64(0) << quint64(0) << 0 << QVector3D() << 0 << none;
    QTest::newRow("network id and EUI, no placement")
        << RecordBytes(20170500, 0x51).identity().data()
        << "FW"
        << "Lbl"
        << "Belt"
        << "BeltAddr" << quint64(77) << quint64(0x1234) << 0 << QVector3D() << 0 << none;
    // The reserved byte (5) is read and dropped: the role is the byte after it.
    QTest::newRow("placement, no modification time")
        << RecordBytes(20190106, 0x51).placement(5, 2).data()
        << "FW"
        << "Lbl"
        << "Belt"
        << "BeltAddr" << quint64(77) << quint64(0x1234) << 6 << QVector3D(1, 2, 3) << 2 << none;
    // One version number above the previous row, which pins the gate of the modification time.
    QTest::newRow("every field")
        << RecordBytes(20190107, 0x51).placement(0, 1).time(kSaved).data()
        << "FW"
        << "Lbl"
        << "Belt"
        << "BeltAddr" << quint64(77) << quint64(0x1234) << 6 << QVector3D(1, 2, 3) << 1 << kSaved;
}

void TestVereravuZuvoro::versionGates()
{
    QFETCH(QByteArray, record);

    VereravuZuvoro prototype;
    VereravuZuvoro* loaded = nullptr;
    QObject context; // the connections end with this test
    connect(&prototype, &VereravuZuvoro::loadedDeviceFromDisk, &context, [&](VereravuZuvoro* d) { loaded = d; });
    ReadStream in(record);
    Storable* created = nullptr;
    // The new unit arrives by two ways, the out parameter and the signal. Both name the same
    // object, so it gets a single owner.
    QVERIFY(prototype.tryLoadFromStream(in.stream, false, &created));
    std::unique_ptr<VereravuZuvoro> owner(loaded);
    QVERIFY(loaded && created == loaded);
    // Every byte of the record was read, and no more.
    QVERIFY(in.stream.atEnd());

    QCOMPARE(loaded->getSerial(), quint64(0x51));
    QCOMPARE(loaded->getId(), quint64(0x51));
    QCOMPARE(loaded->getBtAddressString(), QString("AB"));
    QCOMPARE(loaded->getUsbPort(), QString("com3"));
    QTEST(loaded->getFirmware(), "firmware");
    QTEST(loaded->getDeviceLabel(), "label");
    QTEST(loaded->getHeartRateDeviceLabel(), "beltLabel");
    QTEST(loaded->getHeartRateBtAddress(), "beltAddress");
    QTEST(loaded->getDoriNID(), "nid");
    QTEST(loaded->getDoriEUI(), "eui");
    QTEST(int(loaded->getDevicePosition()), "position");
    QTEST(loaded->getDeviceLocation(), "location");
    QTEST(int(loaded->getDeviceRole()), "role");
    QTEST(loaded->getLastModification(), "modification");
}

void TestVereravuZuvoro::folderScanAnnouncesUnitsInTheCallingThread()
{
    // The temporaries are gone after the statement, but the files their changes wrote stay behind
    // for the scan to find.
    VereravuZuvoro(0xa1, "00AA").setFirmware("x");
    VereravuZuvoro(0xb2, "-").setFirmware("y");

    // The scan prototype as the device manager makes it, deleted when the scan ends.
    QPointer<VereravuZuvoro> prototype = new VereravuZuvoro(0, QString());
    std::vector<std::unique_ptr<VereravuZuvoro>> loaded;
    QList<QPair<quint64, quint64>> addresses;
    // Lives in the test's thread, so the lambdas run there even for signals sent from another
    // thread, and the two containers need no lock.
    QObject context; // the connections end with this test
    connect(prototype, &VereravuZuvoro::loadedDeviceFromDisk, &context,
            [&](VereravuZuvoro* unit) { loaded.emplace_back(unit); });
    connect(prototype, &VereravuZuvoro::foundKnownBluetoothAddress, &context,
            [&](quint64 address, quint64 serial) { addresses.append({ address, serial }); });
    prototype->scanForFilesAndLoadParallel(true);
    // Runs the event loop while waiting, so calls queued from other threads can be delivered.
    QTRY_VERIFY(!prototype);
    QCOMPARE(loaded.size(), size_t(2));
    QStringList firmware;
    for (const auto& unit : loaded) {
        QCOMPARE(unit->thread(), QThread::currentThread());
        firmware << unit->getFirmware();
    }
    // Files loaded in parallel may finish in any order.
    firmware.sort();
    QCOMPARE(firmware, (QStringList { "x", "y" }));
    // Only the first unit is reported: "00AA" reads as 0xaa, while "-" is no hexadecimal number.
    QCOMPARE(addresses, (QList<QPair<quint64, quint64>> { { 0xaa, 0xa1 } }));
}

void TestVereravuZuvoro::damagedRecordsLoadNothing_data()
{
    QTest::addColumn<QByteArray>("record");
    const QByteArray full = RecordBytes(20190107, 0x51).placement(0, 1).time(kSaved).data();
    QTest::newRow("one byte short") << full.left(full.size() - 1);
    // Size of everything up to and including the position byte, so the location starts here.
    // Cutting 10 bytes later leaves the first double whole and two bytes of the second.
    const int locationAt = RecordBytes(20190107, 0x51).identity().i8(6).data().size();
    QTest::newRow("cut in the location") << full.left(locationAt + 10);
    // A length word far beyond the file is refused before anything is allocated.
    QTest::newRow("huge text length") << RecordBytes(20190107, 0x51).u64(0x7FFFFFF000000000ull).data();
    // Read as a length word of 3 followed by the UTF-16 units 0041 and 0042. Three bytes cannot be
    // a whole number of two-byte units.
    QTest::newRow("odd text length") << RecordBytes(20161020, 0x51).u64(0x0000000300410042ull).data();
}

void TestVereravuZuvoro::damagedRecordsLoadNothing()
{
    QFETCH(QByteArray, record);
    // A record of the same unit in memory (saved under that name on construction).
    VereravuZuvoro own(0x51, "AB");
    own.setFirmware("kept");
    const QString path = own.getAbsoluteFileName();
    // Canonical paths are compared because the same file may be spelled differently, for instance
    // through a symbolic link.
    QCOMPARE(QFileInfo(path).canonicalFilePath(), QFileInfo(devices() + "51_AB.zdd").canonicalFilePath());
    QVERIFY(VelkorTest::writeFile(path, record));

    VereravuZuvoro prototype;
    int announced = 0;
    QObject context; // the connections end with this test
    // No unit should arrive here; one that does is counted and deleted, so that a failure does not
    // leak as well.
    connect(&prototype, &VereravuZuvoro::loadedDeviceFromDisk, &context, [&](VereravuZuvoro* d) {
        ++announced;
        delete d;
    });
    QSignalSpy address(&prototype, &VereravuZuvoro::foundKnownBluetoothAddress);
    // Announced before the call that logs it. Qt Test also fails the test if the message never
    // comes, and each announcement covers one message, hence the repetition below.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(" Failed to load data file: " + path));
    QVERIFY(!prototype.loadFileFromDisk(path, false));
    QCOMPARE(announced, 0);
    QCOMPARE(address.count(), 0);

    // Read into a record itself, a damaged file changes nothing.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(" Failed to load data file: " + path));
    QVERIFY(!own.loadManualFromDisk(path));
    // The two cut records still contain a readable firmware "FW" and label "Lbl". A reader that
    // assigned fields while reading would have overwritten these values before reaching the
    // damage.
    QCOMPARE(own.getFirmware(), QString("kept"));
    QCOMPARE(own.getDeviceLabel(), QString("Rivedore 51"));
}

void TestVereravuZuvoro::embeddedList()
{
    VereravuZuvoro a(0xa1, "AAAA");
    a.setDeviceRole(VereravuZuvoro::ROLE_TIMEMASTER);
    // Not followed by a saving change, so the file of this unit lacks the location. The list must
    // still contain it, as it is written from the objects in memory.
    a.setDeviceLocation(QVector3D(4, 5, 6));
    VereravuZuvoro b(0xb2, "BBBB");
    b.setFirmware("170704000001F4MV");

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        out.setFloatingPointPrecision(QDataStream::DoublePrecision);
        VereravuZuvoro::writeList(out, { &a, &b });
        QCOMPARE(out.status(), QDataStream::Ok);
    }
    // A count, then two whole records.
    QCOMPARE(bytes.left(4).toHex(), QByteArray("00000002"));

    ReadStream in(bytes);
    QList<VereravuZuvoro*> units;
    QVERIFY(VereravuZuvoro::readList(in.stream, units));
    QVERIFY(in.stream.atEnd());
    QCOMPARE(units.size(), 2);
    QCOMPARE(units[0]->getSerial(), quint64(0xa1));
    QCOMPARE(units[0]->getId(), quint64(0xa1));
    QCOMPARE(units[0]->getDeviceRole(), quint8(2));
    QCOMPARE(units[0]->getDeviceLocation(), QVector3D(4, 5, 6));
    QCOMPARE(units[1]->getBtAddressString(), QString("BBBB"));
    QCOMPARE(units[1]->getFirmware(), QString("170704000001F4MV"));
    QCOMPARE(units[1]->getDeviceLabel(), QString("Rivedore b2"));
    // The units come back without a parent, so the caller has to delete them.
    QVERIFY(!units[0]->parent());
    qDeleteAll(units);
}

void TestVereravuZuvoro::embeddedListRefusesDamage()
{
    VereravuZuvoro a(0xa1, "AAAA");
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        // The same unit twice is enough for two complete records; the list does not require
        // distinct units.
        VereravuZuvoro::writeList(out, { &a, &a });
    }
    // The second record cut short: nothing is kept (and nothing leaks).
    ReadStream shortList(bytes.left(bytes.size() - 3));
    QList<VereravuZuvoro*> units;
    QVERIFY(!VereravuZuvoro::readList(shortList.stream, units));
    QVERIFY(units.isEmpty());

    // A count that the bytes left cannot hold is refused before any record is made.
    QByteArray huge = bytes;
    // Replaces the big-endian count with 65535 while the bytes still hold two records.
    huge.replace(0, 4, QByteArray::fromHex("0000ffff"));
    ReadStream tooMany(huge);
    QVERIFY(!VereravuZuvoro::readList(tooMany.stream, units));
    // The status tells the early refusal from a list that merely ran out of data while its records
    // were being read.
    QCOMPARE(tooMany.stream.status(), QDataStream::ReadCorruptData);
}

void TestVereravuZuvoro::unitWithoutSerialIsNeverSaved()
{
    VereravuZuvoro unit;
    // A persistent change that would save any unit with a serial. Serial 0 stands for no unit, as
    // in scan prototypes, and must leave no file.
    unit.setFirmware("x");
    QVERIFY(!unit.saveToDisk());
    VereravuZuvoro scanned(0, QString());
    QCOMPARE(scanned.getDeviceLabel(), QString("-"));
    // Both outcomes are accepted: the folder was never created, or it exists without content.
    QVERIFY(!QDir(devices()).exists() || QDir(devices()).isEmpty());
}

void TestVereravuZuvoro::renameWritesNewFileBeforeErasingOld_data()
{
    QTest::addColumn<bool>("changeSerial");
    QTest::newRow("address") << false;
    QTest::newRow("serial") << true;
}

void TestVereravuZuvoro::renameWritesNewFileBeforeErasingOld()
{
    QFETCH(bool, changeSerial);
    VereravuZuvoro unit(0xab34, "AAAA");
    const QString oldFile = devices() + "ab34_AAAA.zdd";
    const QString newFile = devices() + (changeSerial ? "cd56_AAAA.zdd" : "ab34_BBBB.zdd");
    QVERIFY(QFile::exists(oldFile));

    // The new name cannot be written (a folder stands in its place): the old record stays.
    QVERIFY(QDir().mkpath(newFile));
    QSignalSpy persistent(&unit, &Storable::persistentChanged);
    if (changeSerial)
        unit.setSerial(0xcd56);
    else
        unit.setBtAddress("BBBB");
    // The change is announced although saving failed: memory holds the new value while the disk
    // still has the old record.
    QCOMPARE(persistent.count(), 1);
    QVERIFY(QFile::exists(oldFile));
    QCOMPARE(unit.getId(), quint64(0xab34)); // the stored-object id keeps its value

    // Once a save under the new name succeeds, the old file goes.
    QVERIFY(QDir().rmdir(newFile));
    // A change of another field triggers the retry, so the unit has to remember the old file name
    // across the failed save in order to erase it now.
    unit.setFirmware("after");
    QVERIFY(QFileInfo(newFile).isFile());
    QVERIFY(!QFile::exists(oldFile));

    VereravuZuvoro reread;
    QVERIFY(reread.loadManualFromDisk(newFile));
    QCOMPARE(reread.getFirmware(), QString("after"));
    QCOMPARE(reread.getSerial(), quint64(changeSerial ? 0xcd56 : 0xab34));

    // Unchanged values rename nothing and announce nothing.
    persistent.clear();
    unit.setBtAddress(unit.getBtAddressString());
    unit.setSerial(unit.getSerial());
    QCOMPARE(persistent.count(), 0);
}

void TestVereravuZuvoro::renameToTheSameFileNameKeepsTheFile()
{
    // "00:11" and "0011" give the same file name: the file written is not erased afterwards.
    VereravuZuvoro unit(0x7, "0011");
    // The address keeps its colon in memory, but the file name drops it, so both names are
    // "7_0011.zdd". Deciding by the changed address alone would erase the file just written.
    unit.setBtAddress("00:11");
    QCOMPARE(unit.getBtAddressString(), QString("00:11"));
    QCOMPARE(unit.getBtAddressQuint64(), quint64(0x11));
    QVERIFY(QFile::exists(devices() + "7_0011.zdd"));
}

void TestVereravuZuvoro::erasingTakesFilesOfEarlierNames()
{
    VereravuZuvoro unit(0xab34, "AAAA");
    QVERIFY(QDir().mkpath(devices() + "ab34_BBBB.zdd"));
    unit.setBtAddress("BBBB"); // the save fails, the old file is kept
    QVERIFY(QDir().rmdir(devices() + "ab34_BBBB.zdd"));
    QVERIFY(QFile::exists(devices() + "ab34_AAAA.zdd"));
    // Removing the unit must not leave its old record to reappear at the next start.
    unit.eraseFromDisk();
    QVERIFY(QDir(devices()).entryList(QDir::Files).isEmpty());
}

// The label takes the last four digits of the serial's hexadecimal text. 0x70b1c gives "0b1c" with
// its zero, where printing the low 16 bits as a number would give "b1c"; shorter serials are not
// padded.
void TestVereravuZuvoro::defaultLabel_data()
{
    QTest::addColumn<quint64>("serial");
    QTest::addColumn<QString>("label");
    QTest::newRow("ends in ab34") << quint64(0x1200ab34) << "Rivedore ab34";
    QTest::newRow("exactly ab34") << quint64(0xab34) << "Rivedore ab34";
    QTest::newRow("three digits") << quint64(0xabc) << "Rivedore abc";
    QTest::newRow("leading zero kept") << quint64(0x70b1c) << "Rivedore 0b1c";
    QTest::newRow("serial 0") << quint64(0) << "-";
}

void TestVereravuZuvoro::defaultLabel()
{
    QFETCH(quint64, serial);
    VereravuZuvoro unit(serial, "AB");
    QTEST(unit.getDeviceLabel(), "label");
    // The label is a persistent change: a unit with a serial is saved at once.
    QCOMPARE(QFile::exists(unit.getAbsoluteFileName()), serial != 0);
}

// The address packs the logical unit above bit 23, the block into bits 8 to 23 and the page into
// the low byte. The rows fit two units of 4096 blocks: block 2048 is 2048 / 8192 = 25 percent. The
// result is cut, not rounded: 8191 / 8192 gives 99.
void TestVereravuZuvoro::memoryLevel_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("level");
    QTest::newRow("empty") << quint32(0) << 0;
    QTest::newRow("second logical unit") << quint32(1u << 24) << 50;
    QTest::newRow("block 2048") << quint32(2048u << 8) << 25;
    QTest::newRow("last page") << quint32((1u << 24) | (4095u << 8) | 63u) << 99;
    QTest::newRow("page 63 of block 0") << quint32(63) << 0;
}

void TestVereravuZuvoro::memoryLevel()
{
    QFETCH(quint32, address);
    VereravuZuvoro unit;
    // Starts from a value no row expects, so the rows for level 0 cannot pass on an untouched
    // default.
    unit.setMemoryLevel(77);
    // Split here only to build the expected log line; the expected level comes from the row.
    const quint32 lun = address >> 24;
    const quint32 block = (address >> 8) & 0xFFFF;
    const quint32 page = address & 0xFF;
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("----got LUN: %1 block: %2 page %3").arg(lun).arg(block).arg(page)));
    unit.calcMemoryLevel(address);
    QTEST(int(unit.getMemoryLevel()), "level");
}

void TestVereravuZuvoro::featuresGiveFootballRole_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<quint64>("features");
    QTest::addColumn<int>("role");
    const quint64 anchor = 1ull << 27;
    const quint64 master = 1ull << 28;
    // With both bits set the time master wins over the anchor.
    QTest::newRow("football: both bits") << 2 << (anchor | master) << 2;
    QTest::newRow("football: time master") << 2 << master << 2;
    QTest::newRow("football: anchor") << 2 << (anchor | 0x20) << 1;
    QTest::newRow("football: neither") << 2 << quint64(0x20) << 0;
    QTest::newRow("hospital: role left alone") << 5 << (anchor | master) << 1;
    QTest::newRow("raw data: role left alone") << 0 << quint64(0x20) << 1;
}

void TestVereravuZuvoro::featuresGiveFootballRole()
{
    QFETCH(int, edition);
    QFETCH(quint64, features);
    // Selects the edition by number before the unit exists, because the same feature bits change
    // the role in one edition and not in the others.
    Helper::getInstance()->setSetting("selectedApp", edition);
    VereravuZuvoro unit(0x5, "AB");
    unit.setDeviceRole(VereravuZuvoro::ROLE_ANCHOR);
    // In the football edition this already takes the anchor role away, as neither role bit is set.
    // The anchor row therefore shows the role being gained, while the other editions keep the one
    // set above.
    unit.setFeatures(0x1);

    QSignalSpy volatileSpy(&unit, &Storable::volatileChanged);
    unit.setFeatures(features);
    QCOMPARE(unit.getFeatures(), features);
    QTEST(int(unit.getDeviceRole()), "role");
    // Created after the first setFeatures(), the spy sees just the second call: one signal, even
    // when the role changes along with the bits.
    QCOMPARE(volatileSpy.count(), 1);
    // A changed role is saved.
    VereravuZuvoro reread;
    QVERIFY(reread.loadManualFromDisk(unit.getAbsoluteFileName()));
    QTEST(int(reread.getDeviceRole()), "role");

    // The same bits again: nothing is emitted.
    QSignalSpy persistent(&unit, &Storable::persistentChanged);
    unit.setFeatures(features);
    QCOMPARE(volatileSpy.count(), 1);
    QCOMPARE(persistent.count(), 0);
}

void TestVereravuZuvoro::goingOfflineSignalOrder()
{
    VereravuZuvoro unit;
    // Online and running are set before anything is connected, so their signals do not enter the
    // recorded order.
    unit.setOnline(true);
    unit.setState(VereravuZuvoro::STATE_RUNNING);

    QStringList order;
    QObject context; // the connections end with this test
    connect(&unit, &Storable::volatileChanged, &context, [&] { order << "volatileChanged"; });
    connect(&unit, &VereravuZuvoro::newDeviceState, &context,
            [&](VereravuZuvoro::DeviceState s) { order << "newDeviceState " + QString::number(s); });
    connect(&unit, &VereravuZuvoro::disconnected, &context, [&](VereravuZuvoro* d) {
        QCOMPARE(d, &unit);
        order << "disconnected";
    });
    connect(&unit, &VereravuZuvoro::connected, &context, [&] { order << "connected"; });
    unit.setOnline(false);
    // Going offline also resets the running state, which accounts for the second volatileChanged
    // and for newDeviceState with 7, the number of STATE_NOT_CONNECTED. disconnected comes last,
    // so its receivers already see the final state.
    QCOMPARE(order, (QStringList { "volatileChanged", "volatileChanged", "newDeviceState 7", "disconnected" }));
    QCOMPARE(unit.getStateString(), QString("Not Connected"));

    order.clear();
    // Already offline, so this adds nothing; the two signals recorded next come from going online,
    // which leaves the state alone.
    unit.setOnline(false);
    unit.setOnline(true);
    QCOMPARE(order, (QStringList { "volatileChanged", "connected" }));
}

void TestVereravuZuvoro::stateSignals()
{
    VereravuZuvoro unit;
    QSignalSpy idle(&unit, &VereravuZuvoro::deviceIdle);
    QSignalSpy running(&unit, &VereravuZuvoro::deviceRunning);
    QSignalSpy state(&unit, &VereravuZuvoro::newDeviceState);
    unit.setState(VereravuZuvoro::STATE_IDLE);
    unit.setState(VereravuZuvoro::STATE_IDLE);
    unit.setState(VereravuZuvoro::STATE_RUNNING);
    unit.setState(VereravuZuvoro::STATE_PAUSED);
    QCOMPARE(idle.count(), 1);
    QCOMPARE(running.count(), 1);
    // Four calls give three signals because the repeated idle state is ignored. Pausing shows up
    // only here, as it raises neither of the other two.
    QCOMPARE(state.count(), 3);
    QCOMPARE(unit.getStateString(), QString("Paused"));
}

void TestVereravuZuvoro::changeTestsAndSignals()
{
    VereravuZuvoro unit(0x9, "AB");
    QSignalSpy persistent(&unit, &Storable::persistentChanged);
    QSignalSpy live(&unit, &Storable::volatileChanged);

    // Persistent setters with a change test, and the two without one.
    unit.setFirmware("0");
    unit.setDeviceRole(0);
    unit.setDoriNID(0);
    unit.setDoriEUI(0);
    unit.setUsbPort("-");
    QCOMPARE(persistent.count(), 0);
    // Label and position announce even an unchanged value, so a caller that wants to avoid a
    // needless save has to compare first.
    unit.setDeviceLabel(unit.getDeviceLabel());
    unit.setDevicePosition(0);
    QCOMPARE(persistent.count(), 2);

    // Live setters announce only changes.
    unit.setBatVoltage(4000);
    unit.setDeviceLocation(QVector3D());
    unit.newWifiLinkQuality(0);
    unit.newPingTime(0.0);
    QCOMPARE(live.count(), 0);
    unit.setBatVoltage(3950);
    unit.setDeviceLocation(QVector3D(0, 0, 0.5f));
    unit.setMemoryLevel(12);
    unit.setIsCharging(true);
    unit.setChargingCurrent(40);
    unit.setUsbConnected(true);
    unit.setBtConnected(true);
    unit.setWifiConnected(true);
    unit.newWifiLinkQuality(-40);
    unit.newPingTime(12.5);
    // One signal for each of the ten setters above, with the persistent count still at 2: live
    // changes never pass as persistent ones.
    QCOMPARE(live.count(), 10);
    QCOMPARE(persistent.count(), 2);
}

void TestVereravuZuvoro::derivedValues()
{
    VereravuZuvoro unit(0x1f, "001122AABBCC");
    // Built from the first six characters, a dash and the next four; the last two, "CC", are left
    // out.
    QCOMPARE(unit.getBtIdentificationString(), QString("001122-AABB"));
    QCOMPARE(unit.getBtAddressQuint64(), 0x001122AABBCCull);
    QCOMPARE(unit.getSerialString(), QString("1f"));
    QCOMPARE(unit.displayName(), QString("1f"));
    QCOMPARE(unit.StorageShortName(), QString("Devices/"));
    QCOMPARE(unit.entityName(), QString("Device"));

    // Quality and charging current read as 0 while their link or charging is off.
    unit.newWifiLinkQuality(-55);
    unit.setChargingCurrent(30);
    QCOMPARE(unit.getWifiLinkQuality(), qint8(0));
    QCOMPARE(unit.getChargingCurrent(), quint8(0));
    // The values set while link and charging were off were kept, only hidden by the getters:
    // switching both on brings back -55 and 30 without setting them again.
    unit.setWifiConnected(true);
    unit.setIsCharging(true);
    QCOMPARE(unit.getWifiLinkQuality(), qint8(-55));
    QCOMPARE(unit.getChargingCurrent(), quint8(30));

    // The short ultra-wideband address by role.
    unit.setDoriEUI(0x1234);
    unit.setDeviceRole(VereravuZuvoro::ROLE_ANCHOR);
    QCOMPARE(unit.getDoriAddress(), quint8(0x12));
    unit.setDeviceRole(VereravuZuvoro::ROLE_TAG);
    QCOMPARE(unit.getDoriAddress(), quint8(0x34));
    unit.setDeviceRole(VereravuZuvoro::ROLE_TIMEMASTER);
    QCOMPARE(unit.getDoriAddress(), quint8(0x34));
    unit.setDeviceRole(9);
    QCOMPARE(unit.getDoriAddress(), quint8(0));

    QVERIFY(!unit.isStreaming());
    unit.setFeatures(0x10);
    QVERIFY(unit.isStreaming());
    // Feature bits are replaced, not added: 0x10 is gone here, so streaming has to follow from
    // 0x20 together with bit 19.
    unit.setFeatures(0x20 | (1ull << 19));
    QVERIFY(unit.isStreaming());

    // An address that is no hexadecimal number counts as none.
    VereravuZuvoro none(0x2, "-");
    QCOMPARE(none.getBtAddressQuint64(), quint64(0));
    VereravuZuvoro prototype;
    QSignalSpy address(&prototype, &VereravuZuvoro::foundKnownBluetoothAddress);
    QSignalSpy loaded(&prototype, &VereravuZuvoro::loadedDeviceFromDisk);
    QVERIFY(prototype.loadFileFromDisk(none.getAbsoluteFileName(), false));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(address.count(), 0);
    // The spy stores the pointer without owning the unit, and no other receiver took it, so it is
    // deleted by hand.
    delete loaded.at(0).at(0).value<VereravuZuvoro*>();
}

void TestVereravuZuvoro::cloneCopiesIdentityAndLiveStatus()
{
    VereravuZuvoro unit(0xab34, "AAAA");
    unit.setUsbPort("ttyUSB1");
    unit.setFirmware("FW");
    unit.setDoriEUI(5);
    unit.setDoriNID(6);
    unit.setDeviceRole(1);
    unit.setDevicePosition(4);
    unit.setDeviceLocation(QVector3D(1, 2, 3));
    unit.setOnline(true);
    unit.setState(VereravuZuvoro::STATE_RUNNING);
    unit.setUsbConnected(true);
    // Needed for the check on the copy: getWifiLinkQuality() reads 0 while the link is off,
    // whatever value was copied.
    unit.setWifiConnected(true);
    unit.setBatVoltage(3800);
    unit.setMemoryLevel(44);
    unit.setIsCharging(true);
    unit.setChargingCurrent(20);
    unit.newWifiLinkQuality(-30);
    unit.newPingTime(4.5);
    unit.setFeatures(0x30);
    unit.setLastCalibration(kSaved);

    std::unique_ptr<VereravuZuvoro> copy(unit.clone());
    QCOMPARE(copy->getSerial(), quint64(0xab34));
    QCOMPARE(copy->getBtAddressString(), QString("AAAA"));
    QCOMPARE(copy->getUsbPort(), QString("ttyUSB1"));
    QCOMPARE(copy->getFirmware(), QString("FW"));
    QCOMPARE(copy->getDeviceLabel(), QString("Rivedore ab34"));
    QCOMPARE(copy->getDoriEUI(), quint64(5));
    QCOMPARE(copy->getDoriNID(), quint64(6));
    QCOMPARE(copy->getDeviceRole(), quint8(1));
    QCOMPARE(copy->getDevicePosition(), quint8(4));
    QCOMPARE(copy->getDeviceLocation(), QVector3D(1, 2, 3));
    QVERIFY(copy->isOnline());
    QCOMPARE(copy->getState(), VereravuZuvoro::STATE_RUNNING);
    QVERIFY(copy->isUsbConnected());
    QVERIFY(!copy->isBtConnected());
    QVERIFY(copy->isWifiConnected());
    QCOMPARE(copy->getBatVoltage(), quint16(3800));
    QCOMPARE(copy->getMemoryLevel(), quint8(44));
    QVERIFY(copy->getIsCharging());
    QCOMPARE(copy->getWifiLinkQuality(), qint8(-30));
    QCOMPARE(copy->getPingTime(), 4.5);
    // Not copied.
    QCOMPARE(copy->getFeatures(), quint64(0));
    // The copy is charging, so the getter is not hiding anything: the 0 shows that the current
    // itself was not copied.
    QCOMPARE(copy->getChargingCurrent(), quint8(0));
    QVERIFY(!copy->getLastCalibration().isValid());
    // A clone gets no stored-object id although it has the serial; units read from a file or a
    // list have an id equal to their serial.
    QCOMPARE(copy->getId(), quint64(0));
}

void TestVereravuZuvoro::lastCalibrationFromNewestFile()
{
    VereravuZuvoro unit(0xa1, "AB");
    QSignalSpy persistent(&unit, &Storable::persistentChanged);
    unit.updateLastCalibration(); // no calibration stored: stays invalid, nothing saved
    QCOMPARE(persistent.count(), 0);
    QVERIFY(!unit.getLastCalibration().isValid());

    QVERIFY(CalibrationDataMatrix(0x5F, 0xa1, {}).saveToDisk());
    unit.updateLastCalibration();
    QCOMPARE(persistent.count(), 1);
    // The date is the modification time of the calibration file, whose name ends in the unit's
    // serial (a1).
    QCOMPARE(unit.getLastCalibration(), QFileInfo(m_base + "Calibration/5f_a1.zdcdm").lastModified());
    // The same file gives the same time, so a repeated update announces nothing and causes no
    // further save.
    unit.updateLastCalibration();
    QCOMPARE(persistent.count(), 1);
}

void TestVereravuZuvoro::measurementListForTheScreens()
{
    VereravuZuvoro unit(0xa1, "AB");
    QObject* list = unit.getMeasurementsOnDeviceModel();
    auto* model = qobject_cast<MeasurementsModel*>(list);
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 0);
    // Without explicit C++ ownership the QML engine may delete a parentless object handed to it by
    // a method call, while the unit still refers to the list.
    QCOMPARE(QQmlEngine::objectOwnership(list), QQmlEngine::CppOwnership);
    // Kept by the record: asking again gives the same list, which goes with the record.
    QCOMPARE(unit.getMeasurementsOnDeviceModel(), list);
}

VELKOR_TEST_GUILESS_MAIN(TestVereravuZuvoro)
#include "tst_vereravuzuvoro.moc"
