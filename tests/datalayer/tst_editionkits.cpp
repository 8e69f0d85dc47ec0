// The kits of the raw-data and running editions and their kit models: the "zdmk" and "dlk"
// records (exact bytes, round trips, older unit-record and kit-record versions), the kit state
// rules of both editions, the run report of the split averages, the unit count, the orders, both
// models under QAbstractItemModelTester and the running kit seen by the unit filter.
#include "Controller/MeasurementController.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/DaltKitModel.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MirvoKit.h"
#include "Datalayer/MirvoKitModel.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A stream writing the stored format: Qt 5.9, big-endian, 8-byte doubles.
struct Writer
{
    // The stream keeps a pointer to this array, so the array has to be declared first: members are
    // constructed in declaration order.
    QByteArray bytes;
    QDataStream stream { &bytes, QIODevice::WriteOnly };
    Writer()
    {
        // The version fixes how strings, maps and date-times are encoded, so it is set before
        // anything is written. A different version could change the bytes the readers are given.
        stream.setVersion(QDataStream::Qt_5_9);
        stream.setByteOrder(QDataStream::BigEndian);
        // With this setting a float would also take 8 bytes, so the width of a real number does
        // not depend on its C++ type.
        stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    }
};

// A unit record of an older version: identity fields (after 20161114) and, from 20170501 on, the
// placement fields.
void writeOldUnit(QDataStream& out, quint64 version, quint64 serial, qint8 position)
{
    // The version leads the record as a signed 64-bit number, because the reader has to know it
    // before it can tell which fields follow.
    out << qint64(version) << serial;
    // Seven strings in fixed order. The third, "FW-OLD", is the one the reading test expects back
    // as the firmware.
    for (const char* text : { "AB", "com3", "FW-OLD", "x", "Old label", "Belt", "BeltAddr" })
        out << QString::fromLatin1(text);
    // The second number, 0x1234, comes back through getDoriEUI().
    out << quint64(77) << quint64(0x1234);
    // A 20161115 record ends before this point and drops the position argument, while a 20170501
    // record gets 27 more bytes: one for the position, 24 for three doubles and two for the last
    // flags. A reader that picks the wrong length starts the next unit at the wrong byte.
    if (version > 20170500)
        out << position << 1.0 << 2.0 << 3.0 << qint8(0) << qint8(0);
}

using States = QList<int>;

} // namespace

// Needed so that lists of unit states can travel through a QVariant as a test data column. The
// macro specialises a Qt template and so stands outside the anonymous namespace.
Q_DECLARE_METATYPE(States)

class TestEditionKits : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;
    // Holds plain pointers to the objects in units, so it is torn down before them.
    std::unique_ptr<DevicesModel> devices;
    // Owns the units. The vector may move its unique_ptrs when it grows, but the units stay at
    // their addresses, so pointers handed out earlier remain valid.
    std::vector<std::unique_ptr<VereravuZuvoro>> units;

    // Creates a unit, keeps ownership in units and puts it at the front of the device list. The
    // returned pointer is borrowed and ends with cleanup(). The state is set before the insertion,
    // so the list receives the unit in its final state.
    VereravuZuvoro* unit(quint64 serial, int state = VereravuZuvoro::STATE_IDLE)
    {
        units.push_back(std::make_unique<VereravuZuvoro>(serial, "AB"));
        units.back()->setState(VereravuZuvoro::DeviceState(state));
        devices->prependItem(units.back().get());
        return units.back().get();
    }

    // Writes an id as lower-case hex without prefix or padding, for example 0xBEEF as "beef". Kit
    // ids and unit serials are passed in this form.
    static QString hex(quint64 id) { return QString::number(id, 16); }

private slots:
    void initTestCase()
    {
        trackThread.start();
        // Each kit class is registered under its edition before the first test, as the tests below
        // load and create kits of both editions.
        KitClasses::registerKitClass<MirvoKit>(VelkorHelper::MIRVO);
        KitClasses::registerKitClass<DaltKit>(VelkorHelper::DALT);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init()
    {
        // QtTest runs init() and cleanup() around every data row, so rows of one table share
        // neither settings nor units.
        TrackFixtures::freshSessionForCurrentTest();
        devices = std::make_unique<DevicesModel>();
    }
    void cleanup()
    {
        // The list goes first because it refers to the units; the reverse order would leave it
        // with dangling pointers for a moment.
        devices.reset();
        units.clear();
        // deleteLater() waits for an event loop. Sending the deferred deletions by hand destroys
        // this thread's pending objects before the next row starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The track thread's deferred deletions log: they run while this row is still current.
        trackThread.settle();
    }

    void emptyMirvoKitRecord()
    {
        MirvoKit kit(0xABCDEF);
        Writer out;
        kit.saveToStream(out.stream);
        // Read in groups: eight bytes of version (0x0134139b is 20190107), eight bytes of id, a
        // four-byte attribute count of 0 and a four-byte unit count of 0, 24 bytes together. A
        // change here means that stored kits no longer match.
        QCOMPARE(out.bytes.toHex(' '), QByteArray("00 00 00 00 01 34 13 9b 00 00 00 00 00 ab cd ef "
                                                  "00 00 00 00 00 00 00 00"));
        QCOMPARE(kit.getId(), quint64(0xABCDEF));
    }

    void mirvoKitRoundTripKeepsUnitsInOrder()
    {
        MirvoKit kit(0x77);
        // Each added unit goes to the front, so adding 1, 2, 3 gives the order 3, 2, 1.
        for (quint64 serial : { 0x1, 0x2, 0x3 })
            kit.addDevice(unit(serial), VereravuZuvoro::HUMAN_POS_LEFT_HAND);
        // The newest copy comes first; a serial already listed adds nothing.
        kit.addDevice(unit(0x2), VereravuZuvoro::HUMAN_POS_RIGHT_HAND);
        // Here the kit is handed the copy it already holds; this must not create a second entry
        // either.
        kit.addDevice(kit.getDevice(0x1), VereravuZuvoro::HUMAN_POS_RIGHT_HAND);
        QCOMPARE(kit.getKitDeviceSerials(), QList<quint64>({ 0x3, 0x2, 0x1 }));
        kit.setKitAttribute(MirvoKit::ATTR_KIT_SENSOR_CONFIG, QStringLiteral("true"));

        Writer out;
        kit.saveToStream(out.stream);
        // Loading does not fill the prototype. It serves to call the reader, which returns a new
        // kit through the pointer argument.
        MirvoKit prototype;
        VelkorTest::BufferReader in(out.bytes);
        Storable* created = nullptr;
        QVERIFY(prototype.tryLoadFromStream(in.stream, false, &created));
        // The caller owns the kit that was created, so it goes straight into a unique_ptr.
        std::unique_ptr<MirvoKit> loaded(qobject_cast<MirvoKit*>(created));
        QVERIFY(loaded);
        // Reaching the end shows that the reader consumed exactly what the writer produced;
        // leftover bytes would shift whatever follows in a larger stream.
        QVERIFY(in.stream.atEnd());
        // The id is readable through two getters, and loading has to restore it for both.
        QCOMPARE(loaded->getID(), quint64(0x77));
        QCOMPARE(loaded->getId(), quint64(0x77));
        QCOMPARE(loaded->getKitDeviceSerials(), QList<quint64>({ 0x3, 0x2, 0x1 }));
        // Still the left hand: the second add of serial 2 named the right hand, and this shows
        // that it did not alter the stored position.
        QCOMPARE(loaded->getDevice(0x2)->getDevicePosition(), quint8(VereravuZuvoro::HUMAN_POS_LEFT_HAND));
        // Differing pointers prove that the loaded kit built its own unit objects instead of
        // finding those of the first kit.
        QVERIFY(loaded->getDevice(0x2) != kit.getDevice(0x2));
        QCOMPARE(loaded->getKitAttribute(MirvoKit::ATTR_KIT_SENSOR_CONFIG).toString(), QString("true"));
        QVERIFY(loaded->getProcessingMarks().isEmpty());
        // Delivers posted events before the row count of the kit's own device model is read.
        QCoreApplication::processEvents();
        QCOMPARE(qobject_cast<DevicesModel*>(loaded->getDevicesModel())->rowCount(), 3);

        // A clone shares the copies; removing one leaves the other kit alone.
        std::unique_ptr<MirvoKit> clone(kit.clone());
        QCOMPARE(clone->getID(), quint64(0x77));
        // Compares addresses, not contents: both kits point to the same unit copy.
        QCOMPARE(clone->getDevice(0x3), kit.getDevice(0x3));
        clone->removeDevice(0x3);
        QCOMPARE(clone->getKitDeviceSerials(), QList<quint64>({ 0x2, 0x1 }));
        QCOMPARE(kit.getKitDeviceSerials(), QList<quint64>({ 0x3, 0x2, 0x1 }));
    }

    void mirvoKitReadsOlderUnitRecords()
    {
        Writer out;
        // The kit header has the current version while the units below carry older ones, so the
        // reader must go by the version inside each unit record. The last number is the unit
        // count.
        out.stream << qint64(20190107) << quint64(0x99) << QVariantMap() << quint32(2);
        writeOldUnit(out.stream, 20161115, 0x61, 0);
        writeOldUnit(out.stream, 20170501, 0x62, 6);
        MirvoKit prototype;
        VelkorTest::BufferReader in(out.bytes);
        Storable* created = nullptr;
        QVERIFY(prototype.tryLoadFromStream(in.stream, false, &created));
        std::unique_ptr<MirvoKit> loaded(qobject_cast<MirvoKit*>(created));
        QVERIFY(loaded && in.stream.atEnd());
        // File order is kept. If loading put each unit at the front, as addDevice() does, the
        // result would be 62, 61.
        QCOMPARE(loaded->getKitDeviceSerials(), QList<quint64>({ 0x61, 0x62 }));
        for (VereravuZuvoro* copy : loaded->getDevices()) {
            QCOMPARE(copy->getFirmware(), QString("FW-OLD"));
            QCOMPARE(copy->getDoriEUI(), quint64(0x1234));
        }
        // The 20161115 record contains no position, so 0 is what the reader leaves in place for a
        // missing field.
        QCOMPARE(loaded->getDevice(0x61)->getDevicePosition(), quint8(0));
        QCOMPARE(loaded->getDevice(0x62)->getDevicePosition(), quint8(6));

        // A record that breaks off inside the unit list loads as failed.
        VelkorTest::BufferReader cut(out.bytes.left(out.bytes.size() - 5));
        // Cleared so that the null check below speaks about this load and not about the kit loaded
        // before.
        created = nullptr;
        // The five missing bytes are the two closing flags and three bytes of the last double, so
        // the second unit is incomplete although the count promised two.
        QVERIFY(!prototype.tryLoadFromStream(cut.stream, false, &created));
        QVERIFY(!created);
    }

    void daltKitRecordVersions_data()
    {
        // One row for each record layout: attributes alone, attributes with a number map, and
        // attributes with map and date-time.
        QTest::addColumn<quint64>("version");
        QTest::newRow("20180225") << quint64(20180225);
        QTest::newRow("20190106") << quint64(20190106);
        QTest::newRow("20190107") << quint64(20190107);
    }

    void daltKitRecordVersions()
    {
        QFETCH(quint64, version);
        QVariantMap attributes;
        // The attribute keys are numbers written as text: "1" is read back as the name, "2" as the
        // left serial and "3" as the right one. Serials are hex text, so "51" means 0x51, which is
        // 81 in decimal.
        attributes.insert("1", QStringLiteral("Ann"));
        attributes.insert("2", QStringLiteral("51"));
        attributes.insert("3", QStringLiteral("a2"));
        QVariantMap record;
        // The attributes are nested one level down, under this key, and not stored at the top of
        // the map.
        record.insert(QStringLiteral("KitsMap"), attributes);
        Writer out;
        out.stream << qint64(version) << quint64(0x5A) << record;
        // Strictly greater, so 20180225 itself stays without the map, while 20190106 has the map
        // but fails the next test and gets no date-time.
        if (version > 20180225)
            out.stream << QMap<quint16, double> { { 257, 1.0 } };
        if (version > 20190106)
            out.stream << QDateTime(QDate(2019, 2, 3), QTime(4, 5, 6), Qt::UTC);

        DaltKit prototype;
        VelkorTest::BufferReader in(out.bytes);
        Storable* created = nullptr;
        QVERIFY(prototype.tryLoadFromStream(in.stream, false, &created));
        std::unique_ptr<DaltKit> loaded(qobject_cast<DaltKit*>(created));
        // The end-of-stream check matters for the two newer layouts, whose extra fields must be
        // consumed although no getter below reads them.
        QVERIFY(loaded && in.stream.atEnd());
        QCOMPARE(loaded->getID(), quint64(0x5A));
        QCOMPARE(loaded->getName(), QString("Ann"));
        QCOMPARE(loaded->getLeftSerial(), quint64(0x51));
        QCOMPARE(loaded->getRightSerial(), quint64(0xA2));
        // The left unit comes before the right one.
        QCOMPARE(loaded->getKitDeviceSerials(), QList<quint64>({ 0x51, 0xA2 }));

        // Saved back as the current version.
        Writer again;
        loaded->saveToStream(again.stream);
        // The first eight bytes are the version, 20190107 in hex, whichever version the kit was
        // loaded from.
        QCOMPARE(again.bytes.left(8).toHex(), QByteArray("000000000134139b"));
        VelkorTest::BufferReader back(again.bytes);
        created = nullptr;
        QVERIFY(prototype.tryLoadFromStream(back.stream, false, &created));
        std::unique_ptr<DaltKit> reread(qobject_cast<DaltKit*>(created));
        QCOMPARE(reread->getName(), QString("Ann"));
        QCOMPARE(reread->getRightSerial(), quint64(0xA2));
    }

    void kitStates_data()
    {
        // The expected rules: a kit in state 0 moves to 1 once every unit runs or waits for a
        // record, and a kit in state 1 moves to 2 once every unit has stopped. State 3 is final
        // here.
        QTest::addColumn<int>("edition");
        QTest::addColumn<int>("from");
        QTest::addColumn<States>("unitStates");
        QTest::addColumn<int>("to");

        const int idle = VereravuZuvoro::STATE_IDLE;
        const int running = VereravuZuvoro::STATE_RUNNING;
        const int waiting = VereravuZuvoro::STATE_WAIT_RECORD;
        const int lowBattery = VereravuZuvoro::STATE_LOW_BATTERY;
        for (int edition : { int(VelkorHelper::MIRVO), int(VelkorHelper::DALT) }) {
            // The prefix keeps row names distinct, as the same cases run for both editions.
            const QByteArray name = edition == VelkorHelper::MIRVO ? "mirvo " : "dalt ";
            QTest::newRow(name + "configured, all running") << edition << 0 << States { running, running } << 1;
            QTest::newRow(name + "configured, all waiting") << edition << 0 << States { waiting, waiting } << 1;
            QTest::newRow(name + "configured, one running") << edition << 0 << States { running, idle } << 0;
            // "All units running" is trivially true for an empty list, so this row guards against
            // a kit without units starting by itself.
            QTest::newRow(name + "configured, no units") << edition << 0 << States {} << 0;
            QTest::newRow(name + "running, all idle") << edition << 1 << States { idle, idle } << 2;
            QTest::newRow(name + "running, one idle") << edition << 1 << States { idle, running } << 1;
            // The editions differ here: low battery ends the run of a raw-data kit, giving 2, but
            // leaves a running-edition kit at 1.
            QTest::newRow(name + "running, all low battery")
                << edition << 1 << States { lowBattery, lowBattery } << (edition == VelkorHelper::MIRVO ? 2 : 1);
            QTest::newRow(name + "uploaded stays") << edition << 3 << States { idle, idle } << 3;
        }
    }

    void kitStates()
    {
        QFETCH(int, edition);
        QFETCH(int, from);
        QFETCH(States, unitStates);
        QFETCH(int, to);
        // Must come before the factory call, which takes no edition argument.
        Helper::getInstance()->setSetting("selectedApp", edition);
        std::unique_ptr<KitModel> model(VelkorFactory::getKitModel(false, devices.get(), nullptr));
        Kit* kit = nullptr;
        if (edition == VelkorHelper::MIRVO) {
            auto* mirvo = new MirvoKit(0x10);
            for (int i = 0; i < unitStates.size(); ++i)
                mirvo->addDevice(unit(0x51 + i, unitStates.at(i)), VereravuZuvoro::HUMAN_POS_LEFT_HAND);
            kit = mirvo;
        } else {
            auto* dalt = new DaltKit(0x10);
            // The raw-data kit takes unit objects, this one takes serials as text. With i = 0 and
            // 1 the serials "51" and "52" land in two consecutive attributes, left then right, so
            // a row may list at most two units.
            for (int i = 0; i < unitStates.size(); ++i)
                dalt->setKitAttribute(DaltKit::ATTR_LEFT_SERIAL + i, hex(unit(0x51 + i, unitStates.at(i))->getSerial()));
            kit = dalt;
        }
        // An unset attribute 0 already reads as 0 through toInt(), so the rows that start from 0
        // run on an untouched kit.
        if (from != 0)
            kit->setKitAttribute(0, from);
        model->addKit(kit);
        // The spy is attached after the start state is set and the kit is added, so it counts
        // signals of updateKitState() alone.
        QSignalSpy changed(kit, &Kit::kitStateChanged);
        model->updateKitState(kit);
        QCOMPARE(kit->getKitAttribute(0).toInt(), to);
        // The signal has to stay silent when the state does not move, otherwise listeners would
        // react to every evaluation.
        QCOMPARE(changed.size(), from == to ? 0 : 1);
    }

    void splitReport_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<QStringList>("labels");
        // The first sample covers the whole run and later ones cover the segments. With two
        // samples the single segment would equal the whole run, so one label is expected; three
        // samples give three labels and four give four.
        QTest::newRow("none") << 0 << QStringList();
        QTest::newRow("two: the whole run only") << 2 << QStringList { "Start - Finish" };
        QTest::newRow("three") << 3 << QStringList { "Start - Finish", "Start - Split 1", "Split 1 - Finish" };
        QTest::newRow("four") << 4
                              << QStringList { "Start - Finish", "Start - Split 1", "Split 1 - Split 2",
                                               "Split 2 - Finish" };
    }

    void splitReport()
    {
        QFETCH(int, samples);
        QFETCH(QStringList, labels);
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::DALT));
        MeasurementController measurements;
        measurements.addMeasurementOnHost(0x4242);
        Measurement* measurement = measurements.getMeasurementOnHostById(0x4242);
        QVERIFY(measurement);
        const quint64 kitId = 0xBEEF;
        // The averages are stored under the kit's id, not under a unit serial, and the report
        // looks them up the same way.
        Track* track = measurement->AddTrackFromID(kitId, Track::DSP_SPLIT_BASED_AVERAGES, 0);
        QVERIFY(track);
        // Every value is raised by i so that a row taken from the wrong sample is noticed. Sample
        // i = 1, for example, carries 201, 191, 211, 41 and 4.5; the sixth value stays at 1.2 and
        // is not checked below.
        for (int i = 0; i < samples; ++i)
            track->AddVectorSample(quint32(10 * (i + 1)), QList<double> { 200.0 + i, 190.0 + i, 210.0 + i, 40.0 + i,
                                                                        3.5 + i, 1.2 });
        DaltKitModel model(devices.get(), &measurements, true);

        const QJsonObject report = model.getSplitBasedModels(measurement, hex(kitId));
        // QJsonObject returns its keys sorted, so the comparison does not depend on the order of
        // insertion.
        QCOMPARE(report.keys(), QStringList({ "gct", "steps" }));
        // Each value is a string that itself contains a JSON array, so it is parsed a second time.
        const QJsonArray gct = QJsonDocument::fromJson(report.value("gct").toString().toUtf8()).array();
        const QJsonArray steps = QJsonDocument::fromJson(report.value("steps").toString().toUtf8()).array();
        QCOMPARE(gct.size(), labels.size());
        QCOMPARE(steps.size(), labels.size());
        // Row i must come from sample i. In the two-sample case the loop runs once, and the size
        // checks above show that the second sample is left out.
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(gct.at(i)["LabelText"].toString(), labels.at(i));
            QCOMPARE(gct.at(i)["Both"].toDouble(), 200.0 + i);
            QCOMPARE(gct.at(i)["Left"].toDouble(), 190.0 + i);
            QCOMPARE(gct.at(i)["Right"].toDouble(), 210.0 + i);
            QCOMPARE(steps.at(i)["LabelText"].toString(), labels.at(i));
            QCOMPARE(steps.at(i)["Steps"].toDouble(), 40.0 + i);
            QCOMPARE(steps.at(i)["Rate"].toDouble(), 3.5 + i);
        }
        // Three lookups that must give an empty report: the zero id, no measurement at all, and a
        // kit id for which this measurement has no track.
        QVERIFY(model.getSplitBasedModels(measurement, "0").isEmpty());
        QVERIFY(model.getSplitBasedModels(nullptr, hex(kitId)).isEmpty());
        QVERIFY(model.getSplitBasedModels(measurement, "1234").isEmpty());
    }

    void mirvoModel()
    {
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::MIRVO));
        MirvoKitModel model(devices.get(), nullptr, false);
        // Watches the model's signals during all the changes below and reports a broken item-model
        // contract as a test failure. Declared after the model, it is destroyed before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counted(&model, &MirvoKitModel::deviceCountChanged);
        // An empty model answers with the text "0" instead of an empty string.
        QCOMPARE(model.getFirstKitID(), QString("0"));

        auto* small = new MirvoKit(0xff);
        auto* large = new MirvoKit(0x1000);
        model.addKit(small);
        model.addKit(large);
        // The units join kits that are already in the model, so the count of 2 + 3 = 5 proves that
        // the model follows later additions.
        for (quint64 serial : { 0x1, 0x2 })
            small->addDevice(unit(serial), VereravuZuvoro::HUMAN_POS_LEFT_HAND);
        for (quint64 serial : { 0x3, 0x4, 0x5 })
            large->addDevice(unit(serial), VereravuZuvoro::HUMAN_POS_LEFT_HAND);
        QCOMPARE(model.getDevicesCount(), 5);
        QVERIFY(!counted.isEmpty());
        QCOMPARE(model.property("DevicesCount").toInt(), 5);

        // The order of the id texts: "1000" before "ff". A reset of the list announces the count.
        const int announced = counted.size();
        model.reorder();
        QCOMPARE(counted.size(), announced + 1);
        // As numbers 0xff is smaller than 0x1000, but as text '1' sorts before 'f'.
        QCOMPARE(model.getFirstKitID(), QString("1000"));
        QCOMPARE(model.data(model.index(1, 0), MirvoKitModel::KitIDRole).toString(), QString("ff"));

        // Row 0 is the larger kit since the reordering, hence the checks on it below. This
        // overload takes a plain row number.
        model.setData(0, QStringLiteral("true"), MirvoKitModel::RangeConfig);
        model.setData(0, true, MirvoKitModel::SelectedRole);
        QCOMPARE(large->getKitAttribute(MirvoKit::ATTR_KIT_SENSOR_CONFIG).toString(), QString("true"));
        QVERIFY(large->isSelected());
        // Two rows exist, so row 5 is out of range and has to give an invalid QVariant.
        QVERIFY(!model.data(model.index(5, 0), MirvoKitModel::KitIDRole).isValid());

        // A unit change reaches its copy and the kit's row.
        QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);
        // Index 3 is the fourth unit created in this test, serial 0x4, which belongs to the larger
        // kit. The change is made on the original and must show up in the kit's copy.
        units.at(3)->setBatVoltage(4012);
        QCOMPARE(large->getDevice(0x4)->getBatVoltage(), quint16(4012));
        QVERIFY(!rows.isEmpty());
    }

    void daltModel()
    {
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::DALT));
        MeasurementController measurements;
        DaltKitModel model(devices.get(), &measurements, false);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Of the two serials used below, this one has a unit in the device list; 0xa2 has none.
        unit(0x51)->setOnline(true);
        const QString bea = model.createKitQML("b2", "51", "a2");
        const QString ann = model.createKitQML("A1", "", "");
        // The kit created second, named "A1", stands in row 0 ahead of "b2".
        QCOMPARE(model.getKitIndexByIdQML(ann), 0);
        QCOMPARE(model.getKitIndexByIdQML(bea), 1);
        const QModelIndex row = model.index(1, 0);
        // A kit that has not started shows an empty state text.
        QCOMPARE(model.data(row, DaltKitModel::KitStateRole).toString(), QString());
        QCOMPARE(model.data(row, DaltKitModel::KitLeftOnlineRole).toBool(), true);
        QCOMPARE(model.data(row, DaltKitModel::KitRightOnlineRole).toBool(), false);
        // Without a unit behind the serial the battery role yields the boolean false rather than a
        // number, so a view must not assume a numeric value.
        QCOMPARE(model.data(row, DaltKitModel::KitRightBatteryRole), QVariant(false));

        // The unit filter hides the athlete's units.
        quint64 left = 0;
        quint64 right = 0;
        // Both serials come back through the pointers, and the right one is reported although no
        // unit with that serial is listed.
        QVERIFY(model.getDaltKitSerials(Helper::quint64FromHexString(bea), &left, &right));
        QCOMPARE(left, quint64(0x51));
        QCOMPARE(right, quint64(0xA2));

        // Putting an athlete into a run: an unknown athlete changes nothing.
        measurements.addMeasurementOnHost(0x77);
        Measurement* run = measurements.getMeasurementOnHostById(0x77);
        // An empty text means that nothing was added; on success the kit's id is returned.
        QCOMPARE(model.addKitToMeasurement(run, "1234"), QString());
        QVERIFY(run->getKitIDsInMeasurement().isEmpty());
        QCOMPARE(model.addKitToMeasurement(run, bea), bea);
        QCOMPARE(run->getKitIDsInMeasurement(), QList<quint64>({ Helper::quint64FromHexString(bea) }));
        // Adding the same kit again is refused, so a kit appears once in a run.
        QCOMPARE(model.addKitToMeasurement(run, bea), QString());
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included below it.
VELKOR_TEST_GUILESS_MAIN(TestEditionKits)
#include "tst_editionkits.moc"
