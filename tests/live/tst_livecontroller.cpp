// The live controller against simulated units on pseudo-terminals: a unit's stream switched on
// over its link, its header's tracks created in the live measurement (decoded with the
// configuration-index scale), every sample the unit sent stored under its number, keep-alives
// and saves while any unit streams, the stop, a second session on the same measurement, the
// stored times of sessions in a measurement that started earlier, and the choice of the stream
// link.
#include "LiveRig.h"

#include "Communication/Messages/LiveStreamParseHeader.h"
#include "Communication/Messages/SetBaseFreq.h"
#include "Communication/Messages/ParseLiveStream.h"
#include "support/LogCapture.h"
#include "Clock.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"

#include <QQuaternion>

#include <atomic>
#include <cmath>

using namespace LiveTest;
using UploadTest::Stored;
using Track3 = UnitSimulator::RecordTrack;

namespace {

quint64 freshSerial()
{
    static quint64 next = 0x71F000;
    return ++next;
}

QString hexOf(quint64 v)
{
    return QString::number(v, 16);
}

// Three accelerometer axes (configuration index 4), two gyroscope axes (index 2) of which the
// second is not stored, a magnetometer down-sampled by 5 and a quaternion down-sampled by 2.
const QVector<Track3> kNineAxis {
    { { 0x110, 2, 1, 4 }, { 2 }, true },
    { { 0x111, 2, 1, 4 }, { 2 }, true },
    { { 0x112, 2, 1, 4 }, { 2 }, true },
    { { 0x120, 2, 1, 2 }, { 2 }, true },
    { { 0x121, 0, 1, 2 }, {}, true },
    { { 0x133, 6, 5, 0 }, { 2, 2, 2 }, true },
    { { 0x140, 16, 2, 0 }, { 4, 4, 4, 4 }, true },
};

const QVector<Track3> kSmall {
    { { 0x110, 2, 1, 4 }, { 2 }, true },
    { { 0x133, 6, 3, 0 }, { 2, 2, 2 }, true },
};

// What a raw value means on the host: accelerometer index 2, 4 or 6 at 2048 counts per g,
// gyroscope index 2 to 6 at 16.4 counts per deg/s, the magnetometer at 0.15 uT per count; a
// quaternion arrives as x y z w counts and is stored normalised as w, x, -y, -z.
QList<double> decoded(quint16 id, const QVector<qint64>& raw)
{
    QList<double> out;
    if (id == 0x140) {
        const QQuaternion q = QQuaternion(float(raw[3]), float(raw[2]), float(raw[1]), float(raw[0])).normalized();
        return { double(q.scalar()), double(q.x()), -double(q.y()), -double(q.z()) };
    }
    const double scale = (id >= 0x110 && id <= 0x113) ? 1.0 / 2048.0 : (id >= 0x120 && id <= 0x123) ? 1.0 / 16.4 : 0.15;
    for (qint64 v : raw)
        out.append(double(v) * scale);
    return out;
}

// The stored tracks hold exactly what the unit sent up to `cutoff`, with its values; false with
// the reason otherwise.
bool holdsSent(const Stored& stored, const Sent& sent, quint32 cutoff, quint32 offset, QString* why)
{
    for (auto track = sent.cbegin(); track != sent.cend(); ++track) {
        const auto& got = stored.value(track.key());
        QList<quint32> want;
        for (auto s = track.value().cbegin(); s != track.value().cend(); ++s) {
            if (s.key() <= cutoff)
                want.append(s.key() + offset);
        }
        QList<quint32> have;
        for (quint32 n : got.first) {
            if (n >= offset && n - offset <= cutoff)
                have.append(n);
        }
        if (have != want) {
            *why = "track " + hexOf(track.key()) + ": " + QString::number(have.size()) + " samples from "
                + QString::number(offset) + ", " + QString::number(want.size()) + " sent";
            return false;
        }
        for (int i = 0; i < got.first.size(); ++i) {
            if (got.first.at(i) < offset || got.first.at(i) - offset > cutoff)
                continue;
            const QList<double> expect = decoded(track.key(), track.value().value(got.first.at(i) - offset));
            const QList<double>& value = got.second.at(i);
            if (value.size() != expect.size()) {
                *why = "track " + hexOf(track.key()) + " width";
                return false;
            }
            for (int c = 0; c < value.size(); ++c) {
                if (std::abs(value.at(c) - expect.at(c)) > 1e-5) {
                    *why = "track " + hexOf(track.key()) + " sample " + QString::number(got.first.at(i)) + ": "
                        + QString::number(value.at(c)) + " instead of " + QString::number(expect.at(c));
                    return false;
                }
            }
        }
    }
    return true;
}

// The unit's tracks in the measurement as they are in memory now.
Stored inMemory(Measurement* m, quint64 serial)
{
    TrackList* list = m->getTrackListConst(serial);
    return list ? UploadTest::tracksOf(list) : Stored();
}

int samplesIn(const Stored& stored)
{
    int n = 0;
    for (const auto& track : stored)
        n += track.first.size();
    return n;
}

quint32 highest(const Stored& stored)
{
    quint32 top = 0;
    for (const auto& track : stored) {
        if (!track.first.isEmpty())
            top = qMax(top, track.first.last());
    }
    return top;
}

// Waits until the unit answered both stream-off commands and stopped streaming.
bool waitStopped(ThreadedUnit* unit)
{
    return QTest::qWaitFor(
        [&] { return LiveRig::features(unit).contains("0500") && !LiveRig::streaming(unit); }, 10000);
}

} // namespace

class TestLiveController : public QObject
{
    Q_OBJECT

private slots:
    void init() { UploadTest::freshSession(0); }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void streamIntoMeasurement();
    void secondSessionContinues();
    void sessionsAreDatedWhenTaken();
    void stoppingOneUnitKeepsTheOther();
    void startAndStopThatDoNothing();
    void streamLink_data();
    void streamLink();
    void savesNeverOverlap();
    void footballStreamsAnchorsOnly();
    void recordingStartWithLiveStreamKeepsEveryFrame();
};

// A unit on USB at 1000 Hz, set up last for another measurement, streams for 5 s into the live
// measurement; what it sent is stored, in memory and read back from storage after the stop.
void TestLiveController::streamIntoMeasurement()
{
    VelkorTest::LogCapture log;
    LiveRig rig;
    const quint64 serial = freshSerial();
    const quint64 older = 0x0bad0001;
    // The unit ends its stream after 4 s without a keep-alive (every 200 ms here): a gap of some
    // seconds is only a starved machine, which must not end the stream this test watches.
    ThreadedUnit* unit = rig.addUnit(serial, 1000, kNineAxis, 4000);
    unit->call([unit, older] { unit->unit->sim.state().stored["<SetMeasID>"] = UnitFlash::bigEndian(older, 8); });
    QVERIFY(rig.road.connectUnits());
    Measurement* other = rig.measurement(older);
    const quint64 id = 0x11FE0001;
    Measurement* m = rig.measurement(id);

    rig.live->startLiveStream(m, hexOf(serial));
    QVERIFY(rig.live->getIsRunning());
    QTRY_VERIFY_WITH_TIMEOUT(LiveRig::streaming(unit), 10000);
    QPointer<ParseLiveStream> parser = rig.live->packetParser(serial);
    QPointer<LiveStreamParseHeader> header = rig.live->headerParser(serial);
    QVERIFY(parser);
    // Longer than the unit's stream time-out: the keep-alives hold the stream. Then as long as
    // the keep-alives and the periodic saves need to have come round several times: a starved
    // machine runs fewer of them in the same time (a save that is still running skips its tick).
    QTest::qWait(6000);
    int pings = 0;
    int saves = 0;
    QTRY_VERIFY_WITH_TIMEOUT(((pings = unit->requestsOf("<StreamPing>")) >= 15
                              && (saves = rig.live->savesDone()) >= 10),
                             60000);
    QVERIFY(LiveRig::streaming(unit));
    rig.live->stopLiveStream();
    QVERIFY(!rig.live->getIsRunning());
    QVERIFY(waitStopped(unit));

    QStringList features = LiveRig::features(unit);
    QCOMPARE(features, (QStringList { "0401", "1901", "0400", "0500" }));
    QVERIFY(header.isNull() || header->done());
    QVERIFY(parser.isNull() || parser->done());
    QTRY_VERIFY(log.contains(" LiveController, stream stopped, clearing buffers..."));

    QCOMPARE(int(m->getSamplingRate()), 1000);
    TrackList* list = m->getTrackListConst(serial);
    QVERIFY(list);
    QCOMPARE(list->getTrackOrder(), (QList<quint16> { 0x110, 0x111, 0x112, 0x120, 0x133, 0x140 }));
    QVERIFY(!list->getTrackById(0x121, false));
    // The header's track that the unit does not send is no missing track.
    QVERIFY2(!log.contains(QStringLiteral("not found in measurement")), qPrintable(log.joined().right(2000)));
    // No other measurement got anything.
    QVERIFY(!other->getTrackListConst(serial) || other->getTrackListConst(serial)->numberOfTracks() == 0);

    const Stored now = inMemory(m, serial);
    const Sent sent = LiveRig::lastSession(unit);
    const quint32 cutoff = highest(now);
    // Nothing is missing but what was in flight at the stop: the stored samples are exactly what
    // the unit sent up to the last one stored, and the stop came soon after that.
    QVERIFY2(cutoff + 2000 >= sent.value(0x110).lastKey(),
             qPrintable(QString::number(cutoff) + " of " + QString::number(sent.value(0x110).lastKey())));
    QVERIFY(cutoff >= 4000);
    QString why;
    QVERIFY2(holdsSent(now, sent, cutoff, 0, &why), qPrintable(why));
    // At rest the accelerometer reads about 1 g on z.
    for (const QList<double>& z : now.value(0x112).second)
        QVERIFY(std::abs(z.first() - 1.0) < 0.01);
    QCOMPARE(now.value(0x133).first.at(1), 5u);

    // The tracks gain nothing after the answer.
    QTest::qWait(300);
    QCOMPARE(samplesIn(inMemory(m, serial)), samplesIn(now));
    // The save at the stop reads back the same.
    const Stored reread = UploadTest::storedTracks(id, serial);
    QCOMPARE(reread.keys(), now.keys());
    QVERIFY2(holdsSent(reread, sent, cutoff, 0, &why), qPrintable(why));
}

// A second session on the same measurement (one without a start time to date it from) numbers
// its samples on after the first one's, at a multiple of the down-sampling factors: the first
// session's samples stay.
void TestLiveController::secondSessionContinues()
{
    LiveRig rig;
    const quint64 serial = freshSerial();
    ThreadedUnit* unit = rig.addUnit(serial, 200, kSmall);
    QVERIFY(rig.road.connectUnits());
    const quint64 id = 0x11FE0002;
    Measurement* m = rig.measurement(id, { serial });

    rig.live->startLiveStream(m);
    QTRY_VERIFY_WITH_TIMEOUT(LiveRig::streaming(unit), 10000);
    QTest::qWait(700);
    rig.live->stopLiveStream();
    QVERIFY(waitStopped(unit));
    const Stored first = inMemory(m, serial);
    const Sent firstSent = LiveRig::lastSession(unit);
    const quint32 firstTop = highest(first);
    QVERIFY(firstTop > 50);

    rig.live->startLiveStream(m);
    QTRY_VERIFY_WITH_TIMEOUT(LiveRig::streaming(unit), 10000);
    QTest::qWait(700);
    rig.live->stopLiveStream();
    QVERIFY(waitStopped(unit));
    const Stored both = inMemory(m, serial);
    const Sent secondSent = LiveRig::lastSession(unit);

    // The offset: the smallest multiple of 3 above the first session's highest number.
    const quint32 offset = (firstTop / 3 + 1) * 3;
    QString why;
    QVERIFY2(holdsSent(both, firstSent, firstTop, 0, &why), qPrintable(why));
    Stored secondOnly;
    for (auto track = both.cbegin(); track != both.cend(); ++track) {
        for (int i = 0; i < track.value().first.size(); ++i) {
            if (track.value().first.at(i) >= offset) {
                secondOnly[track.key()].first.append(track.value().first.at(i));
                secondOnly[track.key()].second.append(track.value().second.at(i));
            }
        }
    }
    QVERIFY(highest(secondOnly) > offset + 50);
    QVERIFY2(holdsSent(secondOnly, secondSent, highest(secondOnly) - offset, offset, &why), qPrintable(why));
    // The magnetometer keeps n mod 3 = 0 across both sessions.
    for (quint32 n : both.value(0x133).first)
        QCOMPARE(n % 3, 0u);
    QCOMPARE(samplesIn(both), samplesIn(first) + samplesIn(secondOnly));
}

// A measurement that started 7 s before its first live session, which holds no samples of the
// unit: each session's samples are stored from the moment its stream came, never dated earlier
// (not at the measurement's start, nor right after the previous session across the pause
// between them), and the first of them no later than it was seen; the magnetometer keeps its
// down-sampling grid.
void TestLiveController::sessionsAreDatedWhenTaken()
{
    LiveRig rig;
    const quint64 serial = freshSerial();
    ThreadedUnit* unit = rig.addUnit(serial, 200, kSmall);
    QVERIFY(rig.road.connectUnits());
    const quint64 id = 0x11FE000A;
    Measurement* m = rig.measurement(id, { serial });
    m->setStartTime(QDateTime::fromMSecsSinceEpoch(Clock::instance()->nowMs() - 7000));

    struct Session
    {
        qint64 clicked = 0;
        qint64 seen = 0;
    };
    QList<Session> sessions;
    for (int i = 0; i < 2; ++i) {
        if (i > 0) {
            // A pause between the sessions, as the user makes one.
            QTest::qWait(1500);
        }
        const int before = samplesIn(inMemory(m, serial));
        Session session;
        session.clicked = Clock::instance()->nowMs();
        rig.live->startLiveStream(m);
        QTRY_VERIFY_WITH_TIMEOUT(samplesIn(inMemory(m, serial)) > before, 10000);
        session.seen = Clock::instance()->nowMs();
        QTRY_VERIFY_WITH_TIMEOUT(samplesIn(inMemory(m, serial)) > before + 200, 20000);
        rig.live->stopLiveStream();
        QVERIFY(waitStopped(unit));
        sessions.append(session);
    }

    const Stored stored = UploadTest::storedTracks(id, serial);
    const QList<quint32> numbers = stored.value(0x110).first;
    QVERIFY(numbers.size() > 250);
    const auto dated = [m](quint32 n) { return m->getSampleDateTime(qint32(n)).toMSecsSinceEpoch(); };
    QVERIFY2(dated(numbers.first()) >= sessions.first().clicked,
             qPrintable(QString("first sample %1 ms before the click")
                            .arg(sessions.first().clicked - dated(numbers.first()))));
    // The sessions' first samples: the first stored one, and the first after the pause (a step
    // of more than a second between neighbours at 200 Hz).
    QList<quint32> firsts { numbers.first() };
    for (int i = 1; i < numbers.size(); ++i) {
        if (dated(numbers.at(i)) - dated(numbers.at(i - 1)) > 1000)
            firsts.append(numbers.at(i));
    }
    QCOMPARE(firsts.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const qint64 first = dated(firsts.at(i));
        const QString times = QString("session %1: first sample at %2 ms, clicked at %3 ms, seen at %4 ms")
                                  .arg(i + 1)
                                  .arg(first - m->getStartTime().toMSecsSinceEpoch())
                                  .arg(sessions.at(i).clicked - m->getStartTime().toMSecsSinceEpoch())
                                  .arg(sessions.at(i).seen - m->getStartTime().toMSecsSinceEpoch());
        // Dated when its stream came: after the click, and not after the samples were seen
        // (beside a step of the down-sampling grid).
        QVERIFY2(first >= sessions.at(i).clicked, qPrintable(times));
        QVERIFY2(first <= sessions.at(i).seen + 20, qPrintable(times));
    }
    for (quint32 n : stored.value(0x133).first)
        QCOMPARE(n % 3, 0u);
}

// Stopping one of two streaming units leaves keep-alives and saves running for the other.
void TestLiveController::stoppingOneUnitKeepsTheOther()
{
    LiveRig rig;
    const quint64 a = freshSerial();
    const quint64 b = freshSerial();
    ThreadedUnit* unitA = rig.addUnit(a, 100, kSmall);
    ThreadedUnit* unitB = rig.addUnit(b, 100, kSmall);
    QVERIFY(rig.road.connectUnits());
    Measurement* m = rig.measurement(0x11FE0003, { a, b });

    rig.live->startLiveStream(m);
    QTRY_VERIFY_WITH_TIMEOUT(LiveRig::streaming(unitA) && LiveRig::streaming(unitB), 10000);
    rig.live->stopLiveStream(hexOf(a));
    QVERIFY(waitStopped(unitA));
    QVERIFY(rig.live->getIsRunning());
    QCOMPARE(rig.live->getStreamingDevices(), (QList<quint64> { b }));
    const int pingsA = unitA->requestsOf("<StreamPing>");
    const int pingsB = unitB->requestsOf("<StreamPing>");
    const int saves = rig.live->savesDone();
    // Longer than the units' stream time-out.
    QTest::qWait(2500);
    QVERIFY(LiveRig::streaming(unitB));
    QCOMPARE(unitA->requestsOf("<StreamPing>"), pingsA);
    QVERIFY(unitB->requestsOf("<StreamPing>") >= pingsB + 8);
    QVERIFY(rig.live->savesDone() >= saves + 5);

    rig.live->stopLiveStream(hexOf(b));
    QVERIFY(!rig.live->getIsRunning());
    QVERIFY(waitStopped(unitB));
}

void TestLiveController::startAndStopThatDoNothing()
{
    LiveRig rig;
    const quint64 serial = freshSerial();
    ThreadedUnit* unit = rig.addUnit(serial, 100, kSmall);
    QVERIFY(rig.road.connectUnits());
    Measurement* m = rig.measurement(0x11FE0004, { serial });

    rig.live->stopLiveStream();
    rig.live->startLiveStream(nullptr);
    QVERIFY(!rig.live->getIsRunning());
    QTest::qWait(200);
    QVERIFY(LiveRig::features(unit).isEmpty());

    rig.live->startLiveStream(m);
    QTRY_VERIFY_WITH_TIMEOUT(LiveRig::streaming(unit), 10000);
    ParseLiveStream* parser = rig.live->packetParser(serial);
    const int listeners = rig.road.record->listeningMessages(serial)->size();
    Measurement* another = rig.measurement(0x11FE0005, { serial });
    rig.live->startLiveStream(another);
    QCOMPARE(rig.live->getCurrentLiveMeasurement(), m);
    QCOMPARE(rig.live->packetParser(serial), parser);
    QCOMPARE(rig.road.record->listeningMessages(serial)->size(), listeners);
    QTest::qWait(200);
    QCOMPARE(LiveRig::features(unit), (QStringList { "0401", "1901" }));
    rig.live->stopLiveStream();
    QVERIFY(waitStopped(unit));
}

// The stream link: USB, Bluetooth only, or a Wi-Fi bridge whose unit tells its own links.
void TestLiveController::streamLink_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<bool>("bt");
    QTest::addColumn<bool>("wifi");
    QTest::addColumn<int>("unitLinks");
    QTest::addColumn<QStringList>("features");
    QTest::addColumn<bool>("critical");
    QTest::newRow("usb") << true << false << false << 3 << QStringList { "0401", "1901" } << false;
    QTest::newRow("bluetooth only") << false << true << false << 3 << QStringList { "0501", "1901" } << false;
    QTest::newRow("bridge, unit on usb") << false << false << true << 1 << QStringList { "0401" } << false;
    QTest::newRow("bridge, unit on bluetooth") << false << false << true << 2 << QStringList { "0501" } << false;
    QTest::newRow("bridge, no link") << false << false << true << 0 << QStringList {} << true;
}

void TestLiveController::streamLink()
{
    QFETCH(bool, usb);
    QFETCH(bool, bt);
    QFETCH(bool, wifi);
    QFETCH(int, unitLinks);
    QFETCH(QStringList, features);
    QFETCH(bool, critical);
    VelkorTest::LogCapture log;
    LiveRig rig;
    const quint64 serial = freshSerial();
    ThreadedUnit* unit = rig.addUnit(serial, 100, kSmall);
    unit->call([unit, unitLinks] { unit->unit->sim.state().connectedInterfaces = quint8(unitLinks); });
    QVERIFY(rig.road.connectUnits());
    // The record tells which links carry the unit; the bytes still go over its USB link here.
    VereravuZuvoro* record = rig.road.devices.getDeviceBySerial(serial);
    record->setUsbConnected(usb);
    record->setBtConnected(bt);
    record->setWifiConnected(wifi);
    Measurement* m = rig.measurement(0x11FE0006, { serial });

    rig.live->startLiveStream(m);
    if (wifi)
        QTRY_COMPARE_WITH_TIMEOUT(unit->requestsOf("<GetConnected>"), 1, 10000);
    else
        QCOMPARE(unit->requestsOf("<GetConnected>"), 0);
    if (!features.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(LiveRig::streaming(unit), 10000);
    QTest::qWait(300);
    QCOMPARE(LiveRig::features(unit), features);
    QCOMPARE(log.contains("Livecontroller can not start any live stream on device " + hexOf(serial)), critical);
    record->setUsbConnected(true);
    rig.live->stopLiveStream();
    QVERIFY(waitStopped(unit));
}

// A save tick that finds the previous save running is skipped: on a slow card saves never run
// two at once, and the stop waits for the running one.
void TestLiveController::savesNeverOverlap()
{
    LiveRig rig;
    const quint64 serial = freshSerial();
    ThreadedUnit* unit = rig.addUnit(serial, 100, kSmall);
    QVERIFY(rig.road.connectUnits());
    Measurement* m = rig.measurement(0x11FE0007, { serial });
    std::atomic<int> inSave { 0 };
    std::atomic<int> most { 0 };
    rig.live->setSaveProbe([&] {
        const int now = ++inSave;
        most = qMax(most.load(), now);
        QThread::msleep(120);
        --inSave;
    });
    rig.live->setSaveInterval(10);
    rig.live->startLiveStream(m);
    QTest::qWait(1200);
    rig.live->stopLiveStream();
    QCOMPARE(most.load(), 1);
    QCOMPARE(inSave.load(), 0);
    // About one save per 120 ms, not one per 10 ms tick.
    QVERIFY2(rig.live->savesDone() <= 13, qPrintable(QString::number(rig.live->savesDone())));
    QVERIFY(rig.live->savesDone() >= 4);
    QVERIFY(waitStopped(unit));
}

// In the football edition the anchors of the selected place stream; the time master and the
// tags of the measurement get no commands.
void TestLiveController::footballStreamsAnchorsOnly()
{
    UploadTest::freshSession(2);
    LiveRig rig;
    const quint64 anchor = freshSerial();
    const quint64 master = freshSerial();
    const quint64 tag = freshSerial();
    ThreadedUnit* anchorUnit = rig.addUnit(anchor, 20, kSmall);
    ThreadedUnit* masterUnit = rig.addUnit(master, 20, kSmall);
    ThreadedUnit* tagUnit = rig.addUnit(tag, 20, kSmall);
    QVERIFY(rig.road.connectUnits());
    DoriKitModel kits(&rig.road.model, &rig.road.measurements, true);
    const quint64 placeId = kits.createPlace(QStringLiteral("Pitch"));
    QVERIFY(kits.getPlacesModel()->selectPlace(hexOf(placeId)));
    DoriPlace* place = kits.getPlacesModel()->getSelectedPlace();
    place->addAnchor(rig.road.devices.getDeviceBySerial(anchor), VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT);
    place->addAnchor(rig.road.devices.getDeviceBySerial(master), VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER);
    Measurement* m = rig.measurement(0x11FE0008, { anchor, master, tag });
    m->setMeasurementType(2);
    m->setKitInMeasurementModel(&kits);

    rig.live->startLiveStream(m);
    QCOMPARE(rig.live->getCurrentLiveDevices(), (QList<quint64> { anchor }));
    QTRY_VERIFY_WITH_TIMEOUT(LiveRig::streaming(anchorUnit), 10000);
    QTest::qWait(300);
    QVERIFY(LiveRig::features(masterUnit).isEmpty());
    QVERIFY(LiveRig::features(tagUnit).isEmpty());
    QCOMPARE(masterUnit->requestsOf("<StreamPing>") + tagUnit->requestsOf("<StreamPing>"), 0);
    rig.live->stopLiveStream();
    QVERIFY(waitStopped(anchorUnit));
    QVERIFY(LiveRig::features(masterUnit).isEmpty());
    QVERIFY(LiveRig::features(tagUnit).isEmpty());
    m->setKitInMeasurementModel(nullptr);
}

// Two units start a 1000 Hz recording and stream it live, the unit's stream re-programmed to
// the new rate while it runs, and no frame for longer than the application's keep-alive interval
// (ten seconds) would leave: some 30 kB a second reach each link outside frames. No receive buffer overflows,
// every frame comes through (each keep-alive is answered at its first sending) and each unit's
// samples are stored as it sent them.
void TestLiveController::recordingStartWithLiveStreamKeepsEveryFrame()
{
    VelkorTest::LogCapture log;
    LiveRig rig;
    // The test sends its one keep-alive itself.
    rig.live->setKeepAliveInterval(3600000);
    QList<ThreadedUnit*> units;
    QList<quint64> serials;
    for (int i = 0; i < 2; ++i) {
        serials << freshSerial();
        // Streaming at 100 Hz before the recording's set-up; no stream time-out within the test.
        units << rig.addUnit(serials.last(), 100, kNineAxis, 60000);
    }
    QVERIFY(rig.road.connectUnits());
    Measurement* m = rig.measurement(0x11FE0009, serials);
    rig.live->startLiveStream(m);
    for (ThreadedUnit* unit : qAsConst(units))
        QTRY_VERIFY_WITH_TIMEOUT(LiveRig::streaming(unit), 10000);
    QTest::qWait(1000);
    // The recording's rate while the stream runs, then the recording starts.
    for (ThreadedUnit* unit : qAsConst(units)) {
        const quint64 serial = unit->serial();
        rig.live->scheduleMessage(new SetBaseFreq(serial, 1000), false);
    }
    QSignalSpy started(rig.road.record.get(), &RecordController::recordingStarted);
    rig.road.record->startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(started.size() >= units.size(), 30000);
    // Six seconds of the stream at 1000 Hz, then one keep-alive.
    const auto sampled = [&](quint32 samples) {
        for (quint64 serial : qAsConst(serials)) {
            if (highest(inMemory(m, serial)) < samples)
                return false;
        }
        return true;
    };
    const quint32 atRateChange = highest(inMemory(m, serials.first()));
    QTRY_VERIFY_WITH_TIMEOUT(sampled(atRateChange + 6000), 60000);
    QList<int> pingsBefore;
    for (ThreadedUnit* unit : qAsConst(units))
        pingsBefore << unit->requestsOf("<StreamPing>");
    rig.live->sendStreamKeepAlive();
    for (int i = 0; i < units.size(); ++i)
        QTRY_COMPARE_WITH_TIMEOUT(units.at(i)->requestsOf("<StreamPing>"), pingsBefore.at(i) + 1, 10000);
    // Answered at once: nothing is sent again (a lost answer is asked again after 3 s).
    QTest::qWait(4000);
    for (int i = 0; i < units.size(); ++i)
        QCOMPARE(units.at(i)->requestsOf("<StreamPing>"), pingsBefore.at(i) + 1);
    rig.live->stopLiveStream();
    for (ThreadedUnit* unit : qAsConst(units))
        QVERIFY(waitStopped(unit));
    QVERIFY2(!log.contains(QStringLiteral("exceeded")), qPrintable(log.joined().right(2000)));
    for (int i = 0; i < units.size(); ++i) {
        const Stored now = inMemory(m, serials.at(i));
        const Sent sent = LiveRig::lastSession(units.at(i));
        QString why;
        QVERIFY2(holdsSent(now, sent, highest(now), 0, &why), qPrintable(why));
        QVERIFY(highest(now) >= atRateChange + 6000);
    }
}

VELKOR_TEST_GUILESS_MAIN(TestLiveController)
#include "tst_livecontroller.moc"
