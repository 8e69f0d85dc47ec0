#pragma once
// What the hospital controller tests share: a bed (temporary sysfs tree, measurement registry,
// bed parameters, hospital controller with short start-up waits) in a fresh storage session, the
// HTTPS peer answering the service's time, clocks, poll cycles fed on a settable clock, and the
// stored bed measurement read back.

#include "BedFeeder.h"
#include "support/FakeClock.h"
#include "support/HospitalPeer.h"
#include "support/TemporarySysfs.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include "Clock.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Helper.h"
#include "Lintra/Controller/HospitalController.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <array>
#include <atomic>
#include <memory>

namespace HospitalTest {

constexpr quint64 kBedSerial = 0x7B;
const QString kTimePath = QStringLiteral("/wsDev/api/Device/GetCurrentTimeUTC");

// Real time plus an offset, installed while it lives: a clock that runs with the bed sensor
// simulator and that a test can set back or forward.
class ShiftedClock : public Clock
{
public:
    explicit ShiftedClock(qint64 offsetMs = 0)
        : m_base(QDateTime::currentMSecsSinceEpoch())
        , m_offset(offsetMs)
    {
        m_elapsed.start();
        Clock::setInstance(this);
    }
    ~ShiftedClock() override { Clock::setInstance(nullptr); }

    qint64 nowMs() const override { return m_base + m_elapsed.elapsed() + m_offset.load(); }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    void shift(qint64 ms) { m_offset.fetch_add(ms); }

private:
    const qint64 m_base;
    QElapsedTimer m_elapsed;
    std::atomic<qint64> m_offset;
};

// Waits of the tests: no hardware settling, quick link attempts and start polls.
inline HospitalController::Timing fastTiming()
{
    HospitalController::Timing t;
    t.halSettleMs = 0;
    t.sensor.firstAttemptDelayMsec = 50;
    t.sensor.powerOnWaitMsec = 20;
    t.sensor.waitReadMsec = 150;
    t.sensor.initPollMsec = 300;
    t.startPollMs = 50;
    return t;
}

// The peer answers the time request with its current time plus offsetSeconds, and takes the
// monitoring items and events as the service does.
inline void answerTime(VelkorTest::HospitalPeer& peer, qint64 offsetSeconds = 0)
{
    VelkorTest::PeerRoute route;
    route.path = kTimePath;
    route.contentType = "text/plain";
    route.epochSeconds = true;
    route.epochOffsetSeconds = offsetSeconds;
    QList<VelkorTest::PeerRoute> routes { route };
    for (const char* report : { "api/MonitoringItem", "api/EventActions/bluetooth", "api/EventActions/alert",
                                "api/EventActions/repositioning" }) {
        VelkorTest::PeerRoute taken;
        taken.method = "POST";
        taken.path = QStringLiteral("/wsDev/") + QLatin1String(report);
        taken.body = "{}";
        routes.append(taken);
    }
    peer.setRoutes(routes);
}

// Drops the serial port's error lines while it lives. A pseudo-terminal whose simulator went
// away reports a read error at every turn of the worker's event loop until the link closes the
// port: thousands of warnings, beyond what a test function may print.
class SerialErrorFilter
{
public:
    SerialErrorFilter() { previous().store(qInstallMessageHandler(&SerialErrorFilter::handler)); }
    ~SerialErrorFilter() { qInstallMessageHandler(previous().load()); }
    SerialErrorFilter(const SerialErrorFilter&) = delete;
    SerialErrorFilter& operator=(const SerialErrorFilter&) = delete;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && message.contains(QLatin1String(" happend on serport: ")))
            return;
        if (QtMessageHandler next = previous().load())
            next(type, context, message);
    }
    // Written before the handler is installed, read by the threads that log.
    static std::atomic<QtMessageHandler>& previous()
    {
        static std::atomic<QtMessageHandler> handler { nullptr };
        return handler;
    }
};

// What every test case of a bed needs around it: the factory's track thread and the trusted
// HTTPS peer for the test case, a fresh storage session and a temporary sysfs tree per test.
struct BedSurroundings
{
    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<VelkorTest::HospitalPeer> peer;
    std::unique_ptr<VelkorTest::TemporarySysfs> sysfs;

    // initTestCase: an error text, empty when the peer runs.
    QString startCase()
    {
        trackThread.start();
        if (!VelkorTest::TestCertificates::instance().ok())
            return VelkorTest::TestCertificates::instance().error();
        if (!VelkorTest::TestCertificates::trustTestCa())
            return QStringLiteral("the test CA could not be trusted");
        peer = std::make_unique<VelkorTest::HospitalPeer>();
        return peer->start() ? QString() : peer->errorString();
    }
    // cleanupTestCase: false when the track thread did not end.
    bool endCase()
    {
        peer.reset();
        return trackThread.stop();
    }
    // init: settings of the hospital edition talking to the peer, with a bed sensor port that is
    // not there, in a fresh storage session; a fresh sysfs tree.
    void startTest()
    {
        useSession();
        const QString root = VelkorTest::TestEnvironment::instance()->makeTempDir("sysfs");
        sysfs = std::make_unique<VelkorTest::TemporarySysfs>(root);
        sysfs->install();
    }
    void useSession()
    {
        TrackFixtures::freshSessionForCurrentTest();
        Helper::getInstance()->setSetting("selectedApp", 5);
        Helper::getInstance()->setSetting("Hospital/RestBaseAdress", peer->baseAddress());
        Helper::getInstance()->setSetting("Hospital/BedSensorDevice",
                                          VelkorTest::TestEnvironment::instance()->home() + "/no-such-tty");
    }
    // cleanup
    void endTest() { sysfs.reset(); }
};

// One bed: the objects the application object builds for the bedside monitor. Destroyed in the
// application's order: the registry, then the controller (which saves), then the parameters.
struct Bed
{
    std::unique_ptr<HospitalBedParameters> params;
    std::unique_ptr<HospitalController> controller;
    std::unique_ptr<MeasurementController> registry;
    // Not owned; handed to the controller when set before build().
    BeaconScanner* scanner = nullptr;

    void build(const HospitalController::Timing& timing)
    {
        registry = std::make_unique<MeasurementController>();
        params = std::make_unique<HospitalBedParameters>();
        controller = std::make_unique<HospitalController>(nullptr, registry.get(), params.get(), scanner, timing);
    }
    // Waits until the clock is set and the measurement runs.
    bool waitStarted(int timeoutMs = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (!controller->getMeasurement() && t.elapsed() < timeoutMs)
            QTest::qWait(10);
        return controller->getMeasurement() != nullptr;
    }
    void end()
    {
        registry.reset();
        controller.reset();
        params.reset();
    }
    ~Bed() { end(); }

    Track* track(Track::TrackIDs id) const
    {
        Measurement* m = controller->getMeasurement();
        TrackList* list = m ? m->getTrackListConst(kBedSerial) : nullptr;
        return list ? list->getTrackById(quint16(id), false) : nullptr;
    }
    QTimer* timer(const char* name) const { return controller->findChild<QTimer*>(QString::fromLatin1(name)); }
};

// A started bed on the fake clock at sample 0 with the sensor online (empty bed): the test feeds
// the poll cycles and ticks itself. Needs a FakeClock and a fake command runner (the date command).
inline bool startFedBed(Bed& bed)
{
    HospitalController::Timing timing = fastTiming();
    timing.secondMs = 3600000; // the test ticks itself
    bed.build(timing);
    if (!bed.waitStarted())
        return false;
    bed.controller->handleSensorOnline(true);
    return bed.controller->getMobilityStateInt() == int(Monitoring::NOT_OCCUPIED);
}

// The levels of the two alarm pins, primary (18) then secondary (9), e.g. "10".
inline QString alarmPins(const VelkorTest::TemporarySysfs& sysfs)
{
    return sysfs.pinFile(18, "value") + sysfs.pinFile(9, "value");
}

// The types of the alarm annotations (6 on, 7 off) in the bed measurement, in sample order.
inline QList<int> alarmAnnotations(Measurement* m)
{
    QList<int> types;
    for (const QVariant& a : m->getAnnotationsQml("7b", quint16(Track::USER_TAG_ONE))) {
        const int type = a.toMap().value("type").toInt();
        if (type == 6 || type == 7)
            types.append(type);
    }
    return types;
}

// A measurement read by a test, released as its owners release it: the track lists first (in
// the track thread), then the record.
struct ReleaseMeasurement
{
    void operator()(Measurement* m) const
    {
        m->unloadAllData();
        delete m;
    }
};
using StoredMeasurement = std::unique_ptr<Measurement, ReleaseMeasurement>;

// The bed measurement of the selected storage session as the next start reads it (record, then
// track lists); null when it does not load.
inline StoredMeasurement reloadBedMeasurement()
{
    StoredMeasurement m(new Measurement(nullptr, HospitalController::kHospitalMeasurementNumber));
    if (!m->loadSelfFromDisk())
        return nullptr;
    m->loadMeasurementDataFromDisk();
    return m;
}

inline Track* trackOf(Measurement* m, Track::TrackIDs id)
{
    TrackList* list = m ? m->getTrackListConst(kBedSerial) : nullptr;
    return list ? list->getTrackById(quint16(id), false) : nullptr;
}

// Every (number, value) of a scalar track.
inline QList<QPair<quint32, double>> scalarPoints(Track* track)
{
    QList<QPair<quint32, double>> points;
    if (!track)
        return points;
    const auto pairs = track->getScalarSamplePairs(0, 0xFFFFFFFFu);
    for (int i = 0; i < pairs.first.size(); ++i)
        points.append({ pairs.first.at(i), pairs.second.at(i) });
    return points;
}

inline QList<quint32> sampleNumbers(Track* track)
{
    return track ? track->getSampleNumbers(0, 0xFFFFFFFFu) : QList<quint32>();
}

} // namespace HospitalTest
