/*
 * Checks the monitoring report that a bed unit sends to the hospital service, both as a built JSON
 * object and as a real HTTP post to a local peer. Tests feed settings and setter calls into a
 * MonitoringProbe, then either call buildJSONstructure() directly or go through postAndWait(),
 * which sends the report and waits for the answer. FakeClock supplies the time, so call durations,
 * post age and online windows can be compared to the exact millisecond. One peer, one mutex and
 * the Helper settings are shared by the tests; init() resets the settings, the recorded requests
 * and the answer before each run.
 */
#include "support/FakeClock.h"
#include "support/HospitalPeer.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Datalayer/Restinterfaces/Monitoring.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace VelkorTest;

namespace {

// Fixed in UTC, so the millisecond timestamp in the reports is the same in whatever time zone the
// tests run.
const QDateTime kStart(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

// A missing or non-object section comes back as an empty object. Its values are then undefined,
// which differs from 0, false and "", so an absent section fails the comparison instead of passing
// as a default.
QJsonObject member(const QJsonObject& o, const char* name)
{
    return o.value(QLatin1String(name)).toObject();
}

} // namespace

// Gives the test the manager's finished() signal: answers without a body emit nothing else.
class MonitoringProbe : public Monitoring
{
    Q_OBJECT
public:
    explicit MonitoringProbe(QMutex* mutex)
        : Monitoring(nullptr, mutex)
    {
    }
    // Hands out the address of the inherited manager, so the pointer is valid only while the probe
    // lives.
    QNetworkAccessManager* network() { return &nam; }
};

class TestMonitoring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs this before each data row too, so rows of the same test do not see each other's
    // settings or answers.
    void init();

    void postMatchesGolden();
    void quietReport();
    void alarmCalls();
    void oneShotFlags();
    void measuresAreTruncated_data();
    void measuresAreTruncated();
    void functionSettings_data();
    void functionSettings();
    void postAgeAndOnlineWindows();
    void answersMarkOnline_data();
    void answersMarkOnline();

private:
    // False means that no answer finished within ten seconds. An HTTP error status still counts as
    // finished.
    bool postAndWait(MonitoringProbe& monitoring);

    std::unique_ptr<HospitalPeer> m_peer;
    // Each probe keeps a pointer to this mutex. As a member it outlives the probes, which are
    // locals of the test functions.
    QMutex m_mutex;
};

void TestMonitoring::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariants, so the argument type of finished() has to
    // be known to the meta-type system.
    qRegisterMetaType<QNetworkReply*>();
    // A failed check returns at once, and a failure in initTestCase() keeps the test functions
    // from running, so no test meets a null or stopped peer.
    QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
    QVERIFY(TestCertificates::trustTestCa());
    m_peer.reset(new HospitalPeer);
    QVERIFY2(m_peer->start(), qPrintable(m_peer->errorString()));
}

void TestMonitoring::init()
{
    // Clearing has to come first, otherwise it would remove the peer address stored next.
    TestEnvironment::clearSettings();
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", m_peer->baseAddress());
    m_peer->clearRequests();
    // The default answer has a body because an empty one does not mark the unit online, see
    // answersMarkOnline_data(). Setting it here also undoes the 500 that oneShotFlags() leaves
    // behind.
    m_peer->answer("/wsDev/api/MonitoringItem", 200, "{}");
}

bool TestMonitoring::postAndWait(MonitoringProbe& monitoring)
{
    // The spy is connected before the post, so the signal cannot be missed; wait() runs the event
    // loop that the network exchange needs.
    QSignalSpy finished(monitoring.network(), &QNetworkAccessManager::finished);
    monitoring.post();
    return finished.wait(10000);
}

void TestMonitoring::postMatchesGolden()
{
    Helper* h = Helper::getInstance();
    h->setSetting("Hospital/AccessToken", QByteArray("tok-M.1"), true);
    h->setSetting("Hospital/PatientId", QString("P-1017"));
    h->setSetting("Hospital/DeviceId", QString("6f1c2a9e-0b7d-4e4a-9d61-2f5d1e0c7b33"));
    h->setSetting("Hospital/LastVisitedNurseId", 42);
    h->setSetting("Hospital/RoomId", 12);
    h->setSetting("Hospital/BedId", QString("3"));
    h->setSetting("Hospital/BedExitAlarmEnabled", QString("true"));
    h->setSetting("Hospital/BedEdgeAlarmEnabled", QString("false"));
    h->setSetting("Hospital/MobilityAlarmTimeout", QString("120"));

    // The clock is faked before the probe exists. The steps below add up to 2500 ms: the bed exit
    // is raised at 0, the mobility alarm again at 1750, so by the counting that alarmCalls()
    // checks their calls are 2500 and 750.
    FakeClock clock(kStart);
    MonitoringProbe monitoring(&m_mutex);
    monitoring.setBedExit();
    clock.advanceMs(1500);
    monitoring.setMobilityAlarm();
    clock.advanceMs(250);
    monitoring.clearMobilityAlarm();  // confirmation for this report
    monitoring.setMobilityAlarm();    // raised again, 0 ms ago
    clock.advanceMs(750);
    monitoring.setTrafficLightstate(Monitoring::ALARM_ACTIVITY);
    monitoring.setRelevantMovement(true);
    // The fractions are cut toward zero in the report: 3.9 gives 3, 2.2 gives 2, -3.7 gives -3 and
    // 79.9 gives 79.
    monitoring.setDisplacement(3.9);
    monitoring.setVariance(2.2);
    monitoring.setPosition(-3.7);
    monitoring.setMass(79.9);
    monitoring.setLastActivity(95);
    monitoring.setBedEmptySince(0);
    monitoring.setErrSensorOffline();

    QVERIFY(postAndWait(monitoring));
    const QList<PeerRequest> seen = m_peer->requests();
    // Exactly one request, which also guards the seen[0] accesses below.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].method, QByteArray("POST"));
    QCOMPARE(seen[0].target, QString("/wsDev/api/MonitoringItem"));
    QCOMPARE(seen[0].header("Authorization"), QByteArray("Bearer tok-M.1"));
    QCOMPARE(seen[0].header("Content-Type"), QByteArray("application/json"));

    // The body is compared byte for byte, so a change in key order or white space fails as well as
    // a changed value.
    QFile golden(TestEnvironment::sourcePath("tests/hospital/data/monitoring_item.json"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();
    // QCOMPARE shows byte arrays only as a shortened hex dump, so the whole body is printed for
    // comparison with the golden file.
    if (seen[0].body != expected)
        qWarning().noquote() << "Posted body:\n" << seen[0].body;
    QCOMPARE(seen[0].body, expected);
}

void TestMonitoring::quietReport()
{
    FakeClock clock(kStart);
    MonitoringProbe monitoring(&m_mutex);
    const QJsonObject report = monitoring.buildJSONstructure();

    // Absent settings report their defaults; ids travel as text.
    QCOMPARE(report.value("PatientId"), QJsonValue(""));
    QCOMPARE(report.value("MonitoringDeviceId"), QJsonValue("-"));
    QCOMPARE(report.value("NurseId"), QJsonValue("0"));
    QCOMPARE(member(report, "Location").value("RoomId"), QJsonValue("0"));
    QCOMPARE(member(report, "Location").value("RoomSectionId"), QJsonValue("0"));
    // Read as a 64-bit number: kStart is 1772352000000 ms, far beyond the range of int.
    QCOMPARE(report.value("UnixTimestamp").toVariant().toLongLong(), kStart.toMSecsSinceEpoch());

    const QJsonObject bedExit = member(report, "BedExit");
    QCOMPARE(bedExit.value("FunctionSetting"), QJsonValue(0));
    QCOMPARE(bedExit.value("Alert"), QJsonValue(0));
    QCOMPARE(bedExit.value("Call"), QJsonValue(0));
    const QJsonObject mobility = member(report, "Mobility");
    QCOMPARE(mobility.value("Alert"), QJsonValue(false));  // a boolean here, a number in "BedExit"
    QCOMPARE(mobility.value("Call"), QJsonValue(0));
    for (const QJsonObject& o : { bedExit, mobility }) {
        QCOMPARE(member(o, "UserInput").value("Confirmation"), QJsonValue(false));
        QCOMPARE(member(o, "UserInput").value("Repositioning"), QJsonValue(false));
    }
    // An empty array is expected, not a missing key; the two compare as different.
    QCOMPARE(member(report, "System").value("ErrorCodes"), QJsonValue(QJsonArray()));
    QCOMPARE(member(report, "System").value("ErrorTimer"), QJsonValue(0));

    // The bed-empty timer is sent as a floating-point number: beyond 2^53 it loses the last digit.
    monitoring.setBedEmptySince((quint64(1) << 53) + 1);
    // Checked in the written text, because as doubles 9007199254740993 and 9007199254740992 would
    // compare equal.
    const QByteArray text = QJsonDocument(monitoring.buildJSONstructure()).toJson(QJsonDocument::Compact);
    QVERIFY2(text.contains("\"BedEmptyTimer\":9007199254740992"), text.constData());
}

void TestMonitoring::alarmCalls()
{
    FakeClock clock(kStart);
    MonitoringProbe monitoring(&m_mutex);
    // Mobility is raised at 0 ms, the bed exit at 500 and the report is built at 2000, so the
    // calls are 2000 and 1500.
    monitoring.setMobilityAlarm();
    clock.advanceMs(500);
    monitoring.setBedExit();
    clock.advanceMs(1500);

    QJsonObject report = monitoring.buildJSONstructure();
    QCOMPARE(member(report, "BedExit").value("Alert"), QJsonValue(2));
    QCOMPARE(member(report, "BedExit").value("Call"), QJsonValue(1500));
    QCOMPARE(member(report, "Mobility").value("Alert"), QJsonValue(true));
    QCOMPARE(member(report, "Mobility").value("Call"), QJsonValue(2000));

    // Clearing the bed exit leaves the mobility call counting from its own start.
    monitoring.clearBedExit();
    clock.advanceMs(1000);
    report = monitoring.buildJSONstructure();
    QCOMPARE(member(report, "BedExit").value("Alert"), QJsonValue(0));
    QCOMPARE(member(report, "BedExit").value("Call"), QJsonValue(0));
    QCOMPARE(member(report, "Mobility").value("Call"), QJsonValue(3000));

    // Raising again restarts the time; calls beyond 32 bits stay exact.
    monitoring.setBedExit();
    // 5000000000 is above 2^32 (4294967296), so a 32-bit duration anywhere on the way would wrap.
    clock.advanceMs(5000000000LL);
    report = monitoring.buildJSONstructure();
    QCOMPARE(member(report, "BedExit").value("Call").toVariant().toLongLong(), 5000000000LL);
}

void TestMonitoring::oneShotFlags()
{
    FakeClock clock(kStart);
    MonitoringProbe monitoring(&m_mutex);
    monitoring.setMobilityAlarm();
    // Clearing a raised alarm is what sets the confirmation, while the alert itself is already
    // false in the next report.
    monitoring.clearMobilityAlarm();
    monitoring.setRelevantMovement(true);
    monitoring.setErrSensorOffline();

    // Building this report uses up both flags, which is why the movement is set again before the
    // failing post below.
    QJsonObject first = monitoring.buildJSONstructure();
    QCOMPARE(member(member(first, "Mobility"), "UserInput").value("Confirmation"), QJsonValue(true));
    QCOMPARE(member(first, "Mobility").value("Alert"), QJsonValue(false));
    QCOMPARE(member(first, "Measures").value("RelevantMovement"), QJsonValue(true));

    // A failed post loses the one-shot flags as well: they are cleared when the report is built.
    m_peer->answer("/wsDev/api/MonitoringItem", 500, R"({"Message":"down"})");
    monitoring.setRelevantMovement(true);
    QVERIFY(postAndWait(monitoring));

    QJsonObject next = monitoring.buildJSONstructure();
    QCOMPARE(member(member(next, "Mobility"), "UserInput").value("Confirmation"), QJsonValue(false));
    QCOMPARE(member(next, "Measures").value("RelevantMovement"), QJsonValue(false));
    // Lasting state stays until changed.
    QCOMPARE(member(next, "System").value("ErrorCodes"), QJsonValue(QJsonArray { 8 }));
    monitoring.clearErrSensorOffline();
    QCOMPARE(member(monitoring.buildJSONstructure(), "System").value("ErrorCodes"), QJsonValue(QJsonArray()));
}

void TestMonitoring::measuresAreTruncated_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("sent");
    QTest::newRow("79.9") << 79.9 << 79;
    QTest::newRow("-3.7") << -3.7 << -3;
    QTest::newRow("0.99") << 0.99 << 0;
    // Converting a double outside the int range, or NaN, is undefined in C++, so these two rows
    // fix the results: the largest int and 0.
    QTest::newRow("huge") << 1e12 << std::numeric_limits<int>::max();
    QTest::newRow("not a number") << std::nan("") << 0;
}

void TestMonitoring::measuresAreTruncated()
{
    QFETCH(double, value);
    QFETCH(int, sent);
    FakeClock clock(kStart);
    MonitoringProbe monitoring(&m_mutex);
    monitoring.setMass(value);
    monitoring.setPosition(value);
    monitoring.setDisplacement(value);
    monitoring.setVariance(value);
    const QJsonObject measures = member(monitoring.buildJSONstructure(), "Measures");
    for (const char* name : { "Mass", "Position", "Displacement", "Variance" })
        QCOMPARE(measures.value(QLatin1String(name)), QJsonValue(sent));
}

void TestMonitoring::functionSettings_data()
{
    QTest::addColumn<QVariant>("bedExit");  // invalid: key absent
    QTest::addColumn<QVariant>("bedEdge");
    QTest::addColumn<QVariant>("mobilityTimeout");
    QTest::addColumn<int>("bedExitSetting");
    QTest::addColumn<int>("mobilitySetting");

    const QVariant absent;
    QTest::newRow("defaults") << absent << absent << absent << 0 << 0;
    // Bed exit wins over bed edge: with both enabled the setting is 2, with the edge alone 1, with
    // neither 0.
    QTest::newRow("both enabled, screen texts") << QVariant("true") << QVariant("true") << QVariant("30") << 2 << 30;
    QTest::newRow("bed edge only") << QVariant("false") << QVariant("true") << QVariant(15) << 1 << 15;
    QTest::newRow("integers") << QVariant(1) << QVariant(0) << QVariant(45) << 2 << 45;
    // Texts are parsed as numbers and then truncated, so "2.5" gives 2; a text that is no number,
    // such as "true" in the last row, gives 0.
    QTest::newRow("text one") << QVariant("0") << QVariant("1") << QVariant("2.5") << 1 << 2;
    QTest::newRow("booleans") << QVariant(true) << QVariant(false) << QVariant(60.9) << 2 << 60;
    QTest::newRow("timeout a word") << QVariant("false") << QVariant("false") << QVariant("true") << 0 << 0;
}

void TestMonitoring::functionSettings()
{
    QFETCH(QVariant, bedExit);
    QFETCH(QVariant, bedEdge);
    QFETCH(QVariant, mobilityTimeout);
    QFETCH(int, bedExitSetting);
    QFETCH(int, mobilitySetting);
    Helper* h = Helper::getInstance();
    // Only valid values are stored, so the "defaults" row runs with the keys really missing after
    // init().
    if (bedExit.isValid())
        h->setSetting("Hospital/BedExitAlarmEnabled", bedExit);
    if (bedEdge.isValid())
        h->setSetting("Hospital/BedEdgeAlarmEnabled", bedEdge);
    if (mobilityTimeout.isValid())
        h->setSetting("Hospital/MobilityAlarmTimeout", mobilityTimeout);

    FakeClock clock(kStart);
    MonitoringProbe monitoring(&m_mutex);
    const QJsonObject report = monitoring.buildJSONstructure();
    QCOMPARE(member(report, "BedExit").value("FunctionSetting"), QJsonValue(bedExitSetting));
    QCOMPARE(member(report, "Mobility").value("FunctionSetting"), QJsonValue(mobilitySetting));
}

void TestMonitoring::postAgeAndOnlineWindows()
{
    FakeClock clock(kStart);
    MonitoringProbe monitoring(&m_mutex);
    QVERIFY(monitoring.lastPostOlderThanLimit());
    QVERIFY(!monitoring.checkIsOnline());

    // The fake clock stands still during the exchange, so however long the network takes, both
    // windows start at kStart.
    QVERIFY(postAndWait(monitoring));  // posted and answered at kStart
    QVERIFY(!monitoring.lastPostOlderThanLimit());
    QVERIFY(monitoring.checkIsOnline());

    // The post limit is inclusive: an age of exactly 60000 ms is still in time, 60001 is too old.
    clock.advanceMs(60000);
    QVERIFY(!monitoring.lastPostOlderThanLimit());
    clock.advanceMs(1);
    QVERIFY(monitoring.lastPostOlderThanLimit());

    // The online window is exclusive at its end: 119999 ms after the answer is still online,
    // 120000 is not.
    clock.set(kStart.addMSecs(119999));
    QVERIFY(monitoring.checkIsOnline());
    clock.advanceMs(1);
    QVERIFY(!monitoring.checkIsOnline());

    // A clock set back behind the stamps: due for a post, and offline until the next answer.
    clock.set(kStart.addSecs(-10));
    QVERIFY(monitoring.lastPostOlderThanLimit());
    QVERIFY(!monitoring.checkIsOnline());
    QVERIFY(postAndWait(monitoring));
    QVERIFY(!monitoring.lastPostOlderThanLimit());
    QVERIFY(monitoring.checkIsOnline());
}

void TestMonitoring::answersMarkOnline_data()
{
    // The body decides whether the unit counts as online, not the status: a 500 with text does, a
    // 200 without a body does not. The 401 row additionally expects one request to authorize.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("authorize");
    QTest::newRow("200 with body") << 200 << QByteArray("{}") << true << false;
    QTest::newRow("500 with body") << 500 << QByteArray(R"({"Message":"boom"})") << true << false;
    QTest::newRow("401 with body") << 401 << QByteArray(R"({"Message":"denied"})") << true << true;
    QTest::newRow("200 empty") << 200 << QByteArray() << false << false;
    QTest::newRow("500 empty") << 500 << QByteArray() << false << false;
}

void TestMonitoring::answersMarkOnline()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, online);
    QFETCH(bool, authorize);
    m_peer->answer("/wsDev/api/MonitoringItem", status, body);

    FakeClock clock(kStart);
    MonitoringProbe monitoring(&m_mutex);
    QSignalSpy authorizeSpy(&monitoring, &RestInterface::needToAuthorize);
    QVERIFY(postAndWait(monitoring));
    QCOMPARE(monitoring.checkIsOnline(), online);
    QCOMPARE(authorizeSpy.count(), authorize ? 1 : 0);
    if (online) {
        // Moves to the last millisecond inside the window, taken from the class constant so that
        // the test follows a changed window.
        clock.advanceMs(Monitoring::OnlineWindowMs - 1);
        QVERIFY(monitoring.checkIsOnline());
    }
}

// Both Q_OBJECT classes are defined in this source file, so the moc output has to be included
// after them.
VELKOR_TEST_GUILESS_MAIN(TestMonitoring)
#include "tst_monitoring.moc"
