// A measurement's kits: copying a kit in (once, with the edition's class, the id entered only
// with its copy), the copy's file in the measurement's folder and loading it back, finding and
// removing kits, the kit-state test and the status rule, and the labels of its units.

#include "Datalayer/DevicesModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "TestKit.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/SetOrderRows.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QSignalSpy>
#include <QtTest>

class TestMeasurementKits : public QObject
{
    Q_OBJECT

    static void setEdition(int edition) { Helper::getInstance()->setSetting("selectedApp", edition); }

    static TestKit* kitIn(Measurement& m, quint64 id, int state)
    {
        auto* kit = new TestKit(id);
        m.addKit(kit);
        kit->setKitAttribute(TestKit::kStateAttribute, state);
        return kit;
    }

private slots:
    void initTestCase()
    {
        for (int edition : { 0, 1, 2, 3, 6 })
            KitClasses::registerKitClass<TestKit>(edition);
    }

    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        setEdition(1);
    }

    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The activity edition and the cardio edition, which keeps the activity edition's kits.
    void copyOnceAndLoadBack_data()
    {
        QTest::addColumn<int>("edition");
        QTest::newRow("activity") << 1;
        QTest::newRow("cardio") << 6;
    }
    void copyOnceAndLoadBack()
    {
        QFETCH(int, edition);
        setEdition(edition);
        Measurement m(nullptr, 0x4d);
        TestKit kit(0xa7);
        kit.setKitAttribute(1, "Anna");
        kit.setUnits({ 0x11, 0x12 });
        QSignalSpy number(&m, &Measurement::numberOfKitsChanged);

        Kit* copy = m.copyKitToMeasurement(&kit);
        QVERIFY(copy);
        QVERIFY(copy != &kit);
        QVERIFY(qobject_cast<TestKit*>(copy));
        QVERIFY(copy->getIsInMeasurement());
        QCOMPARE(copy->getKitAttributeQML(1), QString("Anna"));
        QCOMPARE(m.getKit(0xa7), copy);
        QVERIFY(!m.copyKitToMeasurement(&kit));
        QCOMPARE(number.count(), 1);
        QCOMPARE(m.getNumberOfKitsInMeasurement(), 1);
        QCOMPARE(m.getFirstKitIdInMeasurementString(), QString("a7"));

        const QString file = Measurement::dataPath() + "4d/a7.ztk";
        QVERIFY(QFile::exists(file));
        // A change of the copy saves the copy there, not the kit of the kits folder.
        copy->setKitAttribute(1, "Bert");
        QCOMPARE(kit.getKitAttributeQML(1), QString("Anna"));

        // The record keeps the id; a fresh object of the measurement finds the kit again.
        Measurement again(nullptr, 0x4d);
        QVERIFY(again.loadSelfFromDisk());
        QVERIFY(again.loadKitsForMeasurement());
        Kit* loaded = again.getKit(0xa7);
        QVERIFY(loaded);
        QVERIFY(qobject_cast<TestKit*>(loaded));
        QCOMPARE(loaded->getKitAttributeQML(1), QString("Bert"));
        QCOMPARE(loaded->getKitDeviceSerials(), QList<quint64>({ 0x11, 0x12 }));
        QVERIFY(loaded->getIsInMeasurement());
        QCOMPARE(QFileInfo(loaded->getAbsoluteFileName()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());

        // Loading again replaces the objects; an id without a file loads nothing.
        QVERIFY(QFile::remove(file));
        QVERIFY(again.loadKitsForMeasurement());
        QVERIFY(again.getKitList()->isEmpty());
        QCOMPARE(again.getNumberOfKitsInMeasurement(), 1);
    }

    // A kit that cannot be copied leaves the measurement without its id (no id without a kit).
    void failedCopyEntersNoId_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<bool>("baseKit");
        QTest::addColumn<bool>("fatal");
        QTest::newRow("kit of another class") << 1 << true << false;
        QTest::newRow("edition without kits") << 5 << false << true;
    }
    void failedCopyEntersNoId()
    {
        QFETCH(int, edition);
        QFETCH(bool, baseKit);
        QFETCH(bool, fatal);
        setEdition(edition);
        Measurement m(nullptr, 0x4e);
        Kit base(0xb1);
        TestKit testKit(0xb1);
        QSignalSpy number(&m, &Measurement::numberOfKitsChanged);
        VelkorTest::LogCapture log;
        QVERIFY(!m.copyKitToMeasurement(baseKit ? &base : static_cast<Kit*>(&testKit)));
        QCOMPARE(m.getNumberOfKitsInMeasurement(), 0);
        QCOMPARE(number.count(), 0);
        QVERIFY(m.getKitList()->isEmpty());
        QCOMPARE(log.contains("FATAL: kit for application not defined! aborting..."), fatal);
    }

    void findAndRemove()
    {
        Measurement m(nullptr, 0x4f);
        TestKit a(0xc1), b(0xc2);
        QVERIFY(m.copyKitToMeasurement(&a));
        QVERIFY(m.copyKitToMeasurement(&b));
        {
            VelkorTest::LogCapture log("vk.Data.critical=true");
            QVERIFY(!m.getKit(0xc3));
            QVERIFY(log.contains("Returning Null, Kit with id c3 not found in measurement 4f"));
        }

        // Not in the measurement, or not a number: nothing.
        m.removeKit("c3");
        m.removeKit("zz");
        QCOMPARE(m.getNumberOfKitsInMeasurement(), 2);

        QSignalSpy deleted(&m, &Measurement::kitInMeasurementDeleted);
        m.removeKit("c1");
        QCOMPARE(deleted.count(), 1);
        QVERIFY(!m.getKitIDsInMeasurement().contains(0xc1));
        QCOMPARE(m.getKitList()->size(), 1);
        Measurement stored(nullptr, 0x4f);
        QVERIFY(stored.loadSelfFromDisk());
        QCOMPARE(stored.getKitIDsInMeasurement(), QList<quint64>({ 0xc2 }));

        // An id whose kit is not loaded stays.
        stored.removeKit("c2");
        QCOMPARE(stored.getKitIDsInMeasurement(), QList<quint64>({ 0xc2 }));
    }

    void kitStatesAndStatus_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<int>("running");
        QTest::addColumn<int>("stopped");
        QTest::addColumn<int>("status");
        const int all = Measurement::STATUS_COMPLETELY, some = Measurement::STATUS_PARTLY, none = Measurement::STATUS_NONE;
        QTest::newRow("no kit objects") << 1 << QList<int>() << none << none << int(Measurement::MEASUREMENT_PENDING);
        QTest::newRow("all stopped") << 1 << QList<int> { 3, 3 } << all << all << int(Measurement::MEASUREMENT_FINISHED);
        QTest::newRow("one running, one set up") << 1 << QList<int> { 2, 1 } << some << none
                                                 << int(Measurement::MEASUREMENT_ACTIVE);
        QTest::newRow("one stopped, one running") << 3 << QList<int> { 3, 2 } << all << some
                                                  << int(Measurement::MEASUREMENT_FINISHED);
        QTest::newRow("none running") << 0 << QList<int> { 1, 0 } << none << none
                                      << int(Measurement::MEASUREMENT_PENDING);
        // Football kits are not examined: kit objects count as complete for every state.
        QTest::newRow("football") << 2 << QList<int> { 0 } << all << all << int(Measurement::MEASUREMENT_FINISHED);
    }
    void kitStatesAndStatus()
    {
        QFETCH(int, edition);
        QFETCH(QList<int>, states);
        QFETCH(int, running);
        QFETCH(int, stopped);
        QFETCH(int, status);
        setEdition(edition);
        Measurement m(nullptr, 0x50);
        quint64 id = 0xd0;
        for (int state : states)
            kitIn(m, ++id, state);
        QCOMPARE(int(m.isInKitState(2)), running);
        QCOMPARE(m.isInKitStateQML(3), stopped);
        QSignalSpy changed(&m, &Measurement::measurementStatusChanged);
        QCOMPARE(m.updateMeasurementStatus(), status != Measurement::MEASUREMENT_PENDING);
        QCOMPARE(int(m.getStorableState()), status);
        QCOMPARE(changed.count(), status != Measurement::MEASUREMENT_PENDING ? 1 : 0);
        QVERIFY(!m.updateMeasurementStatus());
    }

    // The status never goes back when the kits do.
    void finishedStaysFinished()
    {
        Measurement m(nullptr, 0x51);
        TestKit* kit = kitIn(m, 0xe1, 3);
        QVERIFY(m.updateMeasurementStatus());
        kit->setKitAttribute(TestKit::kStateAttribute, 2);
        QVERIFY(!m.updateMeasurementStatus());
        QCOMPARE(int(m.getStorableState()), int(Measurement::MEASUREMENT_FINISHED));
        Measurement stored(nullptr, 0x51);
        QVERIFY(stored.loadSelfFromDisk());
        QCOMPARE(int(stored.getStorableState()), int(Measurement::MEASUREMENT_FINISHED));
    }

    void unitLabelsAndAddresses()
    {
        DevicesModel units;
        VereravuZuvoro known(0xab12, "AB");
        known.setDeviceLabel("Left hip");
        units.prependItem(&known);
        VelkorHelper::getInstance()->setDevicesModel(&units);
        Measurement m(nullptr, 0x52);
        m.addDeviceToMeasurement(0xab12);
        m.addDeviceToMeasurement(0xcd34);
        QStringList expected;
        for (const QString& serial : m.getDeviceSerialsStringInMeasurement())
            expected << (serial == "ab12" ? QString("Left hip") : serial);
        QCOMPARE(m.getDeviceLabelsStringInMeasurement(), expected);
        VelkorHelper::getInstance()->setDevicesModel(nullptr);

        QCOMPARE(m.getStartAddress(0xab12), quint32(0));
        m.setStartAddress(0xab12, 0x01000203);
        QCOMPARE(m.getStartAddress(0xab12), quint32(0x01000203));
    }

    void unitsAndKitsAscend_data() { VelkorTest::addSetOrderRows(); }

    // Units and kits are listed by ascending id, whatever order the measurement's sets have in
    // this run: the first unit or kit taken from them is the same in every run.
    void unitsAndKitsAscend()
    {
        QFETCH(quint64, low);
        QFETCH(quint64, high);
        TestKit highKit(high), lowKit(low);
        qSetGlobalQHashSeed(0);
        Measurement m(nullptr, 0x53);
        m.addDeviceToMeasurement(high);
        m.addDeviceToMeasurement(low);
        const bool copied = m.copyKitToMeasurement(&highKit) && m.copyKitToMeasurement(&lowKit);
        qSetGlobalQHashSeed(-1);
        QVERIFY(copied);
        QCOMPARE(m.getDeviceSerialsInMeasurement(), (QList<quint64> { low, high }));
        QCOMPARE(m.getKitIDsInMeasurement(), (QList<quint64> { low, high }));
        QCOMPARE(m.getFirstKitIdInMeasurementString(), QString::number(low, 16));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestMeasurementKits)
#include "tst_measurementkits.moc"
