#pragma once
// What the alarm tests share: a bed with the HTTPS peer answering the service's time and taking
// monitoring items (every POST checked by the peer), its alarm pins, and the monitoring items
// the peer received.

#include "HospitalFixture.h"
#include "support/FakeCommandRunner.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

namespace AlarmTest {

using namespace HospitalTest;
using namespace VelkorTest;

const QString kMonitoringPath = QStringLiteral("/wsDev/api/MonitoringItem");

// The peer answers the time and takes monitoring items.
inline void answerTimeAndMonitoring(HospitalPeer& peer)
{
    PeerRoute time;
    time.path = kTimePath;
    time.contentType = "text/plain";
    time.epochSeconds = true;
    PeerRoute monitoring;
    monitoring.path = kMonitoringPath;
    monitoring.body = "{}";
    peer.setRoutes({ time, monitoring });
}

// The monitoring items posted to the peer so far, in arrival order.
inline QList<PeerRequest> monitoringPosts(const HospitalPeer& peer)
{
    QList<PeerRequest> posts;
    for (const PeerRequest& r : peer.requests())
        if (r.method == "POST" && r.path == kMonitoringPath)
            posts.append(r);
    return posts;
}

inline bool waitForMonitoringPosts(const HospitalPeer& peer, int count, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (monitoringPosts(peer).size() < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The posted item, and one member of one of its groups ("BedExit", "Alert").
inline QJsonObject itemOf(const PeerRequest& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

inline QJsonValue at(const QJsonObject& item, const char* group, const char* name)
{
    return item.value(QLatin1String(group)).toObject().value(QLatin1String(name));
}

inline void setSetting(const char* key, const QVariant& value)
{
    Helper::getInstance()->setSetting(QString::fromLatin1(key), value);
}

// The surroundings of one alarm test case: a fake command runner for the date command (the
// tests' fake clocks lie far from the service's time).
struct AlarmSurroundings
{
    BedSurroundings around;
    std::unique_ptr<FakeCommandRunner> runner;

    QString startCase() { return around.startCase(); }
    bool endCase() { return around.endCase(); }
    void startTest()
    {
        around.startTest();
        answerTimeAndMonitoring(*around.peer);
        around.peer->clearRequests();
        runner = std::make_unique<FakeCommandRunner>();
    }
    void endTest()
    {
        runner.reset();
        around.endTest();
    }
    HospitalPeer& peer() { return *around.peer; }
    QString pins() const { return alarmPins(*around.sysfs); }

    // A started bed on the fake clock (startFedBed) whose pins are exported and low and whose
    // report of the sensor coming online has reached the peer; the peer's record is then cleared.
    bool startQuietBed(Bed& bed)
    {
        if (!startFedBed(bed) || !waitForMonitoringPosts(*around.peer, 1))
            return false;
        QDeadlineTimer deadline(10000);
        while (pins() != QLatin1String("00") && !deadline.hasExpired())
            QTest::qWait(10);
        around.peer->clearRequests();
        return pins() == QLatin1String("00");
    }

    // A bed still waiting for the service's time (no measurement, the sensor not started) whose
    // pins are exported and low: for what needs no measurement.
    bool buildWaitingBed(Bed& bed)
    {
        PeerRoute busy;
        busy.path = kTimePath;
        busy.status = 500;
        busy.body = "busy";
        busy.contentType = "text/plain";
        PeerRoute monitoring;
        monitoring.path = kMonitoringPath;
        monitoring.body = "{}";
        around.peer->setRoutes({ busy, monitoring });
        HospitalController::Timing timing = fastTiming();
        timing.secondMs = 3600000; // the test ticks itself
        bed.build(timing);
        QDeadlineTimer deadline(10000);
        while (pins() != QLatin1String("00") && !deadline.hasExpired())
            QTest::qWait(10);
        return pins() == QLatin1String("00") && !bed.controller->getMeasurement();
    }
};

} // namespace AlarmTest
