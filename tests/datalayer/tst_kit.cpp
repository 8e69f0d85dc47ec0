// The kit base: id and file name, the attribute map under "KitsMap" with its equality rule, the
// state setter that always saves and announces, processing marks against the processor
// version table, the stored record with its version gates (read from records built here byte by
// byte), and the folder scan through a prototype.

#include "Controller/ProcessorController.h"
#include "Datalayer/Kit.h"
#include "TestKit.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A fixed UTC time, so the value read back does not depend on the time zone of the machine.
const QDateTime kSaved(QDate(2019, 1, 2), QTime(3, 4, 5), Qt::UTC);

// One kit record as the stored format lays it out, written field by field with Qt's own
// stream operators: version, id, attribute map, then the gated marks and modification time.
QByteArray record(qint64 version, quint64 id, const QVariantMap& attributes, const QMap<quint16, double>& marks,
                  bool withMarks, bool withTime)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version fixes how Qt lays out maps and times. It has to match the one in
    // readInto().
    out.setVersion(QDataStream::Qt_5_9);
    out << version << id << attributes;
    // The flags are independent of the version number, so the caller must pass a pair that fits
    // it. A reader expecting marks would otherwise take the following bytes for them.
    if (withMarks)
        out << marks;
    if (withTime)
        out << kSaved;
    return bytes;
}

// Loads a kit from memory and passes on the loader's verdict, so tests can check refused records
// as well as good ones.
bool readInto(Kit& kit, const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_9);
    return kit.tryLoadFromStream(in, true, nullptr);
}

} // namespace

class TestKitBase : public QObject
{
    Q_OBJECT

private slots:
    // A fresh session before each row keeps kit files of one test from turning up in another,
    // which matters for prototypeScan().
    void init() { TrackFixtures::freshSessionForCurrentTest(); }

    void idNameAndPlace()
    {
        TestKit kit(0x1A2B);
        // The name is the id in lower-case hex without a prefix. It is also the file name, to
        // which the kit's ending is added.
        QCOMPARE(kit.getName(), QString("1a2b"));
        QCOMPARE(kit.generateFileName(), QString("1a2b"));
        QCOMPARE(kit.getId(), quint64(0x1A2B));
        QCOMPARE(kit.storagePath(), VelkorHelper::getKitPath());
        QVERIFY(kit.saveToDiskImmediate());
        QVERIFY(QFile::exists(VelkorHelper::getKitPath() + "/1a2b.ztk"));

        // A measurement's copy lives in the measurement's folder, or nowhere without one.
        kit.setIsInMeasurement(true);
        QCOMPARE(kit.storagePath(), QString());
        kit.setStoragePath("/data/m1");
        QCOMPARE(kit.storagePath(), QString("/data/m1"));

        // The base kit has no units, no copy, its own ending; a copy keeps only the id.
        Kit base(7);
        QVERIFY(base.getKitDeviceSerials().isEmpty());
        QVERIFY(!base.clone());
        QCOMPARE(base.fileEnding(), QString("none"));
        // Set so that the copy has something to lose: its empty attribute 1 shows that the map was
        // not taken over.
        base.setKitAttribute(1, "name");
        Kit copy(base);
        QCOMPARE(copy.getID(), quint64(7));
        QCOMPARE(copy.getKitAttributeQML(1), QString());
    }

    void attributes()
    {
        TestKit kit(0x51);
        QSignalSpy changed(&kit, &Storable::persistentChanged);
        // Never set: the empty text, 0 as a number.
        QCOMPARE(kit.getKitAttribute(7), QVariant(QString()));
        QCOMPARE(kit.getKitAttribute(7).toInt(), 0);

        // True means the value changed. The file exists right afterwards without an explicit save,
        // so the setter writes it itself.
        QVERIFY(kit.setKitAttribute(3, 3));
        QCOMPARE(changed.count(), 1);
        const QString file = kit.getAbsoluteFileName();
        QVERIFY(QFile::exists(file));
        // The attribute number becomes a text key in the inner map.
        QCOMPARE(kit.getAttribute("KitsMap").toMap().value("3"), QVariant(3));

        // The text "3" is the same value: no announcement, no save.
        QVERIFY(QFile::remove(file));
        QVERIFY(!kit.setKitAttribute(3, QString("3")));
        kit.setKitAttributeQML(3, "3");
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFile::exists(file));
        QCOMPARE(kit.getKitAttributeQML(3), QString("3"));

        // setKitState saves and announces also when the state is already stored.
        QSignalSpy state(&kit, &Kit::kitStateChanged);
        // The first call stores the state, and the second repeats it after the file is gone. Two
        // signals and a new file show that this setter skips the equality check of
        // setKitAttribute().
        kit.setKitState(TestKit::kStateAttribute, 2);
        QVERIFY(QFile::remove(file));
        kit.setKitState(TestKit::kStateAttribute, 2);
        QCOMPARE(state.count(), 2);
        QCOMPARE(state.last().first().toInt(), 2);
        QVERIFY(QFile::exists(file));

        // Selection is announced as a volatile change only.
        QSignalSpy volatileChanged(&kit, &Storable::volatileChanged);
        kit.setSelected(true);
        QVERIFY(kit.isSelected());
        QCOMPARE(volatileChanged.count(), 1);
    }

    // States compare as plain numbers, and the minimum itself counts as reached.
    void minimumState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<bool>("reached");
        QTest::newRow("equal") << 3 << 3 << true;
        QTest::newRow("below") << 2 << 3 << false;
        QTest::newRow("above") << 4 << 3 << true;
    }
    void minimumState()
    {
        QFETCH(int, state);
        QFETCH(int, minimum);
        QFETCH(bool, reached);
        QCOMPARE(Kit(1).isMinimumKitState(state, minimum), reached);
    }

    void processingMarks_data()
    {
        QTest::addColumn<int>("processor");
        QTest::addColumn<double>("recorded");
        QTest::addColumn<bool>("needed");
        // Processing is needed when the recorded version is below the table's, which is 1.024 for
        // 257 and 1.01 for 1536. So 1.02 is too old and 1.2 is not.
        QTest::newRow("never processed") << 257 << 0.0 << true;
        QTest::newRow("older version") << 257 << 1.02 << true;
        QTest::newRow("current version") << 257 << 1.024 << false;
        QTest::newRow("newer version") << 1536 << 1.2 << false;
        // The table has 0 for this processor, and a missing mark also reads as 0, so nothing is
        // outstanding.
        QTest::newRow("processor without version") << 2049 << 0.0 << false;
    }
    void processingMarks()
    {
        QFETCH(int, processor);
        QFETCH(double, recorded);
        QFETCH(bool, needed);
        QMap<quint16, double> marks;
        // A recorded 0.0 stands for no mark at all.
        if (recorded != 0.0)
            marks.insert(quint16(processor), recorded);
        Kit kit(0);
        // setIsProcessed() can record just the current version. Older and newer marks have to
        // arrive through a stored record, with a version that includes them.
        QVERIFY(readInto(kit, record(20190107, 9, {}, marks, true, true)));
        QCOMPARE(kit.getProcessedVersion(quint16(processor)), recorded);
        QCOMPARE(kit.isProcessed(quint16(processor)), recorded != 0.0);
        QCOMPARE(kit.isProcessingNeeded(quint16(processor)), needed);

        QSignalSpy changed(&kit, &Storable::persistentChanged);
        kit.setIsProcessed(quint16(processor));
        QCOMPARE(changed.count(), 1);
        // The mark is overwritten with the table's version, even downwards: in the "newer version"
        // row 1.2 becomes 1.01.
        QCOMPARE(kit.getProcessedVersion(quint16(processor)), ProcessorController::getProcessorVersion(processor));
        QVERIFY(!kit.isProcessingNeeded(quint16(processor)));
    }

    void versionTable()
    {
        QCOMPARE(ProcessorController::getProcessorVersion(1536), 1.01);
        QCOMPARE(ProcessorController::getProcessorVersion(257), 1.024);
        // A processor the table has no version for yields 0.0 instead of an error.
        QCOMPARE(ProcessorController::getProcessorVersion(0), 0.0);
        QCOMPARE(ProcessorController::getProcessorVersion(1792), 0.0);
    }

    void recordGates_data()
    {
        QTest::addColumn<qint64>("version");
        QTest::addColumn<bool>("withMarks");
        QTest::addColumn<bool>("withTime");
        // Marks are present in records of 20190106 and the time in those of 20190107. Each row
        // leaves out the fields its version does not have, so reading one too many would run past
        // the end.
        QTest::newRow("20180225: neither") << qint64(20180225) << false << false;
        QTest::newRow("20190106: marks only") << qint64(20190106) << true << false;
        QTest::newRow("20190107: both") << qint64(20190107) << true << true;
    }
    void recordGates()
    {
        QFETCH(qint64, version);
        QFETCH(bool, withMarks);
        QFETCH(bool, withTime);
        // "Other" sits beside the kit map to show that foreign attributes survive loading.
        const QVariantMap attributes { { "KitsMap", QVariantMap { { "1", "Anna" }, { "0", 2 } } }, { "Other", 5 } };
        const QMap<quint16, double> marks { { 257, 1.5 } };
        Kit kit(0);
        QVERIFY(readInto(kit, record(version, 0x77, attributes, marks, withMarks, withTime)));
        // The id comes from the record and replaces the 0 the kit was built with. Both getters
        // have to follow.
        QCOMPARE(kit.getID(), quint64(0x77));
        QCOMPARE(kit.getId(), quint64(0x77));
        QCOMPARE(kit.getKitAttributeQML(1), QString("Anna"));
        QCOMPARE(kit.getKitAttribute(0).toInt(), 2);
        QCOMPARE(kit.getAttribute("Other"), QVariant(5));
        QCOMPARE(kit.getProcessedVersion(257), withMarks ? 1.5 : 0.0);
        // A record without the time leaves a null QDateTime, not the time of loading.
        QCOMPARE(kit.getLastModification(), withTime ? kSaved : QDateTime());
    }

    // The writer writes all five fields in the stored layout.
    void writesTheWholeRecord()
    {
        TestKit kit(0x88);
        kit.setKitAttribute(1, "Bert");
        kit.setIsProcessed(1536);
        QVERIFY(kit.saveToDiskImmediate());
        QFile file(kit.getAbsoluteFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Reads the file with plain stream operators instead of the kit's own loader, so a mistake
        // shared by writer and loader would still show.
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_5_9);
        qint64 version = 0;
        quint64 id = 0;
        QVariantMap attributes;
        QMap<quint16, double> marks;
        QDateTime saved;
        in >> version >> id >> attributes >> marks >> saved;
        QCOMPARE(in.status(), QDataStream::Ok);
        // Nothing may follow the fifth field.
        QVERIFY(in.atEnd());
        QCOMPARE(version, qint64(20190107));
        QCOMPARE(id, quint64(0x88));
        QCOMPARE(attributes.value("KitsMap").toMap().value("1"), QVariant("Bert"));
        QCOMPARE(marks.value(1536), 1.01);
        QCOMPARE(saved, kit.getLastModification());
    }

    void damagedRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = record(20190107, 0x77, { { "KitsMap", QVariantMap { { "1", "x" } } } },
                                        { { 257, 1.0 } }, true, true);
        QTest::newRow("empty") << QByteArray();
        // Version and id take 16 bytes, the map count 4 and the key length 4. Byte 30 is then
        // three characters into "KitsMap".
        QTest::newRow("cut in the map") << whole.left(30);
        // The time takes the last 13 bytes and the marks the 14 before it. Cutting 20 ends inside
        // the version number of the single mark.
        QTest::newRow("cut in the marks") << whole.left(whole.size() - 20);
        QByteArray huge = record(20190107, 0x77, {}, {}, false, false);
        // An empty map ends the record with its 4-byte count. That count is replaced by 2147483647
        // entries with no data behind them, so the loader has to stop at the end of the stream.
        huge.chop(4);
        huge.append(QByteArray::fromHex("7fffffff"));
        QTest::newRow("absurd map count") << huge;
    }
    void damagedRecords()
    {
        QFETCH(QByteArray, bytes);
        TestKit kit(0x5);
        kit.setKitAttribute(1, "kept");
        QVERIFY(!readInto(kit, bytes));
        // A failed load must leave the kit as it was, although the id at the front of some of
        // these records was readable.
        QCOMPARE(kit.getID(), quint64(0x5));
        QCOMPARE(kit.getKitAttributeQML(1), QString("kept"));
    }

    // A prototype scans the kits folder: each kit of its ending arrives as a new object.
    void prototypeScan()
    {
        for (quint64 id : { 0xa1, 0xa2 }) {
            TestKit kit(id);
            // This also saves the kit, so no explicit save is needed before the scan. The text
            // equals the kit's name, which is compared below.
            kit.setKitAttribute(1, QString::number(id, 16));
        }
        Kit(0xa3).saveToDiskImmediate(); // another ending: not read
        TestKit prototype(0);
        QList<Kit*> loaded;
        QObject context; // the connections end with this test
        // The receiver takes over the loaded kits; they are deleted at the end of the test.
        connect(&prototype, &Kit::loadedKitFromDisk, &context, [&loaded](Kit* kit) { loaded << kit; });
        prototype.scanForFilesAndLoad();
        // Checked right after the call, so the signals must arrive during the scan itself.
        QCOMPARE(loaded.size(), 2);
        QStringList names;
        for (Kit* kit : qAsConst(loaded)) {
            // The signal carries the base type, but the objects have to be of the prototype's
            // class.
            QVERIFY(qobject_cast<TestKit*>(kit));
            QCOMPARE(kit->getKitAttributeQML(1), kit->getName());
            QCOMPARE(kit->getId(), kit->getID());
            names << kit->getName();
        }
        // Sorted so that the test does not depend on the order in which the folder is read.
        names.sort();
        QCOMPARE(names, QStringList({ "a1", "a2" }));
        qDeleteAll(loaded);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestKitBase)
#include "tst_kit.moc"
