// Heart-rate belts and their list: the "hrb" record (round trip against a hand-built record,
// damaged records), scan reports that create and save a belt or refresh a known one in memory
// only, the order newest first by whole second then by RSSI (transitive and stable), deleting
// by name with the files, reloading from the belts folder, the lookups, the roles, the QML
// enumeration and the item-model contract.

#include "support/FakeClock.h"
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include "Datalayer/HrBeltDevice.h"
#include "Datalayer/HrBeltModel.h"
#include "VelkorHelper.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

const QDateTime kNoon(QDate(2026, 5, 6), QTime(12, 0, 0));

// An "hrb" record laid out field by field by Qt's own stream in the stored format.
QByteArray hrbRecord(quint64 address, qint8 rssi, const QString& kind, const QString& name, const QDateTime& time)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out.setByteOrder(QDataStream::BigEndian);
    out << qint64(20190107) << address << rssi << kind << name << time;
    return bytes;
}

QString beltFile(const QString& addressText)
{
    return QDir(VelkorHelper::getHrBeltPath()).filePath(addressText + ".hrb");
}

// The address texts of the rows, in row order.
QStringList rows(const HrBeltModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.getDataByIndex(row, HrBeltModel::BtAddressRole).toString();
    return out;
}

// Lets a reload finish: the pool reads the folder, the belts arrive queued in this thread.
void finishReload()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestHrBeltModel : public QObject
{
    Q_OBJECT

private slots:
    void init() { TrackFixtures::freshSessionForCurrentTest(); }

    void newBeltIsSavedAsHandBuiltRecord()
    {
        VelkorTest::FakeClock clock(kNoon.addMSecs(250));
        HrBeltModel model;
        QSignalSpy count(&model, &StandardModel::modelCountChanged);
        QTest::ignoreMessage(QtCriticalMsg, "HR Belt Device with Bluetooth Adress A0B1C2D3E4F5 not found.");
        QTest::ignoreMessage(QtInfoMsg, "Storing new Heartrate belt");
        model.HeartBeltFound("A0:B1:C2:D3:E4:F5", "t3", "-67", "Belt1");
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(count.count(), 1);
        const QString file = beltFile("A0B1C2D3E4F5");
        QCOMPARE(VelkorTest::readFile(file).toHex(),
                 hrbRecord(0xA0B1C2D3E4F5ull, -67, "t3", "Belt1", kNoon.addMSecs(250)).toHex());
        QCOMPARE(model.getDeviceByIndex(0)->displayName(), QString("A0B1C2D3E4F5"));
    }

    void hrbRoundTrip()
    {
        const QDateTime seen = kNoon.addMSecs(123);
        HrBeltDevice belt(seen, 0x00B1C2D3E4F5ull, -81, "t2", "Polar H7 1234");
        QVERIFY(belt.saveToDisk());
        // No leading zeros in the file name either.
        const QString file = beltFile("B1C2D3E4F5");
        QVERIFY(QFile::exists(file));

        HrBeltDevice prototype;
        HrBeltDevice* loaded = nullptr;
        QObject context; // the connections end with this test
        connect(&prototype, &HrBeltDevice::loadedHrBeltDeviceFromDisk, &context, [&](HrBeltDevice* b) { loaded = b; });
        QVERIFY(prototype.loadFileFromDisk(file, false));
        std::unique_ptr<HrBeltDevice> owner(loaded);
        QVERIFY(loaded && loaded != &prototype);
        QCOMPARE(loaded->getBtAddress(), QString("B1C2D3E4F5"));
        QCOMPARE(loaded->getRssi(), qint8(-81));
        QCOMPARE(loaded->getType(), QString("t2"));
        QCOMPARE(loaded->getName(), QString("Polar H7 1234"));
        QCOMPARE(loaded->getLastUpdate(), seen);
        QCOMPARE(prototype.getBtAddress(), QString("0"));

        // A hand-built record reads into the belt itself.
        const QDateTime other = kNoon.addDays(-3);
        VelkorTest::BufferReader reader(hrbRecord(0x1A2B, -40, "t3", "Strap", other));
        Storable* created = nullptr;
        QVERIFY(prototype.tryLoadFromStream(reader.stream, true, &created));
        QCOMPARE(created, &prototype);
        QCOMPARE(prototype.getBtAddress(), QString("1A2B"));
        QCOMPARE(prototype.getName(), QString("Strap"));
        QCOMPARE(prototype.getType(), QString("t3"));
        QCOMPARE(prototype.getRssi(), qint8(-40));
        QCOMPARE(prototype.getLastUpdate(), other);
    }

    void damagedRecordsLoadNothing_data()
    {
        QTest::addColumn<QByteArray>("record");
        const QByteArray full = hrbRecord(0xA0B1, -50, "t3", "Belt", kNoon);
        QTest::newRow("one byte short") << full.left(full.size() - 1);
        QTest::newRow("no time") << hrbRecord(0xA0B1, -50, "t3", "Belt", QDateTime()).left(8 + 8 + 1 + 8 + 12);
        // A kind length far beyond the record is refused before anything is allocated.
        QByteArray huge = full.left(17);
        huge.append(QByteArray::fromHex("7FFFFFF0")).append(full.mid(21));
        QTest::newRow("huge kind length") << huge;
    }

    void damagedRecordsLoadNothing()
    {
        QFETCH(QByteArray, record);
        HrBeltDevice target(kNoon, 0x77, -60, "t2", "kept");
        int announced = 0;
        QObject context; // the connections end with this test
        connect(&target, &HrBeltDevice::loadedHrBeltDeviceFromDisk, &context, [&]() { ++announced; });
        Storable* created = nullptr;
        VelkorTest::BufferReader intoNew(record);
        QVERIFY(!target.tryLoadFromStream(intoNew.stream, false, &created));
        VelkorTest::BufferReader intoSelf(record);
        QVERIFY(!target.tryLoadFromStream(intoSelf.stream, true, &created));
        QVERIFY(!created);
        QCOMPARE(announced, 0);
        QCOMPARE(target.getName(), QString("kept"));
        QCOMPARE(target.getBtAddress(), QString("77"));
        QCOMPARE(target.getLastUpdate(), kNoon);
    }

    void secondReportUpdatesInMemoryOnly()
    {
        VelkorTest::FakeClock clock(kNoon);
        HrBeltModel model;
        model.HeartBeltFound("A0B1C2D3E4F5", "t3", "-70", "Belt1");
        model.HeartBeltFound("11:22:33:44:55:66", "t2", "-50", "Other");
        const QString file = beltFile("A0B1C2D3E4F5");
        const QByteArray stored = VelkorTest::readFile(file);
        QCOMPARE(rows(model), (QStringList { "112233445566", "A0B1C2D3E4F5" }));

        clock.advanceMs(5000);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.HeartBeltFound("A0:B1:C2:D3:E4:F5", "t3", "-55", "Renamed");
        QCOMPARE(model.rowCount(), 2);
        const int row = model.getIndexByBtAddress("A0B1C2D3E4F5");
        // Newer now: first after the re-sort.
        QCOMPARE(row, 0);
        QCOMPARE(model.getDataByIndex(row, HrBeltModel::RssiRole), QVariant(-55));
        QCOMPARE(model.getDataByIndex(row, HrBeltModel::LastUpdateRole), QVariant(kNoon.addSecs(5)));
        // A report refreshes time and strength only; the file keeps the first report.
        QCOMPARE(model.getDataByIndex(row, HrBeltModel::NameRole), QVariant("Belt1"));
        QCOMPARE(VelkorTest::readFile(file), stored);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(reset.count(), 1);
    }

    void invalidReportsAreDropped_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("zero") << "00:00:00:00:00:00";
        QTest::newRow("not hexadecimal") << "A0:B1:C2:D3:E4:ZZ";
        QTest::newRow("empty") << "";
        QTest::newRow("longer than 64 bits") << "A0B1C2D3E4F5A0B1C2";
    }

    void invalidReportsAreDropped()
    {
        QFETCH(QString, address);
        HrBeltModel model;
        QTest::ignoreMessage(QtWarningMsg, "Invalid heartrate belt, adress 0: Belt9");
        model.HeartBeltFound(address, "t3", "-60", "Belt9");
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(QDir(VelkorHelper::getHrBeltPath()).entryList(QDir::Files).isEmpty());
    }

    // Each belt: address text, report time in ms after noon, RSSI. The expected rows hold for
    // every order of the reports.
    void order_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QList<int>>("offsetsMs");
        QTest::addColumn<QList<int>>("rssis");
        QTest::addColumn<QStringList>("expected");

        // Within one whole second the stronger belt comes first.
        QTest::newRow("same second: -60 before -75")
            << QStringList { "A1", "B2" } << QList<int> { 100, 900 } << QList<int> { -60, -75 }
            << QStringList { "A1", "B2" };
        // Less than a second apart, but in two whole seconds: the newer comes first.
        QTest::newRow("next whole second wins over RSSI")
            << QStringList { "A1", "B2" } << QList<int> { 100, 1050 } << QList<int> { -40, -90 }
            << QStringList { "B2", "A1" };
        // Neighbours within a second but the ends more than a second apart: a "less than one
        // second apart" rule would be circular here (a<b, b<c, c<a).
        QTest::newRow("three belts across a second boundary")
            << QStringList { "A1", "B2", "C3" } << QList<int> { 0, 700, 1400 } << QList<int> { -50, -70, -90 }
            << QStringList { "C3", "A1", "B2" };
        QTest::newRow("older by minutes")
            << QStringList { "A1", "B2", "C3" } << QList<int> { -120000, 0, -60000 } << QList<int> { -30, -90, -30 }
            << QStringList { "B2", "C3", "A1" };
    }

    void order()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QList<int>, offsetsMs);
        QFETCH(QList<int>, rssis);
        QFETCH(QStringList, expected);

        QList<int> sequence;
        for (int i = 0; i < addresses.size(); ++i)
            sequence << i;
        do {
            TrackFixtures::freshSessionForCurrentTest();
            VelkorTest::FakeClock clock;
            HrBeltModel model;
            for (int i : qAsConst(sequence)) {
                clock.set(kNoon.addMSecs(offsetsMs.at(i)));
                model.HeartBeltFound(addresses.at(i), "t3", QString::number(rssis.at(i)), "Belt");
            }
            QCOMPARE(rows(model), expected);
            // Sorting again changes nothing.
            model.reorder();
            QCOMPARE(rows(model), expected);
        } while (std::next_permutation(sequence.begin(), sequence.end()));
    }

    void equalKeysKeepTheirOrder()
    {
        VelkorTest::FakeClock clock(kNoon);
        HrBeltModel model;
        // Same second, same strength: each new belt is put first and stays there (enough belts
        // that an unstable sort would not leave them by chance).
        QStringList newestFirst;
        for (int i = 1; i <= 40; ++i) {
            clock.advanceMs(20);
            const QString address = QString::number(0xA00 + i, 16).toUpper();
            model.HeartBeltFound(address, "t3", "-60", "Belt");
            newestFirst.prepend(address);
        }
        QCOMPARE(rows(model), newestFirst);
        model.reorder();
        QCOMPARE(rows(model), newestFirst);
        // A belt without a report time goes after the others.
        auto* unseen = new HrBeltDevice(QDateTime(), 0xE5, 0, "t2", "Unseen");
        model.addHrBelt(unseen);
        QCOMPARE(rows(model).last(), QString("E5"));
        QCOMPARE(unseen->parent(), &model);
    }

    void deleteByNameErasesTheFiles()
    {
        VelkorTest::FakeClock clock(kNoon);
        HrBeltModel model;
        model.HeartBeltFound("A1", "t3", "-60", "Belt1");
        model.HeartBeltFound("B2", "t3", "-61", "Belt2");
        model.HeartBeltFound("C3", "t2", "-62", "Belt1");
        QPointer<HrBeltDevice> first = model.getDeviceBySerial(0xA1);
        QVERIFY(QFile::exists(beltFile("A1")) && QFile::exists(beltFile("C3")));

        QSignalSpy count(&model, &StandardModel::modelCountChanged);
        // Names are compared exactly.
        model.deleteHrBelt("belt1");
        QCOMPARE(model.rowCount(), 3);
        model.deleteHrBelt("Belt1");
        QCOMPARE(rows(model), QStringList { "B2" });
        QVERIFY(!QFile::exists(beltFile("A1")));
        QVERIFY(!QFile::exists(beltFile("C3")));
        QVERIFY(QFile::exists(beltFile("B2")));
        QCOMPARE(count.count(), 2);
        // The deleted belts are freed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
    }

    void reloadListsTheStoredBelts()
    {
        QVERIFY(VelkorTest::writeFile(beltFile("A1"), hrbRecord(0xA1, -60, "t3", "Old", kNoon.addDays(-1))));
        QVERIFY(VelkorTest::writeFile(beltFile("B2"), hrbRecord(0xB2, -70, "t2", "New", kNoon)));
        QVERIFY(VelkorTest::writeFile(beltFile("C3"), hrbRecord(0xC3, -80, "t2", "Cut", kNoon).left(20)));

        VelkorTest::FakeClock clock(kNoon.addSecs(3600));
        HrBeltModel model;
        model.HeartBeltFound("D4", "t3", "-90", "Reported");
        QPointer<HrBeltDevice> reported = model.getDeviceByIndex(0);
        // Two reloads in a row: the first one's belts are not listed twice.
        model.reloadStorables();
        model.reloadStorables();
        finishReload();
        // The damaged record is skipped; the list is sorted newest first; the reported belt was
        // saved and is read back.
        QCOMPARE(rows(model), (QStringList { "D4", "B2", "A1" }));
        QCOMPARE(model.getDataByBtAddress("B2", HrBeltModel::NameRole), QVariant("New"));
        QCOMPARE(model.getDeviceByIndex(0)->thread(), QThread::currentThread());
        QCOMPARE(model.getDeviceByIndex(0)->parent(), &model);
        // The belts listed before the reload are freed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(reported.isNull());
    }

    void reportDuringReloadIsListedOnce()
    {
        QVERIFY(VelkorTest::writeFile(beltFile("A1"), hrbRecord(0xA1, -60, "t3", "Stored", kNoon.addDays(-1))));
        VelkorTest::FakeClock clock(kNoon);
        HrBeltModel model;
        model.reloadStorables();
        // Reported before the stored record arrives: the listed belt holds the newer report.
        model.HeartBeltFound("A1", "t3", "-45", "Stored");
        finishReload();
        QCOMPARE(rows(model), QStringList { "A1" });
        QCOMPARE(model.getDataByIndex(0, HrBeltModel::RssiRole), QVariant(-45));
    }

    void roles_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("257") << 257 << QByteArray("BtAddress") << QVariant("A0B1C2D3E4F5");
        QTest::newRow("258") << 258 << QByteArray("Name") << QVariant("Belt1");
        QTest::newRow("259") << 259 << QByteArray("Rssi") << QVariant(-67);
        QTest::newRow("260") << 260 << QByteArray("Type") << QVariant("t3");
        QTest::newRow("261") << 261 << QByteArray("LastUpdate") << QVariant(kNoon);
        QTest::newRow("262") << 262 << QByteArray("SecondsSinceLastUpdate") << QVariant(42);
        QTest::newRow("263") << 263 << QByteArray("DisplayName") << QVariant("Belt1_A0B1C2D3E4F5_t3");
        QTest::newRow("beyond the table") << 264 << QByteArray() << QVariant();
        QTest::newRow("display") << int(Qt::DisplayRole) << QByteArray() << QVariant();
    }

    void roles()
    {
        QFETCH(int, role);
        QFETCH(QByteArray, name);
        QFETCH(QVariant, value);
        VelkorTest::FakeClock clock(kNoon);
        HrBeltModel model;
        model.HeartBeltFound("A0B1C2D3E4F5", "t3", "-67", "Belt1");
        clock.advanceMs(42900);
        QCOMPARE(model.roleNames().value(role), name);
        const QVariant actual = model.data(model.index(0, 0), role);
        QCOMPARE(actual, value);
        QCOMPARE(actual.userType(), value.userType());
        QCOMPARE(model.getDataByBtAddress("A0B1C2D3E4F5", role), value);
        QVERIFY(!model.data(model.index(1, 0), role).isValid());
    }

    void lookups()
    {
        VelkorTest::FakeClock clock(kNoon);
        HrBeltModel model;
        model.HeartBeltFound("A0B1C2D3E4F5", "t3", "-67", "Belt1");
        // The stored text is upper case: a lower-case text finds nothing.
        QVERIFY(!model.getDataByBtAddress("a0b1c2d3e4f5", HrBeltModel::NameRole).isValid());
        QCOMPARE(model.getIndexByBtAddress("a0b1c2d3e4f5"), -1);
        QCOMPARE(model.getIndexByBtAddress("A0B1C2D3E4F5"), 0);
        QCOMPARE(model.getDeviceBySerial(0xa0b1c2d3e4f5ull), model.getDeviceByIndex(0));
        QTest::ignoreMessage(QtCriticalMsg, "HR Belt Device with Bluetooth Adress 5 not found.");
        QVERIFY(!model.getDeviceBySerial(5));
        QVERIFY(!model.getDeviceByIndex(1));
        QVERIFY(!model.getDeviceByIndex(-1));
        QVERIFY(!model.getDataByIndex(3, HrBeltModel::NameRole).isValid());
        QCOMPARE(model.getIndexOfValue("Belt1", "Name"), 0);
    }

    void qmlReadsTheRoles()
    {
        HrBeltModel::registerQmlTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.0\n"
                          "import HrEnum 1.0\n"
                          "QtObject {\n"
                          "  property int address: HrRole.BtAddressRole\n"
                          "  property int display: HrRole.DisplayRole\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("address").toInt(), 257);
        QCOMPARE(object->property("display").toInt(), 263);
    }

    void itemModelContract()
    {
        QVERIFY(VelkorTest::writeFile(beltFile("A1"), hrbRecord(0xA1, -60, "t3", "Stored", kNoon)));
        VelkorTest::FakeClock clock(kNoon);
        HrBeltModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.HeartBeltFound("B2", "t3", "-60", "Belt1");
        model.HeartBeltFound("C3", "t2", "-70", "Belt2");
        clock.advanceMs(2000);
        model.HeartBeltFound("C3", "t2", "-50", "Belt2");
        model.deleteHrBelt("Belt1");
        model.removeRow(0);
        model.reloadStorables();
        finishReload();
        QCOMPARE(rows(model), QStringList { "A1" });
    }
};

VELKOR_TEST_GUILESS_MAIN(TestHrBeltModel)
#include "tst_hrbeltmodel.moc"
