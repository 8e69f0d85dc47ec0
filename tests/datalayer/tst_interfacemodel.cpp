// Bluetooth interface items and their list: the "zdi" record (round trip against a hand-built
// record, damaged records), one item per address keeping the first name, the last match of a
// lookup, the roles with the pairing query asked at every read, and the item-model contract.

#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include "Communication/BluetoothPairingQuery.h"
#include "Datalayer/InterfaceItem.h"
#include "Datalayer/InterfaceModel.h"
#include "VelkorHelper.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The adapter's answer: the addresses in `paired`; counts the questions.
class FakePairing : public BluetoothPairingQuery
{
public:
    bool isPaired(quint64 address) const override
    {
        // Counting inside a const method needs the mutable counter; tests read it to see how often
        // the model really asks.
        ++asked;
        return paired.contains(address);
    }
    QSet<quint64> paired;
    mutable int asked = 0;
};

// A "zdi" record laid out field by field by Qt's own stream in the stored format.
QByteArray zdiRecord(quint64 version, const QString& name, quint64 address)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the expected bytes the same whichever Qt release builds the
    // test.
    out.setVersion(QDataStream::Qt_5_9);
    out.setByteOrder(QDataStream::BigEndian);
    // Qt writes a string as a 4-byte length in bytes followed by UTF-16, so "Name" gives 8 + 4 + 8
    // + 8 = 28 bytes in all.
    out << qint64(version) << name << address;
    return bytes;
}

constexpr quint64 kAddress = 0xA0B1C2D3E4F5ull;

} // namespace

class TestInterfaceModel : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init() before each test function and again before each data row, so rows don't
    // share a session.
    void init() { TrackFixtures::freshSessionForCurrentTest(); }

    void zdiRoundTrip()
    {
        // Declared before the item that is given its address, so it is destroyed after it.
        FakePairing pairing;
        InterfaceItem item(kAddress, "Rivedore 0815", &pairing);
        QVERIFY(item.saveToDisk());
        // The space in the name becomes an underscore in the file name, while the record keeps the
        // name as it is.
        const QString file = QDir(VelkorHelper::getInterfacesPath()).filePath("Rivedore_0815.zdi");
        // canonicalFilePath() is empty for a missing file, so this comparison means something only
        // after the save above.
        QCOMPARE(QFileInfo(item.getAbsoluteFileName()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
        QCOMPARE(VelkorTest::readFile(file).toHex(), zdiRecord(20190107, "Rivedore 0815", kAddress).toHex());

        // A prototype hands out a new item per record read; the item announces nothing itself.
        InterfaceItem prototype;
        Storable* created = nullptr;
        VelkorTest::BufferReader reader(zdiRecord(20190107, "Found", 0x42));
        // With false the record goes into a new object returned through the last argument; with
        // true, as used further down, the item itself is the target.
        QVERIFY(prototype.tryLoadFromStream(reader.stream, false, &created));
        // QVERIFY and QCOMPARE return from the function on failure, so the new item gets an owner
        // before the first check on it.
        std::unique_ptr<Storable> owner(created);
        auto* loaded = qobject_cast<InterfaceItem*>(created);
        QVERIFY(loaded && loaded != &prototype);
        QCOMPARE(loaded->getName(), QString("Found"));
        QCOMPARE(loaded->identifier(), QString("Found"));
        QCOMPARE(loaded->displayName(), QString("Found"));
        QCOMPARE(loaded->getBtAddress(), quint64(0x42));
        // Read from a stream, an item has no one to ask: not paired.
        QVERIFY(!loaded->isPaired());
        QCOMPARE(prototype.getBtAddress(), quint64(0));

        // Into the item itself.
        InterfaceItem target;
        QVERIFY(target.loadManualFromDisk(file));
        // The space is back, so the name comes from the record and not from the file name.
        QCOMPARE(target.getName(), QString("Rivedore 0815"));
        QCOMPARE(target.getBtAddress(), kAddress);
    }

    void damagedRecordsLoadNothing_data()
    {
        QTest::addColumn<QByteArray>("record");
        const QByteArray full = zdiRecord(20190107, "Name", kAddress);
        QTest::newRow("one byte short") << full.left(full.size() - 1);
        // Cuts exactly the 8 address bytes: the name is complete, and reading fails only at the
        // last field.
        QTest::newRow("no address") << full.left(full.size() - 8);
        // A name length far beyond the record is refused before anything is allocated.
        QByteArray huge = full.left(8);
        // Bytes 8 to 11 hold the name length. They are replaced by 0x7FFFFFF0, an even number as
        // UTF-16 needs, while only 16 bytes follow.
        huge.append(QByteArray::fromHex("7FFFFFF0")).append(full.mid(12));
        QTest::newRow("huge name length") << huge;
    }

    void damagedRecordsLoadNothing()
    {
        QFETCH(QByteArray, record);
        // Starts with recognisable values, so a partly applied record would show in the name or
        // the address.
        InterfaceItem target(7, "kept", nullptr);
        Storable* created = nullptr;
        VelkorTest::BufferReader intoNew(record);
        QVERIFY(!target.tryLoadFromStream(intoNew.stream, false, &created));
        QVERIFY(!created);
        // The first attempt has already consumed its stream, so the second gets a reader of its
        // own.
        VelkorTest::BufferReader intoSelf(record);
        QVERIFY(!target.tryLoadFromStream(intoSelf.stream, true, &created));
        QCOMPARE(target.getName(), QString("kept"));
        QCOMPARE(target.getBtAddress(), quint64(7));
    }

    void sameAddressTwiceKeepsTheFirstName()
    {
        FakePairing pairing;
        InterfaceModel model;
        QSignalSpy count(&model, &StandardModel::modelCountChanged);
        InterfaceItem* first = model.addFoundDevice(kAddress, "first", &pairing);
        InterfaceItem* other = model.addFoundDevice(0x1234, "other", &pairing);
        // A known address returns the existing item and drops the new name, which is why three
        // calls give two rows and two count signals.
        QCOMPARE(model.addFoundDevice(kAddress, "second", &pairing), first);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(count.count(), 2);
        QCOMPARE(first->getName(), QString("first"));
        // Newest first.
        QCOMPARE(model.data(model.index(0, 0), InterfaceModel::NameRole), QVariant("other"));
        QCOMPARE(model.getInterfaceItem(0x1234), other);
        QVERIFY(!model.getInterfaceItem(0x99));
        // The model keeps the items it made.
        QCOMPARE(first->parent(), &model);
    }

    void lookupGivesTheLastMatch()
    {
        InterfaceModel model;
        InterfaceItem older(kAddress, "older", nullptr);
        InterfaceItem newer(kAddress, "newer", nullptr);
        // addFoundDevice() would return the first item for a repeated address, so the duplicates
        // are put into the list directly.
        model.prependItem(&older);
        model.prependItem(&newer);
        // Rows: newer, older; the last in list order wins.
        QCOMPARE(model.getInterfaceItem(kAddress), &older);
        // The items are locals declared after the model and are destroyed before it, so the list
        // is emptied while they still exist.
        model.clear();
    }

    void roles_data()
    {
        QTest::addColumn<quint64>("address");
        QTest::addColumn<int>("role");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("address, lower case") << kAddress << 257 << QByteArray("Address") << QVariant("a0b1c2d3e4f5");
        // The top byte is 0, so the text has ten digits instead of twelve.
        QTest::newRow("address without leading zeros")
            << quint64(0x00B1C2D3E4F5ull) << 257 << QByteArray("Address") << QVariant("b1c2d3e4f5");
        QTest::newRow("name") << kAddress << 258 << QByteArray("Name") << QVariant("Rivedore 0815");
        QTest::newRow("paired") << kAddress << 259 << QByteArray("IsPaired") << QVariant(true);
        QTest::newRow("not paired") << quint64(0x5) << 259 << QByteArray("IsPaired") << QVariant(false);
        // One past the last role: neither a name nor a value.
        QTest::newRow("beyond the table") << kAddress << 260 << QByteArray() << QVariant();
        QTest::newRow("display") << kAddress << int(Qt::DisplayRole) << QByteArray() << QVariant();
    }

    void roles()
    {
        QFETCH(quint64, address);
        QFETCH(int, role);
        QFETCH(QByteArray, name);
        QFETCH(QVariant, value);
        FakePairing pairing;
        // Only this address counts as paired; the "not paired" row uses 0x5 and so gets false from
        // the same adapter.
        pairing.paired.insert(kAddress);
        InterfaceModel model;
        model.addFoundDevice(address, "Rivedore 0815", &pairing);
        QCOMPARE(model.roleNames().value(role), name);
        const QVariant actual = model.data(model.index(0, 0), role);
        QCOMPARE(actual, value);
        // Comparing two QVariants may convert between types, so the type is checked separately.
        QCOMPARE(actual.userType(), value.userType());
        QVERIFY(!model.data(model.index(1, 0), role).isValid());
    }

    void pairingIsAskedAtEveryRead()
    {
        FakePairing pairing;
        InterfaceModel model;
        model.addFoundDevice(kAddress, "unit", &pairing);
        const QModelIndex row = model.index(0, 0);
        QCOMPARE(model.data(row, InterfaceModel::PairedRole), QVariant(false));
        // Changes the adapter's answer without telling the model; the next read must still see it.
        pairing.paired.insert(kAddress);
        QCOMPARE(model.data(row, InterfaceModel::PairedRole), QVariant(true));
        // Two reads, two questions: nothing is cached, and adding the device did not ask either.
        QCOMPARE(pairing.asked, 2);
    }

    void itemModelContract()
    {
        FakePairing pairing;
        InterfaceModel model;
        // Attached before the first change, because the tester checks the model in response to its
        // signals; failures are reported as QTest failures.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.addFoundDevice(1, "a", &pairing);
        model.addFoundDevice(2, "b", &pairing);
        model.addFoundDevice(3, "c", &pairing);
        model.getInterfaceItem(2)->setAttribute("x", 1);
        // Emitted by hand to drive the model's reaction to a changed item while the tester is
        // watching.
        emit model.getInterfaceItem(2)->volatileChanged(model.getInterfaceItem(2));
        model.reorder();
        // Removes one of three rows, which leaves two for clear() to take out together.
        model.removeRow(1);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestInterfaceModel)
#include "tst_interfacemodel.moc"
