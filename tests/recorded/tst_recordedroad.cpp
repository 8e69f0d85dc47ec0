// The recorded-data layer alone, the test playing the message engine (the whole road through the
// engine, the upload controller and storage is tests/upload/tst_uploadroad.cpp; this one keeps
// the page messages and parsers checked without them).
//
// The whole road of a recording: the unit simulator holds a recording of several hundred pages
// (vector and scalar tracks of widths 1, 2 and 4, signed and unsigned, down-sampled tracks, a
// track the header announces with width 0); the test plays the message engine's part over a
// pseudo-terminal through the USB link: table, header page, data pages into a measurement's
// track list; after saving and reloading, every track holds exactly the simulator's sample
// numbers and values, and no track exists for the one not stored.
#include "Communication/Messages/UploadDataPages.h"
#include "Communication/Messages/UploadHeader.h"
#include "Communication/Messages/UploadMAT.h"
#include "Communication/USBinterface.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "UnitFlashImage.h"
#include "UnitSimulator.h"
#include "VelkorFactory.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

using namespace UnitFlash;

namespace {

constexpr quint64 kSerial = 0x1122334455667788ull;
constexpr quint64 kMeasurement = 0x6e0a;
constexpr quint32 kSamples = 36000;

// One track of the recording as the unit writes it.
struct RecordedTrack
{
    HeaderTrack header;
    QVector<int> componentWidths; // the value's fields as the unit writes them
    bool isSigned = true;
    double scale = 1.0;           // what the host stores per raw count
};

const QVector<RecordedTrack> kRecording {
    { { 0x113, 6, 1, 2 }, { 2, 2, 2 }, true, 1.0 / 2048.0 }, // accelerometer, +-16 g range
    { { 0x210, 0, 1, 0 }, {}, true, 1.0 },                  // announced, not stored
    { { 0x310, 2, 1, 0 }, { 2 }, true, 1.0 },
    { { 0x610, 1, 4, 0 }, { 1 }, false, 1.0 },              // unsigned, every 4th instant
    { { 0x312, 4, 10, 0 }, { 4 }, true, 1.0 },              // every 10th instant
    { { 0x311, 1, 5, 0 }, { 1 }, true, 1.0 },               // every 5th instant
};

// What the host must hold per stored track: sample number -> components.
using Expected = QMap<quint16, QMap<quint32, QList<double>>>;

QList<QByteArray> buildRecording(Expected* expected)
{
    QList<QByteArray> packets;
    for (quint32 n = 0; n < kSamples; ++n) {
        quint16 flags = 0;
        QByteArray values;
        int position = 0;
        for (int t = 0; t < kRecording.size(); ++t) {
            const RecordedTrack& track = kRecording.at(t);
            if (track.header.dataWidth == 0)
                continue;
            if (n % track.header.downSampling == 0) {
                flags |= quint16(1u << position);
                QList<double> components;
                for (int c = 0; c < track.componentWidths.size(); ++c) {
                    const int width = track.componentWidths.at(c);
                    const qint64 raw = UnitSimulator::rawValue(t, c, n, width, track.isSigned);
                    values += bigEndian(quint64(raw), width);
                    components.append(double(raw) * track.scale);
                }
                (*expected)[track.header.trackId].insert(n, components);
            }
            ++position;
        }
        packets.append(samplePacket(flags, n, values, true));
    }
    return packPages(packets);
}

// Plays the message engine for one unit on one link: one message in flight, its answers cut at
// the end token, re-sent on a retry, composed anew when it reschedules itself, disposed of when
// done or failed.
class EngineStandIn : public QObject
{
public:
    explicit EngineStandIn(RemoteInterface* link)
        : m_link(link)
    {
        connect(link, qOverload<QString, QByteArray>(&RemoteInterface::dataReceived), this,
                [this](const QString&, const QByteArray& chunk) { onData(chunk); });
    }
    void schedule(Message* message)
    {
        m_queue.append(message);
        if (!m_active)
            next();
    }
    bool idle() const { return !m_active && m_queue.isEmpty(); }

private:
    void next()
    {
        if (m_queue.isEmpty())
            return;
        m_active = m_queue.takeFirst();
        connect(m_active, &Message::messageTimeout, this, [this] {
            if (m_active && m_active->wantsToRetry())
                send(true);
        });
        send(false);
    }
    void send(bool retry)
    {
        m_active->setIsARetry(retry);
        m_link->write(m_active->Compose());
        m_active->startRetryTimer();
    }
    void onData(const QByteArray& chunk)
    {
        m_buffer.append(chunk);
        int end;
        while ((end = m_buffer.indexOf(Message::kEndStreamToken)) >= 0) {
            const QByteArray frame = m_buffer.left(end + Message::kEndStreamToken.size());
            m_buffer.remove(0, frame.size());
            if (!m_active)
                continue;
            const bool accepted = m_active->tryToParse(frame);
            if (m_active->done() || m_active->failed()) {
                Message* finished = m_active;
                m_active = nullptr;
                finished->disposalHook();
                next();
            } else if (accepted && m_active->reschedule()) {
                send(false);
            }
        }
    }

    RemoteInterface* m_link;
    QByteArray m_buffer;
    QList<Message*> m_queue;
    QPointer<Message> m_active;
};

} // namespace

class TestRecordedRoad : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { TrackFixtures::freshSessionForCurrentTest(); }

    void wholeRoad()
    {
        Expected expected;
        const QList<QByteArray> pages = buildRecording(&expected);
        QVERIFY2(pages.size() > 300, qPrintable(QString::number(pages.size())));
        quint32 at = address(0, 3, 1);
        quint32 last = at;
        // The unit runs in a thread of its own: it writes whole ranges to its side of the
        // pseudo-terminal while the host reads.
        QThread unitThread;
        auto* unit = new UnitSimulator();
        for (const QByteArray& page : pages) {
            unit->state().flash.insert(at, page);
            last = at;
            at = nextPage(at);
        }
        QVector<HeaderSection> sections { { kSerial, {} } };
        for (const RecordedTrack& track : kRecording)
            sections[0].tracks.append(track.header);
        unit->state().flash.insert(address(0, 3, 0), recordingHeader(100, kMeasurement, 0, sections));
        unit->state().flash.insert(address(0, 1, 0), tableEntry(kMeasurement, address(0, 3, 0), last));
        unit->moveToThread(&unitThread);
        connect(&unitThread, &QThread::finished, unit, &QObject::deleteLater);
        unitThread.start();
        bool opened = false;
        QString port;
        QMetaObject::invokeMethod(unit, [&] { opened = unit->openPty(); port = unit->slavePath(); },
                                  Qt::BlockingQueuedConnection);
        QVERIFY(opened);

        auto* link = new USBinterface(port);
        link->init();
        QVERIFY(link->doConnect(false));
        EngineStandIn engine(link);
        Measurement measurement(nullptr, kMeasurement);
        TrackList* list = measurement.getTrackList(kSerial);

        bool uploaded = false;
        auto* mat = new UploadMAT(kSerial);
        QObject context; // the connections end with this test
        connect(mat, &UploadMAT::deviceMATcomplete, &context,
                [&](quint64 serial, QMap<quint64, QPair<quint32, quint32>> recordings) {
                    QCOMPARE(recordings.size(), 1);
                    const quint32 start = recordings.value(kMeasurement).first;
                    FlashAddress firstData(start);
                    firstData.incrementAddressByOnePage();
                    auto* header = new UploadHeader(serial, FlashAddress(start), kMeasurement);
                    auto* data = new UploadDataPages(serial, kMeasurement, firstData,
                                                     FlashAddress(recordings.value(kMeasurement).second));
                    // The sink of a header: the stored tracks in header order, each announced.
                    connect(header, &ParseHeader::DeviceTrackFound, &context,
                            [list, data](quint64 s, quint64 m, quint16 id, quint8 width, quint16 down, quint8 config) {
                                if (width == 0)
                                    return;
                                list->AddTrack(id, down, width, config);
                                data->DeviceTrackListChanged(s, m, list);
                            });
                    connect(data, &UploadDataPages::uploadDone, &context, [&] { uploaded = true; });
                    engine.schedule(header);
                    engine.schedule(data);
                });
        engine.schedule(mat);
        QTRY_VERIFY_WITH_TIMEOUT(uploaded, 120000);

        // Saved, dropped and read back from storage.
        list->saveAllTracksToDisk();
        QVERIFY(list->saveToDisk());
        trackThread.settle();
        measurement.releaseAllTrackLists();
        trackThread.settle();
        std::unique_ptr<TrackList> prototype(VelkorFactory::constructTrackList(kSerial, kMeasurement));
        TrackList* reloaded = nullptr;
        connect(prototype.get(), &TrackList::loadedTrackListFromDisk, &context, [&](TrackList* l) { reloaded = l; });
        prototype->scanForFilesAndLoad();
        QTRY_VERIFY(reloaded);
        QCOMPARE(reloaded->numberOfTracks(), quint16(expected.size()));
        QVERIFY(!reloaded->containsTrack(0x210));
        for (auto track = expected.cbegin(); track != expected.cend(); ++track) {
            Track* stored = reloaded->getTrackById(track.key(), false);
            QVERIFY2(stored, qPrintable(QString::number(track.key(), 16)));
            QList<unsigned int> numbers;
            QList<QList<double>> values;
            if (stored->getType() == Vector) {
                const auto pairs = stored->getVectorSamplePairs(0, 0xFFFFFFFFu);
                numbers = pairs.first;
                values = pairs.second;
            } else {
                const auto pairs = stored->getScalarSamplePairs(0, 0xFFFFFFFFu);
                numbers = pairs.first;
                for (double v : pairs.second)
                    values.append(QList<double> { v });
            }
            QCOMPARE(numbers.size(), track.value().size());
            int i = 0;
            for (auto sample = track.value().cbegin(); sample != track.value().cend(); ++sample, ++i) {
                QCOMPARE(numbers.at(i), sample.key());
                QCOMPARE(values.at(i), sample.value());
            }
        }
        reloaded->unloadData();
        delete reloaded;
        link->closePort();
        delete link;
        unitThread.quit();
        QVERIFY(unitThread.wait(5000));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestRecordedRoad)
#include "tst_recordedroad.moc"
