// Measurement record: the stored "zdm" record against records written here field by field, its
// version gates, damaged files, the rate rule and time conversions, setters that save, erasing
// and the check for deleted unit data.

#include "Datalayer/Measurement.h"
#include "Datalayer/VideoMapping.h"
#include "Helper.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using VelkorTest::readFile;
using VelkorTest::writeFile;

// Field values of a record as this test writes it, independent of the product's writer.
struct Record
{
    // The default lies above every gate in writeRecord, so a Record left as it is puts every field
    // into the file. A test sets an older version to leave fields out.
    quint64 version = 20190107;
    quint64 id = 0x5f3a;
    // The saved record is later compared byte for byte, so the entries stand in the order in which
    // the save writes them. Ascending keys here would still load, but the comparison would break.
    QList<QPair<quint64, quint32>> startAddress { { 0xb2, 0x00020300 }, { 0xa1, 0x00010100 } }; // descending keys
    QList<QPair<quint64, quint32>> stopAddress { { 0xb2, 0x00040000 }, { 0xa1, 0x00030000 } };
    QString appName = "Mirvo";
    QString setupName = "Setup 3";
    QString label = "Morning run";
    QString userName = "Ana";
    QDateTime startTime = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    QDateTime stopTime = QDateTime(QDate(2026, 3, 2), QTime(11, 30), Qt::UTC);
    // Signed here, while the getter returns quint16. The stored two bytes are the same for both,
    // and with type 0 the measurement reports this stored value unchanged.
    qint16 rate = 100;
    QList<QPair<quint64, quint32>> lastUpload { { 0xa1, 0x00020000 } };
    // Descending key order; the key "Dup" occurs twice.
    QList<QPair<QString, QVariant>> attributes { { "Zone", 4 }, { "Dup", "second" }, { "Dup", "first" }, { "A", 1.5 } };
    QList<quint64> devices { 0xa1 };
    QList<quint64> uploaded { 0xa1 };
    QList<quint64> kits { 0x77 };
    QStringList btIds { "bt-1", "bt-2" };
    qint32 type = 0;
    QUrl video = QUrl::fromLocalFile("/videos/run.mp4");
    qint32 videoOffset = -250;
    // Saving stamps the record with the current time, so the test that compares bytes sets its
    // clock to exactly this value before it saves.
    QDateTime modification = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
    qint8 status = 2;
};

// Layout of a map in the file: a 32-bit count, then 8 bytes of key and 4 bytes of value per entry.
// Two entries take 4 + 2 * 12 = 28 bytes.
void writeMap(QDataStream& s, const QList<QPair<quint64, quint32>>& entries)
{
    s << quint32(entries.size());
    for (const auto& e : entries)
        s << e.first << e.second;
}

// Writes the record as a file of `r.version`: a field dated D is present only when version > D.
QByteArray writeRecord(const Record& r)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // Pins the encoding of strings, times and variants, which otherwise follows the default of the
    // Qt in use. Code that searches these bytes for an encoded time must use the same stream
    // version.
    s.setVersion(QDataStream::Qt_5_9);
    const quint64 v = r.version;
    // These two numbers are the first 16 bytes of every record. The damaged-file rows cut at 16 to
    // end a file right before the start-address map.
    s << qint64(v) << qint64(r.id);
    writeMap(s, r.startAddress);
    writeMap(s, r.stopAddress);
    s << r.appName << r.setupName;
    // The comparison is strict: a file of version 20140409 has no label, one of 20140410 has it.
    // The same holds for each gate below.
    if (v > 20140409)
        s << r.label;
    s << r.userName << r.startTime;
    if (v > 20160706)
        s << r.stopTime;
    s << r.rate;
    writeMap(s, r.lastUpload);
    // The device list and the uploaded list are nested inside this gate. Their dates are later, so
    // the nesting leaves out nothing that their own gates would let through.
    if (v > 20140409) {
        s << quint32(r.attributes.size());
        for (const auto& a : r.attributes)
            s << a.first << a.second;
        if (v > 20160623) {
            s << quint32(r.devices.size());
            for (quint64 d : r.devices)
                s << d;
            if (v > 20170705) {
                s << quint32(r.uploaded.size());
                for (quint64 d : r.uploaded)
                    s << d;
            }
        }
    }
    // The fields don't stand in the order of their dates. A file of 20160706 has the btIds below
    // but no kits, so a reader has to test each gate for itself and can't stop at the first one
    // that fails.
    if (v > 20170200) {
        s << quint32(r.kits.size());
        for (quint64 k : r.kits)
            s << k;
    }
    if (v > 20160705) {
        s << quint32(r.btIds.size());
        for (const QString& b : r.btIds)
            s << b;
    }
    if (v > 20161103)
        s << r.type;
    if (v > 20170825) {
        // A count of one mapping, which then carries a version of its own. That inner version
        // stays at 20190107 even when the record around it is written as an older one.
        s << quint32(1);
        // The URL goes out as the byte array of its encoded form, not as a QUrl, so its length
        // stands in front of the characters.
        s << quint64(20190107) << quint64(r.id) << r.video.toEncoded() << r.videoOffset;
    }
    if (v > 20171219)
        s << r.modification;
    // The status is a single byte and the last one of the file, so cutting one byte from a full
    // record removes exactly this field.
    if (v > 20180605)
        s << r.status;
    return bytes;
}

// The file name is the id in lower-case hex without leading zeros: 0x5f3a gives "5f3a.zdm". With
// an empty data path the result starts at the root folder, as in "/7e57.zdm".
QString recordFile(quint64 id)
{
    return Measurement::dataPath() + "/" + QString::number(id, 16) + ".zdm";
}

// Loads one record file through a prototype, as a single-file load does.
std::unique_ptr<Measurement> loadRecord(quint64 id)
{
    // The id is all the object gets, so loadSelfFromDisk has to find the file from it. Every other
    // value the tests read afterwards comes from that file or is a default.
    auto m = std::make_unique<Measurement>(nullptr, id);
    // A record that can't be read gives a null pointer, so callers check the result before they
    // use it.
    if (!m->loadSelfFromDisk())
        return nullptr;
    return m;
}

} // namespace

// The tests share no measurement. Each one builds its own, writes or saves a record into the
// storage folder that init sets up, and reads it back through the getters or through a second
// object.
class TestMeasurement : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and before every data row. The storage is a
    // list of session URLs plus the index of the selected one; with an empty list there is no data
    // path at all.
    void init()
    {
        VelkorTest::TestEnvironment::clearSettings();
        const QString base = VelkorTest::TestEnvironment::instance()->makeTempDir("storage");
        Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(base).toString() });
        Helper::getInstance()->setSetting("selectedSession", 0);
    }

    // The fixture comes from the writer above and not from the product. If the product's reader
    // and writer shared the same wrong field order, a plain save-and-load test would pass, while
    // this one fails.
    void storedRecordReadsEveryFieldAndWritesTheSameBytes()
    {
        Record r;
        const QByteArray fixture = writeRecord(r);
        QVERIFY(writeFile(recordFile(r.id), fixture));

        auto m = loadRecord(r.id);
        QVERIFY(m);
        QCOMPARE(m->getSerializationVersion(), quint64(20190107));
        QCOMPARE(m->getMeasurementID(), r.id);
        QCOMPARE(m->getStartAddress(0xa1), quint32(0x00010100));
        QCOMPARE(m->getStartAddress(0xb2), quint32(0x00020300));
        QCOMPARE(m->getStopAddress(0xb2), quint32(0x00040000));
        // A unit that is not in the map reads as address 0, so 0 can't be told apart from a stored
        // 0 through this getter.
        QCOMPARE(m->getStartAddress(0xc3), quint32(0));
        QCOMPARE(m->getAppName(), r.appName);
        QCOMPARE(m->getSetupName(), r.setupName);
        QCOMPARE(m->getLabel(), r.label);
        QCOMPARE(m->getUserName(), r.userName);
        QCOMPARE(m->getStartTime(), r.startTime);
        QCOMPARE(m->getStopTime(), r.stopTime);
        QCOMPARE(m->getSamplingRate(), quint16(100));
        QVERIFY(m->uploadFromDeviceComplete(0xa1) == false); // last upload 0x20000 below stop 0x30000
        const QMap<QString, QVariant> attributes = m->getAttributeMap();
        // Both entries of the key "Dup" count, so the four stored pairs stay four: Zone, Dup, Dup
        // and A.
        QCOMPARE(attributes.size(), 4);
        // values() lists the entry inserted last first. The file holds "second" before "first", so
        // "first" is inserted last and comes out in front.
        QCOMPARE((QMultiMap<QString, QVariant>(attributes).values("Dup")), (QVariantList { "first", "second" }));
        QCOMPARE(m->getDeviceSerialsInMeasurement(), QList<quint64> { 0xa1 });
        QVERIFY(m->isDeviceUploaded(0xa1));
        QCOMPARE(m->getKitIDsInMeasurement(), QList<quint64> { 0x77 });
        QCOMPARE(m->getFirstKitIdInMeasurementString(), QString("77"));
        QCOMPARE(m->getBtIdentificationsInMeasurement(), QString("bt-1;bt-2"));
        QCOMPARE(m->getMeasurementType(), 0);
        auto* mapping = qobject_cast<VideoMapping*>(m->getVideoMapping(0));
        QVERIFY(mapping);
        QCOMPARE(mapping->getVideoUrl(), r.video);
        QCOMPARE(mapping->getOffset(), r.videoOffset);
        // The measurement is the parent of the mapping, so the mapping is deleted with it and
        // callers must not delete it.
        QCOMPARE(mapping->parent(), m.get());
        // An index past the end gives null instead of an empty mapping.
        QVERIFY(!m->getVideoMapping(1));
        QCOMPARE(m->getVideoMappings().value<QList<QObject*>>().size(), 1);
        QCOMPARE(m->getLastModification(), r.modification);
        QCOMPARE(m->getStorableState(), quint8(2));

        // Saved at the same moment, the record comes out byte for byte as it went in.
        VelkorTest::FakeClock clock(r.modification);
        QVERIFY(m->saveToDiskImmediate());
        // Comparing hex text keeps a failure readable, because the differing bytes show up in the
        // message.
        QCOMPARE(readFile(recordFile(r.id)).toHex(), fixture.toHex());
    }

    void measurementSavedNowReadsBack()
    {
        VelkorTest::FakeClock clock(QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC));
        const quint64 id = Measurement::generateNewMeasurementId();
        QVERIFY(id != 0);
        {
            // The object lives in a block of its own, so it is gone before the record is loaded.
            // What is checked below can therefore come only from the file.
            Measurement m(nullptr, id);
            m.setLabel("L");
            m.setUserName("U");
            m.setAppName("A");
            m.setSetupName("S");
            m.setStartTime(QDateTime(QDate(2026, 5, 1), QTime(7, 0), Qt::UTC));
            m.setStopTime(QDateTime(QDate(2026, 5, 1), QTime(7, 30), Qt::UTC));
            m.setSamplingRate(50);
            m.setMeasurementType(3);
            m.setStartAddress(0x10, 7);
            m.setStopAddress(0x10, 9);
            m.setLastUploadAddress(0x10, 9);
            m.addDeviceToMeasurement(0x10);
            m.addDeviceToMeasurement(0x20);
            m.addUploadedDevice(0x20);
            m.addBtIdentificationToMeasurement("bt");
            m.addVideoMapping(QUrl::fromLocalFile("/v/a.mp4"));
            // An attribute saves each time it is set. Being last, this call also writes what the
            // plain setters above changed without saving, such as the user name and the addresses.
            m.setAttribute("DevicePlotters", QVariantMap { { "10", QVariantMap { { "p", 1 } } } });
        }
        auto m = loadRecord(id);
        QVERIFY(m);
        QCOMPARE(m->getLabel(), QString("L"));
        QCOMPARE(m->getUserName(), QString("U"));
        QCOMPARE(m->getAppName(), QString("A"));
        QCOMPARE(m->getSetupName(), QString("S"));
        QCOMPARE(m->getStopTime(), QDateTime(QDate(2026, 5, 1), QTime(7, 30), Qt::UTC));
        QCOMPARE(m->getSamplingRate(), quint16(50));
        QCOMPARE(m->getMeasurementType(), 3);
        QCOMPARE(m->getStartAddress(0x10), quint32(7));
        // The last upload address 9 has reached the stop address 9, which counts as complete.
        QVERIFY(m->uploadFromDeviceComplete(0x10));
        QList<quint64> devices = m->getDeviceSerialsInMeasurement();
        // The order in which the serials come back is not part of what is tested, so they are
        // sorted before the comparison.
        std::sort(devices.begin(), devices.end());
        QCOMPARE(devices, (QList<quint64> { 0x10, 0x20 }));
        QVERIFY(m->isDeviceUploaded(0x20) && !m->isDeviceUploaded(0x10));
        QCOMPARE(m->getBtIdentificationsInMeasurement(), QString("bt"));
        QCOMPARE(qobject_cast<VideoMapping*>(m->getVideoMapping(0))->getVideoUrl(), QUrl::fromLocalFile("/v/a.mp4"));
        QCOMPARE(m->getAttribute("DevicePlotters").toMap().value("10").toMap().value("p").toInt(), 1);
        // Every save in this test ran under the fixed clock, so the stored modification time is
        // exactly the clock's value.
        QCOMPARE(m->getLastModification(), clock.now());
    }

    void versionGates_data()
    {
        QTest::addColumn<quint64>("version");
        // The rows hold each gate date and a version just above it, so both sides of every strict
        // comparison are tried. 20160706 serves two gates: it is above 20160705, so the btIds are
        // there, and equal to 20160706, so the stop time is not.
        for (quint64 v : { 20140409ull, 20140410ull, 20160623ull, 20160624ull, 20160705ull, 20160706ull, 20160707ull,
                           20161103ull, 20161104ull, 20170200ull, 20170201ull, 20170705ull, 20170706ull, 20170825ull,
                           20170826ull, 20171219ull, 20171220ull, 20180605ull, 20180606ull })
            QTest::newRow(qPrintable(QString::number(v))) << v;
    }

    // Every field is read exactly when the file is newer than the field's date; the others keep
    // the values of a new measurement.
    void versionGates()
    {
        QFETCH(quint64, version);
        Record r;
        r.version = version;
        // A new measurement has type 0. With the default type of the record, a type that was read
        // and one that was skipped would look the same.
        r.type = 2;
        QVERIFY(writeFile(recordFile(r.id), writeRecord(r)));
        auto m = loadRecord(r.id);
        QVERIFY(m);
        QCOMPARE(m->getSerializationVersion(), version);
        // This field lies behind the gated label. If the reader took or skipped the label wrongly,
        // every later field would start at the wrong byte and this comparison would fail.
        QCOMPARE(m->getUserName(), r.userName); // ungated fields around the gated ones
        QCOMPARE(m->getSamplingRate(), quint16(100)); // a football record reports the rate it was recorded at
        // A skipped label keeps the "-" of a new measurement; it is not an empty string.
        QCOMPARE(m->getLabel(), version > 20140409 ? r.label : QString("-"));
        QCOMPARE(m->getStopTime(), version > 20160706 ? r.stopTime : QDateTime());
        QCOMPARE(m->getAttributeMap().size(), version > 20140409 ? 4 : 0);
        QCOMPARE(m->getDeviceSerialsInMeasurement().size(), version > 20160623 ? 1 : 0);
        QCOMPARE(m->isDeviceUploaded(0xa1), version > 20170705);
        QCOMPARE(m->getNumberOfKitsInMeasurement(), version > 20170200 ? 1 : 0);
        QCOMPARE(m->getBtIdentificationsInMeasurement(), version > 20160705 ? QString("bt-1;bt-2") : QString());
        QCOMPARE(m->getMeasurementType(), version > 20161103 ? 2 : 0);
        QCOMPARE(m->getVideoMappings().value<QList<QObject*>>().size(), version > 20170825 ? 1 : 0);
        QCOMPARE(m->getLastModification(), version > 20171219 ? r.modification : QDateTime());
        QCOMPARE(m->getStorableState(), quint8(version > 20180605 ? 2 : 0));
    }

    void damagedRecordsDoNotLoad_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = writeRecord(Record());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut after the id") << good.left(16);
        QTest::newRow("cut in the video mapping") << good.left(good.size() - 30);
        QTest::newRow("cut before the status") << good.left(good.size() - 1);
        // A start-address map that claims 0xFFFFFFF0 entries: refused before anything is allocated.
        QByteArray huge = good.left(16);
        // Read as a big-endian count this is 4294967280 entries, over 50 GB at 12 bytes each. The
        // 64 zero bytes that follow would fill just five of them.
        huge.append(QByteArray::fromHex("fffffff0"));
        huge.append(QByteArray(64, '\0'));
        QTest::newRow("huge map count") << huge;
    }

    void damagedRecordsDoNotLoad()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(writeFile(recordFile(0x5f3a), bytes));
        // The prototype has id 0 and stands for no record. It is there to scan the storage folder
        // and to send the signal for what it loads.
        auto prototype = std::make_unique<Measurement>(nullptr, 0);
        QSignalSpy announced(prototype.get(), &Measurement::loadedMeasurementFromDisk);
        prototype->scanForFilesAndLoad();
        // A record that fails part way must not be announced with the fields read so far, so no
        // signal may arrive in any of the rows.
        QCOMPARE(announced.count(), 0);
    }

    // A time in a zone this machine does not know (a damaged record, or a zone missing here)
    // loads as the same date and time in local time, and the record saves again: Qt cannot
    // write a date-time of an unknown zone, and the record's next save crashed.
    void timesOfAnUnknownZoneLoadAndSaveAgain()
    {
        Record r;
        // This puts a time inside a variant in the attribute map as well as in the plain time
        // fields. The entry breaks the descending key order, which doesn't matter here because
        // this file is not compared byte for byte.
        r.attributes.prepend({ "When", QDateTime(QDate(2026, 3, 2), QTime(13, 0), Qt::UTC) });
        QByteArray bytes = writeRecord(r);
        // The four times are the start, the stop, the modification and the "When" attribute. Each
        // differs from the others, so each search below meets its own field.
        for (const QTime& time : { QTime(10, 0), QTime(11, 30), QTime(12, 0), QTime(13, 0) }) {
            QByteArray utc;
            QByteArray unknown;
            {
                QDataStream s(&utc, QIODevice::WriteOnly);
                s.setVersion(QDataStream::Qt_5_9);
                s << QDateTime(QDate(2026, 3, 2), time, Qt::UTC);
                QDataStream z(&unknown, QIODevice::WriteOnly);
                z.setVersion(QDataStream::Qt_5_9);
                // Writes by hand the parts that make up a streamed date-time with a zone: date,
                // time, the kind of time and the name of the zone.
                z << QDate(2026, 3, 2) << time << qint8(Qt::TimeZone) << QString("Nowhere/Atlantis");
            }
            // Without this check a search that finds nothing would leave the UTC time in place,
            // and the test would no longer cover that field.
            QVERIFY(bytes.contains(utc));
            // The new bytes are longer than the old ones. That is fine, since the record stores no
            // total length or field positions that would have to follow.
            bytes.replace(utc, unknown);
        }
        QVERIFY(writeFile(recordFile(r.id), bytes));

        // The clock reading stays the same and is not converted: 10:00 in the unknown zone becomes
        // 10:00 local time, whatever zone the machine is in.
        auto local = [](const QTime& time) { return QDateTime(QDate(2026, 3, 2), time, Qt::LocalTime); };
        auto m = loadRecord(r.id);
        QVERIFY(m);
        QCOMPARE(m->getStartTime(), local(QTime(10, 0)));
        QCOMPARE(m->getStopTime(), local(QTime(11, 30)));
        QCOMPARE(m->getLastModification(), local(QTime(12, 0)));
        QCOMPARE(m->getAttribute("When").toDateTime(), local(QTime(13, 0)));
        QVERIFY(m->saveToDiskImmediate());
        // The second load shows that the save wrote times that can be read again, and that they
        // don't shift on another round.
        auto again = loadRecord(r.id);
        QVERIFY(again);
        QCOMPARE(again->getStartTime(), local(QTime(10, 0)));
        QCOMPARE(again->getAttribute("When").toDateTime(), local(QTime(13, 0)));
    }

    void scanAnnouncesInTheCallersThreadWithTheMappings()
    {
        Record r;
        QVERIFY(writeFile(recordFile(r.id), writeRecord(r)));
        auto* prototype = new Measurement(nullptr, 0);
        QList<Measurement*> loaded;
        QObject context; // the connections end with this test
        connect(prototype, &Measurement::loadedMeasurementFromDisk, &context,
                [&](Measurement* m) { loaded.append(m); });
        prototype->scanForFilesAndLoadParallel(true);
        // Keeps the event loop running until the signal has arrived or the wait times out. A plain
        // comparison could run before the parallel load has delivered its result.
        QTRY_COMPARE(loaded.size(), 1);
        // Whoever receives the signal owns the loaded measurement, so it is put into a smart
        // pointer at once.
        std::unique_ptr<Measurement> m(loaded.first());
        // A QObject and its children must live in one thread. The record may be read elsewhere,
        // but the measurement and its mapping have to end up in the thread that asked for the
        // scan.
        QCOMPARE(m->thread(), thread());
        auto* mapping = qobject_cast<VideoMapping*>(m->getVideoMapping(0));
        QVERIFY(mapping);
        QCOMPARE(mapping->thread(), thread());

        // A changed offset saves the measurement that holds the mapping.
        VelkorTest::FakeClock clock(QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC));
        // No save is called on the measurement here. Its modification time matches the fake clock
        // afterwards only because the mapping made its measurement save.
        mapping->setOffset(1200);
        QCOMPARE(m->getLastModification(), clock.now());
        auto reread = loadRecord(r.id);
        QVERIFY(reread);
        QCOMPARE(qobject_cast<VideoMapping*>(reread->getVideoMapping(0))->getOffset(), 1200);
    }

    // The type decides the rate. Type 1 gives 64 whatever is stored, type 2 gives the stored rate
    // or 20 when that is 0, and type 0 gives the stored rate or 1 when that is 0.
    void rateRule_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("rate");
        QTest::newRow("activity ignores stored") << 1 << 100 << 64;
        QTest::newRow("football takes its recorded rate") << 2 << 100 << 100;
        QTest::newRow("football with stored 0") << 2 << 0 << 20;
        QTest::newRow("raw data takes stored") << 0 << 200 << 200;
        QTest::newRow("stored 0 gives 1") << 0 << 0 << 1;
    }

    void rateRule()
    {
        QFETCH(int, type);
        QFETCH(int, stored);
        QFETCH(int, rate);
        Measurement m(nullptr, 0x99);
        m.setMeasurementType(type);
        m.setSamplingRate(quint16(stored));
        VelkorTest::LogCapture log;
        QCOMPARE(int(m.getSamplingRate()), rate);
        // The log line belongs to the fallback of type 0 alone. The fallback to 20 for type 2 is a
        // normal result and must stay silent.
        QCOMPARE(log.contains("ERROR: returning sampling rate of 1 !!!"), type == 0 && stored == 0);
    }

    void timeConversions()
    {
        const QDateTime start(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
        Measurement m(nullptr, 0x99);
        m.setStartTime(start);
        m.setSamplingRate(20);
        // 30 samples at 20 per second are 1500 ms after the start.
        QCOMPARE(m.getTimeStampFromSampleNumber(30), quint64(start.toMSecsSinceEpoch() + 1500));
        QCOMPARE(m.getSampleDateTime(30), start.addMSecs(1500));
        // With the second argument true the result counts from the epoch instead of from the start
        // time, which makes it a duration. A negative sample number then gives a time before the
        // epoch.
        QCOMPARE(m.getSampleDateTime(30, true), QDateTime::fromMSecsSinceEpoch(1500));
        QCOMPARE(m.getSampleDateTime(-30, true), QDateTime::fromMSecsSinceEpoch(-1500));
        m.setSamplingRate(3); // truncating division
        // 1000 / 3 is cut to 333 ms, not rounded.
        QCOMPARE(m.getTimeStampFromSampleNumber(1), quint64(start.toMSecsSinceEpoch() + 333));

        m.setSamplingRate(20);
        VelkorTest::FakeClock clock(start.addMSecs(-5000));
        // Five seconds before the start would be sample -100. The result is unsigned, so it is
        // held at 0 instead of wrapping to a huge number.
        QCOMPARE(m.getAbsoluteSampleNumber(), quint32(0)); // before the start
        clock.set(start.addMSecs(2560));
        // 2560 ms * 20 / 1000 = 51.2, cut to 51.
        QCOMPARE(m.getAbsoluteSampleNumber(), quint32(51));
        // 10000 / 365 is 27 in whole numbers, so the clock moves 37 years on. At 20 Hz the 32-bit
        // range is used up after less than seven years, and from there the result stays at the
        // largest value.
        clock.set(start.addYears(10000 / 365 + 10)); // past the 32-bit range at 20 Hz
        QCOMPARE(m.getAbsoluteSampleNumber(), quint32(0xFFFFFFFF));
        QCOMPARE(m.property("SampleNumberLive").toUInt(), 0xFFFFFFFFu);
    }

    void samplesOfADay_data()
    {
        QTest::addColumn<QDateTime>("stop");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("last");
        const QDate d(2026, 3, 2);
        // (50400 + 1) * 20 = 1008020. The extra second is part of the expected result: a day ends
        // at 00:00:01 of the next one, and the next day starts with this same number.
        const quint32 toMidnight = (14 * 3600 + 1) * 20; // 10:00:00 to 00:00:01 of the next day
        QTest::newRow("start day, still running") << QDateTime() << d << 0u << toMidnight;
        QTest::newRow("start day, stopped at noon")
                << QDateTime(d, QTime(12, 0), Qt::UTC) << d << 0u << quint32(2 * 3600 * 20);
        QTest::newRow("next day") << QDateTime(d.addDays(3), QTime(0, 0), Qt::UTC) << d.addDays(1) << toMidnight
                                  << toMidnight + 24 * 3600 * 20;
        // From 10:00 to 06:00 of the next day are 20 hours, so the last sample is 20 * 3600 * 20 =
        // 1440000 and not the end of that day.
        QTest::newRow("last day cut by stop")
                << QDateTime(d.addDays(1), QTime(6, 0), Qt::UTC) << d.addDays(1) << toMidnight
                << quint32(20 * 3600 * 20);
    }

    void samplesOfADay()
    {
        QFETCH(QDateTime, stop);
        QFETCH(QDate, day);
        QFETCH(quint32, first);
        QFETCH(quint32, last);
        Measurement m(nullptr, 0x99);
        m.setStartTime(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));
        // The first row passes an invalid time here, which stands for a measurement that is still
        // running, so the end of the day alone limits the range.
        m.setStopTime(stop);
        // The stored rate stays at 0 and no rate is set, so type 2 supplies its fallback of 20.
        m.setMeasurementType(2); // 20 Hz
        // Only the date of the argument counts. The time is 15:00, yet the range of the start day
        // begins with sample 0 at 10:00.
        QCOMPARE(m.getMinMaxSampleNumbersForDay(QDateTime(day, QTime(15, 0), Qt::UTC)), (QList<quint32> { first, last }));
    }

    void settersSignalAndSaveOnlyOnChange()
    {
        Measurement m(nullptr, 0x42);
        QCOMPARE(m.getLabel(), QString("-"));
        // The "-" of a new measurement stands for no label, so the name for display is empty
        // instead of showing the dash.
        QCOMPARE(m.displayName(), QString());
        QCOMPARE(m.getUserName(), QString("Default"));
        QSignalSpy labels(&m, &Measurement::labelChanged);
        QSignalSpy rates(&m, &Measurement::samplingRateChanged);
        const QString file = recordFile(0x42);

        m.setLabel("run");
        QCOMPARE(labels.count(), 1);
        QCOMPARE(labels.at(0).at(0).toString(), QString("run"));
        QVERIFY(QFile::exists(file));
        // Removing the file makes the next save visible: if the file exists again, something
        // saved. This pattern repeats through the whole test.
        QVERIFY(QFile::remove(file));

        // Unchanged values and the plain name setters neither signal nor save.
        m.setLabel("run");
        // A new measurement already has rate 0 and type 0, so these two calls change nothing.
        m.setSamplingRate(0);
        m.setMeasurementType(0);
        m.setUserName("u");
        m.setAppName("a");
        m.setSetupName("s");
        m.setStartAddress(1, 2);
        QCOMPARE(labels.count(), 1);
        QCOMPARE(rates.count(), 0);
        QVERIFY(!QFile::exists(file));

        // An attribute always saves, even with the same value.
        m.setAttribute("k", 1);
        // The removal succeeds only if the file exists, so this line also checks that the first
        // setAttribute saved.
        QVERIFY(QFile::remove(file));
        m.setAttribute("k", 1);
        QVERIFY(QFile::exists(file));

        // Marking uploaded twice signals once; clearing the mark saves.
        QSignalSpy uploaded(&m, &Measurement::deviceUploaded);
        m.addUploadedDevice(7);
        m.addUploadedDevice(7);
        QCOMPARE(uploaded.count(), 1);
        QVERIFY(QFile::remove(file));
        // Unit 8 was never marked, so clearing its mark changes nothing and must not write the
        // record.
        m.setDeviceNotUploaded(8);
        QVERIFY(!QFile::exists(file));
        m.setDeviceNotUploaded(7);
        QVERIFY(QFile::exists(file) && !m.isDeviceUploaded(7));
    }

    void videoMappingsOfTheScreens()
    {
        Measurement m(nullptr, 0x43);
        QSignalSpy changed(&m, &Measurement::videoMappingsChanged);
        m.addVideoMapping(QUrl::fromLocalFile("/v/1.mp4"));
        m.addVideoMapping(QUrl::fromLocalFile("/v/2.mp4"));
        m.deleteVideoMapping(5); // outside: nothing removed, still signalled
        // Two additions and the deletion outside the range make three signals, so a listener can't
        // take the signal as proof that the list changed.
        QCOMPARE(changed.count(), 3);
        // Removing index 0 moves the second mapping to the front, so an index kept from before now
        // points at a different video.
        m.deleteVideoMapping(0);
        const auto list = m.property("videoMappings").value<QList<QObject*>>();
        QCOMPARE(list.size(), 1);
        QCOMPARE(qobject_cast<VideoMapping*>(list.first())->getVideoUrl(), QUrl::fromLocalFile("/v/2.mp4"));
        QVERIFY(!m.getVideoMapping(-1));
    }

    void eraseRemovesFolderAndRecord()
    {
        Measurement m(nullptr, 0x44);
        // Changing the label saves, which creates the record file that the first erase needs in
        // order to return true.
        m.setLabel("to erase");
        // The data of a measurement lies in a folder named by its id in hex, next to the record
        // file.
        const QString folder = Measurement::dataPath() + "44/a1";
        QDir().mkpath(folder);
        QVERIFY(writeFile(folder + "/track.zdst", "x"));
        QVERIFY(m.eraseFromDisk());
        QVERIFY(!QFile::exists(recordFile(0x44)));
        QVERIFY(!QFileInfo::exists(Measurement::dataPath() + "44"));

        // Without a record file the result is false, the folder goes all the same.
        QDir().mkpath(folder);
        QVERIFY(!m.eraseFromDisk());
        QVERIFY(!QFileInfo::exists(Measurement::dataPath() + "44"));
    }

    void deletedUnitDataDropsTheUploadMark()
    {
        Measurement m(nullptr, 0x45);
        m.addUploadedDevice(0xa1);
        m.addUploadedDevice(0xb2);
        // The name is made of the id and the unit serial, both in hex. Unit a1 gets a data file
        // and b2 gets none, so only the mark of b2 has lost its data.
        QVERIFY(writeFile(Measurement::dataPath() + "45/45_a1.zdt", "x"));
        // Marking the units has saved the record. It is removed so that a save made by the check
        // would show.
        QVERIFY(QFile::remove(recordFile(0x45)));
        m.checkForDeletedMeasurements();
        QVERIFY(m.isDeviceUploaded(0xa1));
        QVERIFY(!m.isDeviceUploaded(0xb2));
        QVERIFY(!QFile::exists(recordFile(0x45))); // not saved by the check
    }

    void newIdsAvoidExistingRecordsAndFolders()
    {
        // Every drawn id is free; the record and folder of earlier ids are skipped.
        QSet<quint64> ids;
        for (int i = 0; i < 50; ++i) {
            const quint64 id = Measurement::generateNewMeasurementId();
            QVERIFY(id != 0);
            QVERIFY(!QFile::exists(recordFile(id)));
            QVERIFY(!ids.contains(id));
            ids.insert(id);
            // A folder alone, without a record, must be enough to block an id. Drawing it again
            // would mix new data with what the folder holds.
            QDir().mkpath(Measurement::dataPath() + QString::number(id, 16));
        }
    }

    void withoutStorageNothingIsWrittenOrErased()
    {
        // An empty session list takes away the storage that init set up, so the data path becomes
        // empty.
        Helper::getInstance()->setSetting("sessions", QStringList());
        QVERIFY(Measurement::dataPath().isEmpty());
        Measurement m(nullptr, 0x7e57);
        m.addUploadedDevice(0xa1);
        m.setLabel("nowhere");
        QVERIFY(!m.saveToDisk());
        // With an empty data path a file name put together without a check would land in the root
        // folder.
        QVERIFY(!QFile::exists("/7e57.zdm"));
        QVERIFY(!m.eraseFromDisk());
        m.checkForDeletedMeasurements();
        // Without storage no data file can be found for any unit. That must not be taken for
        // deleted data, so the mark stays.
        QVERIFY(m.isDeviceUploaded(0xa1));
        QVERIFY(Measurement::generateNewMeasurementId() != 0);
    }

    // The record is saved from another thread while the screen's thread changes and reads it.
    void savesInAnotherThreadWhileFieldsChange()
    {
        Measurement m(nullptr, 0x47);
        std::atomic<bool> stop { false };
        // Saves without a pause, so that its reads of the record overlap with the setters below as
        // often as possible.
        std::thread saver([&]() {
            while (!stop.load())
                m.saveToDiskImmediate();
        });
        for (int i = 0; i < 50; ++i) {
            m.setLabel(QString::number(i));
            m.addDeviceToMeasurement(quint64(i));
            m.setStartAddress(quint64(i), quint32(i));
            m.setAttribute("k", i);
            QVERIFY(!m.getLabel().isEmpty());
            // No start time is set in this test, so an invalid result is accepted as long as the
            // start time is invalid too. The point of the line is to read while the other thread
            // saves.
            QVERIFY(m.getSampleDateTime(i).isValid() || !m.getStartTime().isValid());
        }
        // The saving thread has to end before the last save, so that the file read below holds the
        // final state and not one from the middle of the loop.
        stop = true;
        saver.join();
        QVERIFY(m.saveToDiskImmediate());
        auto r = loadRecord(0x47);
        QVERIFY(r);
        QCOMPARE(r->getLabel(), QString("49"));
        // The loop adds the serials 0 to 49. Serial 0 is stored like the others, so the list has
        // 50 entries.
        QCOMPARE(r->getDeviceSerialsInMeasurement().size(), 50);
        QCOMPARE(r->getStartAddress(49), quint32(49));
    }

    void copyForTheMetaTypeTakesTheRecordOnly()
    {
        Measurement m(nullptr, 0x46);
        m.setLabel("copy me");
        m.setSamplingRate(25);
        m.setMeasurementType(3);
        m.addDeviceToMeasurement(0xa1);
        m.setStartAddress(0xa1, 5);
        m.addVideoMapping(QUrl::fromLocalFile("/v/x.mp4"));
        const QVariant v = QVariant::fromValue(m);
        // Points at the copy inside the variant, so it is valid only while v exists.
        const Measurement& copy = *static_cast<const Measurement*>(v.constData());
        QCOMPARE(copy.getMeasurementID(), quint64(0x46));
        QCOMPARE(copy.getLabel(), QString("copy me"));
        QCOMPARE(copy.getSamplingRate(), quint16(25));
        QCOMPARE(copy.getDeviceSerialsInMeasurement(), QList<quint64> { 0xa1 });
        QCOMPARE(copy.getStartAddress(0xa1), quint32(5));
        // A mapping belongs to the measurement that is its parent, so the copy starts without any
        // and without a parent of its own.
        QVERIFY(!copy.getVideoMapping(0));
        QVERIFY(copy.parent() == nullptr);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it;
// otherwise the class lacks its meta-object and does not link.
VELKOR_TEST_GUILESS_MAIN(TestMeasurement)
#include "tst_measurement.moc"
