// The live stream parsers: live packets cut out of a unit's raw stream (split, garbage, false
// starts, the 2048-byte bound after parsing, long chunks), samples stored in the unit's tracks,
// and the header listener that reports a stream's header under the live measurement's id.
#include "Communication/Messages/LiveStreamParseHeader.h"
#include "Communication/Messages/ParseLiveStream.h"
#include "Controller/AppController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/VereravuZuvoro.h"
#include "UnitFlashImage.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace UnitFlash;

namespace {

constexpr quint64 kSerial = 0x5a;
constexpr quint64 kLive = 0x1e;
const QString kNewFirmware = QStringLiteral("170704000001S4MY");
const QString kOldFirmware = QStringLiteral("170101000000S4MY");

// One scalar track of two bytes, scale 1.
constexpr quint16 kTrack = 0x310;

// A sample packet of the one track: value n + 1000.
QByteArray sample(quint32 n, bool check)
{
    return samplePacket(0x0001, n, bigEndian(n + 1000, 2), check);
}

QByteArray livePacket(const QByteArray& data)
{
    return QByteArray::fromHex("aa55") + char(data.size()) + data + QByteArray::fromHex("bb66");
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The unit listed with its firmware and its track list in the live measurement, mapped into
// the parser as a stream header maps it.
struct LiveUnit
{
    explicit LiveUnit(const QString& firmware)
        : record(kSerial, QStringLiteral("00112233445A"))
        , list(VelkorFactory::constructTrackList(kSerial, kLive))
        , parser(kSerial, kLive)
    {
        record.setFirmware(firmware);
        model.prependItem(&record);
        VelkorHelper::getInstance()->setDevicesModel(&model);
        list->AddTrack(kTrack, 1, 2, 0);
        parser.DeviceTrackListChanged(kSerial, kLive, list);
    }
    ~LiveUnit()
    {
        VelkorHelper::getInstance()->setDevicesModel(nullptr);
        list->unloadData();
        list->deleteLater();
    }
    // The stored sample numbers; each value must be the unit's number (stored minus offset) + 1000.
    QList<quint32> stored(quint32 offset = 0)
    {
        Track* track = list->getTrackById(kTrack, false);
        QList<quint32> numbers;
        const auto pairs = track->getScalarSamplePairs(0, 0xFFFFFFFFu);
        for (int i = 0; i < pairs.first.size(); ++i) {
            numbers.append(pairs.first.at(i));
            if (pairs.second.at(i) != double(pairs.first.at(i) - offset + 1000))
                return { 0xFFFFFFFFu };
        }
        return numbers;
    }

    VereravuZuvoro record;
    DevicesModel model;
    TrackList* list;
    ParseLiveStream parser;
};

QList<quint32> range(quint32 first, quint32 count)
{
    QList<quint32> out;
    for (quint32 n = first; n < first + count; ++n)
        out.append(n);
    return out;
}

} // namespace

using Chunks = QList<QByteArray>;
using Numbers = QList<quint32>;
Q_DECLARE_METATYPE(Chunks)
Q_DECLARE_METATYPE(Numbers)

class TestLiveParsers : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { TrackFixtures::freshSessionForCurrentTest(); }

    void packets_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<Chunks>("chunks");
        // Stored sample numbers after the first chunk and after the last one.
        QTest::addColumn<Numbers>("afterFirst");
        QTest::addColumn<Numbers>("afterLast");
        QTest::addColumn<int>("parsed");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QByteArray>("left");

        const bool check = true;
        const QByteArray one = livePacket(sample(1, check));
        QTest::newRow("three bytes are one run") << kNewFirmware << Chunks { hex("aa5503010203bb66") } << Numbers {}
                                                 << Numbers {} << 0 << 1 << QByteArray();
        QTest::newRow("one packet") << kNewFirmware << Chunks { one } << Numbers { 1 } << Numbers { 1 } << 1 << 0
                                    << QByteArray();
        // Split after the packet's second data byte: nothing, then the whole packet.
        QTest::newRow("split") << kNewFirmware << Chunks { one.left(5), one.mid(5) } << Numbers {} << Numbers { 1 }
                               << 1 << 0 << QByteArray();
        QTest::newRow("garbage before goes with the packet")
            << kNewFirmware << Chunks { hex("00aa11bb66") + one } << Numbers { 1 } << Numbers { 1 } << 1 << 0
            << QByteArray();
        QTest::newRow("garbage after stays") << kNewFirmware << Chunks { one + hex("0102aa") } << Numbers { 1 }
                                             << Numbers { 1 } << 1 << 0 << hex("0102aa");
        QTest::newRow("false start passed over")
            << kNewFirmware << Chunks { hex("aa5505000000000000") + one } << Numbers { 1 } << Numbers { 1 } << 1 << 0
            << QByteArray();
        QTest::newRow("empty packet fails") << kNewFirmware << Chunks { hex("aa5500bb66") } << Numbers {} << Numbers {}
                                            << 0 << 1 << QByteArray();
        const QByteArray noise(1500, char(0x11));
        QByteArray tail = noise;
        tail[1499] = char(0x22);
        QTest::newRow("3000 bytes keep the newest 2048")
            << kNewFirmware << Chunks { noise, tail } << Numbers {} << Numbers {} << 0 << 0
            << (noise + tail).right(2048);

        // 25 complete live packets of 19 samples each in one chunk of 6000 bytes.
        QByteArray big;
        for (quint32 p = 0; p < 25; ++p) {
            QByteArray data;
            for (quint32 k = 0; k < 19; ++k)
                data += sample(p * 19 + k, check);
            big += livePacket(data);
        }
        const QByteArray rest(6000 - big.size(), char(0x33));
        big += rest;
        QTest::newRow("6000 bytes in one chunk") << kNewFirmware << Chunks { big } << range(0, 475) << range(0, 475)
                                                 << 25 << 0 << rest;

        // Older firmware, no sample check: the cut last sample stores nothing, BB 66 no value.
        const QByteArray cut = livePacket(sample(7, false) + sample(8, false).left(9));
        QTest::newRow("cut sample, older firmware") << kOldFirmware << Chunks { cut, livePacket(sample(9, false)) }
                                                    << Numbers { 7 } << Numbers { 7, 9 } << 2 << 0 << QByteArray();
    }
    void packets()
    {
        QFETCH(QString, firmware);
        QFETCH(Chunks, chunks);
        QFETCH(Numbers, afterFirst);
        QFETCH(Numbers, afterLast);
        QFETCH(int, parsed);
        QFETCH(int, failed);
        QFETCH(QByteArray, left);

        LiveUnit unit(firmware);
        QSignalSpy passes(&unit.parser, &ParseLiveStream::PacketComplete);
        for (int i = 0; i < chunks.size(); ++i) {
            QVERIFY(!unit.parser.tryToParseStream(chunks.at(i)));
            if (i == 0)
                QCOMPARE(unit.stored(), afterFirst);
        }
        QCOMPARE(unit.stored(), afterLast);
        QCOMPARE(int(unit.parser.packetsParsed()), parsed);
        QCOMPARE(int(unit.parser.packetsFailed()), failed);
        QCOMPARE(unit.parser.streamBuffer(), left);
        QCOMPARE(passes.size(), chunks.size());
    }

    // A session offset moves every sample number; a stopped (done) parser takes nothing more.
    void sessionOffsetAndDone()
    {
        LiveUnit unit(kNewFirmware);
        unit.parser.setSessionOffset(500);
        unit.parser.tryToParseStream(livePacket(sample(0, true) + sample(1, true)));
        QCOMPARE(unit.stored(500), (Numbers { 500, 501 }));
        unit.parser.setDone();
        unit.parser.tryToParseStream(livePacket(sample(2, true)));
        QCOMPARE(unit.stored(500), (Numbers { 500, 501 }));
    }

    // A live measurement's track list may hold the unit's set-up tracks before the stream
    // header's (the header moves the tracks it lists to the end): the packets' positions are the
    // header's tracks, not the list's first ones.
    void headerTracksArePositions()
    {
        LiveUnit unit(kNewFirmware);
        constexpr quint16 setupTrack = 0x110;
        unit.list->AddTrack(setupTrack, 1, 2, 0);
        unit.list->AddTrack(kTrack, 1, 2, 0);
        QCOMPARE(unit.list->getTrackByIndex(0)->getTrackId(), setupTrack);
        unit.parser.setHeaderTracks({ kTrack });
        unit.parser.DeviceTrackListChanged(kSerial, kLive, unit.list);
        unit.parser.tryToParseStream(livePacket(sample(0, true) + sample(1, true)));
        QCOMPARE(unit.stored(), (Numbers { 0, 1 }));
        QCOMPARE(unit.list->getTrackById(setupTrack, false)->getNumberOfSamples(), 0u);
    }

    // A header in two chunks is found on the second and reported under the live measurement's
    // id; the listener is then done and the engine removes it.
    void headerInTwoChunks()
    {
        const QByteArray header = recordingHeader(1000, 0x0bad, 0, { { kSerial, { { 0x113, 6, 1, 4 }, { 0x123, 0, 1, 2 }, { 0x133, 6, 5, 0 } } } });
        AppController engine(nullptr, nullptr);
        QPointer<LiveStreamParseHeader> listener = new LiveStreamParseHeader(kSerial, kLive);
        QSignalSpy frequency(listener.data(), &ParseHeader::BaseFrequencyFound);
        QSignalSpy tracks(listener.data(), &ParseHeader::DeviceTrackFound);
        QSignalSpy complete(listener.data(), &ParseHeader::deviceTracksComplete);
        QSignalSpy found(listener.data(), &LiveStreamParseHeader::streamHeaderFound);
        engine.addListeningMessage(listener);

        engine.receivedDataFromDevice(kSerial, hex("0102") + header.left(15));
        QCOMPARE(frequency.size(), 0);
        QVERIFY(!listener->done());
        engine.receivedDataFromDevice(kSerial, header.mid(15) + hex("aa55"));
        QCOMPARE(frequency.size(), 1);
        QCOMPARE(frequency.at(0).at(1).toULongLong(), kLive);
        QCOMPARE(frequency.at(0).at(2).toUInt(), 1000u);
        QCOMPARE(tracks.size(), 3);
        QCOMPARE(tracks.at(2).at(1).toULongLong(), kLive);
        QCOMPARE(tracks.at(2).at(4).toUInt(), 5u);
        QCOMPARE(complete.size(), 1);
        QCOMPARE(complete.at(0).at(0).toULongLong(), kSerial);
        QCOMPARE(complete.at(0).at(1).toULongLong(), kLive);
        // The down-sampling multiple counts stored tracks only, as do the packets' positions.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0).at(2).toUInt(), 5u);
        QCOMPARE(listener->storedTrackIds(), (QList<quint16> { 0x113, 0x133 }));
        QVERIFY(engine.listeningMessages(kSerial)->isEmpty());
        QTRY_VERIFY(listener.isNull());
    }

    void downSamplingMultiple()
    {
        using T = ParseHeader::parsedTrack;
        QCOMPARE(LiveStreamParseHeader::downSamplingMultiple({}), 1u);
        QCOMPARE(LiveStreamParseHeader::downSamplingMultiple({ T { 1, 2, 4, 0 }, T { 2, 2, 6, 0 }, T { 3, 0, 7, 0 } }),
                 12u);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestLiveParsers)
#include "tst_liveparsers.moc"
