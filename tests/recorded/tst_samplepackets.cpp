// Sample packets into a unit's tracks: flagged positions, the flag and sample check values, the
// layout decided once per parser, runs that end in erased flash or mid-packet, the older
// firmware's out-of-order count, positions in header order, and the ultra-wideband records whose
// tag packets land in the tag's own tracks.
#include "Communication/Messages/ParseDataStream.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/VereravuZuvoro.h"
#include "UnitFlashImage.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QtTest/QtTest>

#include <algorithm>
#include <memory>
#include <thread>

using namespace UnitFlash;

namespace {

constexpr quint64 kSerial = 0x51;
constexpr quint64 kMeasurement = 0x4d;
const QString kNewFirmware = QStringLiteral("170704000001B4MT");
const QString kOldFirmware = QStringLiteral("170101000000B4MT");

// Three scalar tracks of scale 1: position 0 two bytes, 1 one byte, 2 four bytes.
const QList<HeaderTrack> kTracks { { 0x310, 2, 1, 0 }, { 0x311, 1, 1, 0 }, { 0x312, 4, 1, 0 } };

QMap<quint32, double> samplesOf(Track* track)
{
    QMap<quint32, double> out;
    if (!track)
        return out;
    const auto pairs = track->getScalarSamplePairs(0, 0xFFFFFFFFu);
    for (int i = 0; i < pairs.first.size(); ++i)
        out.insert(pairs.first.at(i), pairs.second.at(i));
    return out;
}

// A unit listed with a firmware text and its track list in a measurement, filled as a recording
// header fills it.
struct Unit
{
    Unit(quint64 serial, const QString& firmware, const QList<HeaderTrack>& tracks, quint64 measurement = kMeasurement)
        : record(serial, QStringLiteral("001122AABBCC"))
        , list(VelkorFactory::constructTrackList(serial, measurement))
        , parser(serial, measurement)
    {
        record.setFirmware(firmware);
        model.prependItem(&record);
        VelkorHelper::getInstance()->setDevicesModel(&model);
        for (const HeaderTrack& t : tracks)
            list->AddTrack(t.trackId, t.downSampling, t.dataWidth, t.configIndex);
        parser.DeviceTrackListChanged(serial, measurement, list);
    }
    ~Unit()
    {
        VelkorHelper::getInstance()->setDevicesModel(nullptr);
        list->unloadData();
        list->deleteLater();
    }
    Track* track(quint16 id) { return list->getTrackById(id, false); }

    VereravuZuvoro record;
    DevicesModel model;
    TrackList* list;
    ParseDataStream parser;
};

QByteArray values(std::initializer_list<QPair<quint64, int>> fields)
{
    QByteArray out;
    for (const auto& field : fields)
        out += bigEndian(field.first, field.second);
    return out;
}

} // namespace

class TestSamplePackets : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { TrackFixtures::freshSessionForCurrentTest(); }

    // Flag word 0x0005: the position-0 value, then the position-2 value; position 1 reads nothing.
    void flaggedPositions_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("sampleCheck");
        QTest::newRow("with sample check") << kNewFirmware << true;
        QTest::newRow("older firmware") << kOldFirmware << false;
    }
    void flaggedPositions()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, sampleCheck);
        Unit unit(kSerial, firmware, kTracks);
        const QByteArray run = samplePacket(0x0005, 7, values({ { 0x0102, 2 }, { 0x304, 4 } }), sampleCheck)
            + samplePacket(0x0002, 8, values({ { 0x7F, 1 } }), sampleCheck);
        QVERIFY(unit.parser.ParsePacket(page(run), 0, 2048));
        QCOMPARE(samplesOf(unit.track(0x310)), (QMap<quint32, double> { { 7, 258 } }));
        QCOMPARE(samplesOf(unit.track(0x311)), (QMap<quint32, double> { { 8, 127 } }));
        QCOMPARE(samplesOf(unit.track(0x312)), (QMap<quint32, double> { { 7, 772 } }));
    }

    void erasedTailEndsTheRun()
    {
        VelkorTest::LogCapture log;
        Unit unit(kSerial, kNewFirmware, kTracks);
        QList<QByteArray> packets;
        for (quint32 n = 0; n < 50; ++n)
            packets.append(samplePacket(0x0001, n, values({ { n + 100, 2 } }), true));
        const QByteArray data = packPages(packets).first();
        QVERIFY(unit.parser.ParsePacket(data, 0, data.size()));
        QCOMPARE(samplesOf(unit.track(0x310)).size(), 50);
        QCOMPARE(samplesOf(unit.track(0x310)).value(49), 149.0);
        QVERIFY(log.contains(QStringLiteral(" invalid sampleTrackFlags")));
        QVERIFY(!unit.parser.ParsePacket(data, 0, 0));
        QVERIFY(!unit.parser.ParsePacket(QByteArray(2048, char(0xFF)), 0, 2048));
    }

    // A packet whose sample check value is wrong is skipped by 4 + content + 2 bytes after its
    // flag check value; the next packet is stored.
    void badSampleCheckSkipsOnePacket()
    {
        VelkorTest::LogCapture log;
        Unit unit(kSerial, kNewFirmware, kTracks);
        QByteArray first = samplePacket(0x0001, 1, values({ { 11, 2 } }), true);
        QByteArray bad = samplePacket(0x0001, 2, values({ { 22, 2 } }), true);
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x40);
        const QByteArray last = samplePacket(0x0004, 3, values({ { 33, 4 } }), true);
        QVERIFY(unit.parser.ParsePacket(page(first + bad + last), 0, 2048));
        QCOMPARE(samplesOf(unit.track(0x310)), (QMap<quint32, double> { { 1, 11 } }));
        QCOMPARE(samplesOf(unit.track(0x312)), (QMap<quint32, double> { { 3, 33 } }));
        QCOMPARE(log.all().filter(QStringLiteral("sample dropped due to crc16 mismatch!")).size(), 1);
    }

    void olderFirmwareCountsOutOfOrder()
    {
        VelkorTest::LogCapture log;
        Unit unit(kSerial, kOldFirmware, kTracks);
        const QByteArray run = samplePacket(0x0001, 10, values({ { 1, 2 } }), false)
            + samplePacket(0x0001, 11, values({ { 2, 2 } }), false) + samplePacket(0x0001, 9, values({ { 3, 2 } }), false);
        QVERIFY(unit.parser.ParsePacket(page(run), 0, 2048));
        QCOMPARE(samplesOf(unit.track(0x310)), (QMap<quint32, double> { { 9, 3 }, { 10, 1 }, { 11, 2 } }));
        QCOMPARE(unit.parser.getSamplesOutOfOrderCount(), 1u);
        const QStringList lines = log.all().filter(QStringLiteral("uploaded Samplenumbers out of order"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QStringLiteral("maxSampleNumber:  11")), qPrintable(lines.first()));
    }

    // The layout follows the firmware number unless the first packet checks only the other way:
    // then the other way holds for every packet of the parser, and the switch is logged once.
    void layoutDecidedOnce_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("switchLines");
        QTest::newRow("new firmware, packets with check") << kNewFirmware << true << 0;
        QTest::newRow("recorded before a firmware update") << kNewFirmware << false << 1;
        QTest::newRow("firmware not known yet") << QStringLiteral("DEVICE_OFFLINE") << true << 1;
        QTest::newRow("older firmware") << kOldFirmware << false << 0;
    }
    void layoutDecidedOnce()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, written);
        QFETCH(int, switchLines);
        VelkorTest::LogCapture log;
        Unit unit(kSerial, firmware, kTracks);
        for (quint32 pageIndex = 0; pageIndex < 3; ++pageIndex) {
            QList<QByteArray> packets;
            for (quint32 n = 0; n < 20; ++n) {
                const quint32 sample = pageIndex * 20 + n;
                packets.append(samplePacket(0x0005, sample, values({ { sample, 2 }, { sample * 3, 4 } }), written));
            }
            const QByteArray data = packPages(packets).first();
            QVERIFY(unit.parser.ParsePacket(data, 0, data.size()));
        }
        QCOMPARE(samplesOf(unit.track(0x310)).size(), 60);
        QCOMPARE(samplesOf(unit.track(0x312)).value(59), 177.0);
        QCOMPARE(log.all().filter(QStringLiteral("unlike its firmware number")).size(), switchLines);
        QVERIFY(!log.contains(QStringLiteral("sample dropped")));
    }

    // A packet must fit its run: the bytes behind the run (a frame's end token) are never read
    // as values.
    void packetCutByTheRunEnd()
    {
        Unit unit(kSerial, kOldFirmware, kTracks);
        const QByteArray run = samplePacket(0x0001, 1, values({ { 5, 2 } }), false)
            + samplePacket(0x0004, 2, values({ { 6, 4 } }), false);
        const QByteArray frame = run + QByteArrayLiteral("</msg>\r\n");
        QVERIFY(unit.parser.ParsePacket(frame, 0, run.size() - 2));
        QCOMPARE(samplesOf(unit.track(0x310)).size(), 1);
        QVERIFY(samplesOf(unit.track(0x312)).isEmpty());
    }

    // Position i is the i-th track the header lists, even when the unit's list held those tracks
    // in another order before (from the set-up, or loaded in id order).
    void positionsFollowTheHeader()
    {
        Unit unit(kSerial, kNewFirmware, { { 0x312, 4, 1, 0 }, { 0x310, 2, 1, 0 } });
        for (const HeaderTrack& t : kTracks)
            unit.list->AddTrack(t.trackId, t.downSampling, t.dataWidth, t.configIndex);
        QCOMPARE(unit.list->getTrackOrder(), (QList<quint16> { 0x310, 0x311, 0x312 }));
        ParseDataStream parser(kSerial, kMeasurement);
        parser.DeviceTrackListChanged(kSerial, kMeasurement, unit.list);
        parser.DeviceTrackListChanged(kSerial + 1, kMeasurement, nullptr);
        const QByteArray run = samplePacket(0x0007, 4, values({ { 1, 2 }, { 2, 1 }, { 3, 4 } }), true);
        QVERIFY(parser.ParsePacket(page(run), 0, 2048));
        QCOMPARE(samplesOf(unit.track(0x310)), (QMap<quint32, double> { { 4, 1 } }));
        QCOMPARE(samplesOf(unit.track(0x311)), (QMap<quint32, double> { { 4, 2 } }));
        QCOMPARE(samplesOf(unit.track(0x312)), (QMap<quint32, double> { { 4, 3 } }));
    }

    // An ultra-wideband record carries a tag's packet backwards: it lands in the tag's own track
    // through the tag's cached parser; a record with tag 0, or a tag no kit holds, changes
    // nothing.
    void doriBlobReachesTheTag_data()
    {
        QTest::addColumn<quint8>("tagNumber");
        QTest::addColumn<int>("stored");
        QTest::newRow("the kit's tag") << quint8(0x2C) << 1;
        QTest::newRow("tag 0") << quint8(0) << 0;
        QTest::newRow("a tag no kit holds") << quint8(0x2D) << 0;
    }
    void doriBlobReachesTheTag()
    {
        QFETCH(quint8, tagNumber);
        QFETCH(int, stored);
        constexpr quint64 kTagSerial = 0x7A6;
        MeasurementController controller;
        VelkorHelper::getInstance()->setMeasurementController(&controller);
        Measurement* measurement = controller.generateMeasurementOnHost();
        const quint64 id = measurement->getMeasurementID();
        controller.addMeasurementOnHostToList(measurement);
        QVERIFY(controller.getMeasurementOnHostById(id));
        VereravuZuvoro tagUnit(kTagSerial, QStringLiteral("001122334455"));
        tagUnit.setDeviceRole(VereravuZuvoro::ROLE_TAG);
        tagUnit.setDoriEUI(0x112C);
        auto* kit = new DoriKit(0x99);
        kit->addTag(&tagUnit, VereravuZuvoro::HumanDevicePosition(0));
        measurement->addKit(kit);
        measurement->getTrackList(kTagSerial)->AddTrack(0x310, 1, 2, 0);

        Unit anchor(0x3A, kOldFirmware, { { 0x051A, 63, 1, 0 } }, id);
        QVERIFY(anchor.list->getTrackByIndex(0));
        QCOMPARE(anchor.list->getTrackByIndex(0)->getType(), TrackType::DoriBlob);
        // The tag's packet, its sample number 40 and value 1234.
        const QByteArray tagPacket = samplePacket(0x0001, 40, values({ { 1234, 2 } }), false);
        QByteArray reversed = tagPacket + QByteArray(60 - tagPacket.size(), '\0');
        std::reverse(reversed.begin(), reversed.end());
        const QByteArray record = reversed + char(tagNumber) + bigEndian(0xBEEF, 2);
        QCOMPARE(record.size(), 63);
        const QByteArray run = samplePacket(0x0001, 5, record, false);
        QVERIFY(anchor.parser.ParsePacket(page(run), 0, 2048));
        Track* tagTrack = measurement->getTrackList(kTagSerial)->getTrackById(0x310, false);
        QCOMPARE(samplesOf(tagTrack).size(), stored);
        if (stored)
            QCOMPARE(samplesOf(tagTrack).value(40), 1234.0);
        VelkorHelper::getInstance()->setMeasurementController(nullptr);
    }

    // A refresh of the track map from another thread while pages are parsed: the two never
    // overlap (checked under the thread sanitizer).
    void refreshRacingParse()
    {
        Unit unit(kSerial, kNewFirmware, kTracks);
        QList<QByteArray> packets;
        for (quint32 n = 0; n < 100; ++n)
            packets.append(samplePacket(0x0007, n, values({ { n, 2 }, { 1, 1 }, { n, 4 } }), true));
        const QList<QByteArray> pages = packPages(packets);
        std::atomic<bool> stop { false };
        std::thread refresher([&] {
            while (!stop)
                unit.parser.DeviceTrackListChanged(kSerial, kMeasurement, unit.list);
        });
        for (int round = 0; round < 20; ++round) {
            for (const QByteArray& data : pages)
                unit.parser.ParsePacket(data, 0, data.size());
        }
        stop = true;
        refresher.join();
        QCOMPARE(samplesOf(unit.track(0x312)).size(), 100);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestSamplePackets)
#include "tst_samplepackets.moc"
