/*
 * Exercises the Ping client against a scripted HTTPS peer: the server-time GET, the keep-alive
 * POST and the interval taken from the settings. One peer serves the whole run, and before each
 * test the settings are cleared and pointed at it again. The two request tests set an answer for a
 * path, trigger the call, wait on signal spies and then compare the requests the peer recorded.
 * The interval test exchanges nothing with the peer; it checks a static function's result and its
 * log output.
 */
#include "support/HospitalPeer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Datalayer/Restinterfaces/Ping.h"

#include <QSignalSpy>

using namespace VelkorTest;

class TestPing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void serverTime_data();
    void serverTime();
    void keepAliveForm();
    void pingInterval_data();
    void pingInterval();

private:
    // Started once in initTestCase and shared by the tests, which is why init empties its list of
    // recorded requests.
    std::unique_ptr<HospitalPeer> m_peer;
    QMutex m_mutex;
};

void TestPing::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the test functions, so a certificate problem is
    // reported once here instead of as request timeouts later.
    QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
    QVERIFY(TestCertificates::trustTestCa());
    m_peer.reset(new HospitalPeer);
    QVERIFY2(m_peer->start(), qPrintable(m_peer->errorString()));
}

void TestPing::init()
{
    // Must come before the two settings below, which it would otherwise wipe. It also gives
    // pingInterval its "absent" row.
    TestEnvironment::clearSettings();
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", m_peer->baseAddress());
    Helper::getInstance()->setSetting("Hospital/AccessToken", QByteArray("tok-9"), true);
    m_peer->clearRequests();
}

void TestPing::serverTime_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QDateTime>("expected");  // invalid: no gotTime

    // A default-constructed QDateTime is invalid, and serverTime takes that as "no gotTime
    // expected".
    const QDateTime none;
    QTest::newRow("60 seconds") << 200 << QByteArray("60") << QDateTime(QDate(1970, 1, 1), QTime(0, 1), Qt::UTC);
    QTest::newRow("a recent time") << 200 << QByteArray("1772352000")
                                   << QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    // A negative number is still a time: 60 seconds before the epoch is 23:59 on the previous day.
    // Only 0 itself is expected to give none.
    QTest::newRow("negative") << 200 << QByteArray("-60") << QDateTime(QDate(1969, 12, 31), QTime(23, 59), Qt::UTC);
    QTest::newRow("zero") << 200 << QByteArray("0") << none;
    QTest::newRow("a word") << 200 << QByteArray("abc") << none;
    QTest::newRow("a fraction") << 200 << QByteArray("60.5") << none;
    // 201 ends in updateDone like 200, yet no time may be reported from it.
    QTest::newRow("201 with a number") << 201 << QByteArray("60") << none;
    QTest::newRow("500 with a number") << 500 << QByteArray("60") << none;
}

void TestPing::serverTime()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QDateTime, expected);
    m_peer->answer("/wsDev/api/Device/GetCurrentTimeUTC", status, body, "text/plain");

    LogCapture log;
    Ping ping(nullptr, &m_mutex);
    QSignalSpy time(&ping, &Ping::gotTime);
    QSignalSpy authorize(&ping, &RestInterface::needToAuthorize);
    QSignalSpy failed(&ping, &RestInterface::updateFailed);
    QSignalSpy done(&ping, &RestInterface::updateDone);
    ping.updateTime();
    // The time answer is read as the text it is: a 2xx answer is done (whatever the text says),
    // an error status fails; never a JSON error.
    QVERIFY(QTest::qWaitFor([&] { return done.count() + failed.count() > 0; }, 10000));
    // Integer division leaves the status class: 201 / 100 is 2 and expects one updateDone, 500 /
    // 100 is 5 and expects one updateFailed.
    QCOMPARE(done.count(), status / 100 == 2 ? 1 : 0);
    QCOMPARE(failed.count(), status / 100 == 2 ? 0 : 1);
    QVERIFY2(!log.contains("JSON Error"), qPrintable(log.joined()));

    if (expected.isValid()) {
        QCOMPARE(time.count(), 1);
        const QDateTime got = time.first().first().toDateTime();
        QCOMPARE(got.timeSpec(), Qt::LocalTime);
        // The signal carries local time, so comparing in UTC keeps the row independent of the
        // machine's time zone.
        QCOMPARE(got.toUTC(), expected);
    } else {
        QCOMPARE(time.count(), 0);
    }
    QCOMPARE(authorize.count(), 0);
    QVERIFY2(log.contains("Current time from server:  \"" + QString::fromUtf8(body) + "\""), qPrintable(log.joined()));

    const QList<PeerRequest> seen = m_peer->requests();
    // Exactly one request, also after the 500: a failed call is not repeated.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].method, QByteArray("GET"));
    QCOMPARE(seen[0].target, QString("/wsDev/api/Device/GetCurrentTimeUTC"));
    QCOMPARE(seen[0].header("Authorization"), QByteArray("Bearer tok-9"));
}

void TestPing::keepAliveForm()
{
    // The keep-alive answer may be anything; a 401 starts no token renewal from here.
    m_peer->answer("/wsDev/api/Device/Ping", 401, R"({"Message":"Authorization has been denied"})");
    Ping ping(nullptr, &m_mutex);
    QSignalSpy failed(&ping, &RestInterface::updateFailed);
    QSignalSpy authorize(&ping, &RestInterface::needToAuthorize);

    // An id that could add query items if it were not encoded; then a new pairing's id.
    Helper::getInstance()->setSetting("Hospital/DeviceId", QString("dev 1&GuidId=x"));
    ping.post();
    QVERIFY(failed.wait(10000));
    // Stored only after the first answer has arrived, with the same Ping object kept, so the
    // second target shows that the id is read anew for each post.
    Helper::getInstance()->setSetting("Hospital/DeviceId", QString("6f1c2a9e-0b7d-4e4a-9d61-2f5d1e0c7b33"));
    ping.post();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 10000);
    QCOMPARE(authorize.count(), 0);

    const QList<PeerRequest> seen = m_peer->requests();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].method, QByteArray("POST"));
    // Space, & and = arrive as %20, %26 and %3D, which leaves a single GuidId item in the query.
    QCOMPARE(seen[0].target, QString("/wsDev/api/Device/Ping?GuidId=dev%201%26GuidId%3Dx"));
    QCOMPARE(seen[0].header("Authorization"), QByteArray("Bearer tok-9"));
    QCOMPARE(seen[0].header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(seen[0].header("Content-Length"), QByteArray("0"));
    QVERIFY(seen[0].body.isEmpty());
    QCOMPARE(seen[1].target, QString("/wsDev/api/Device/Ping?GuidId=6f1c2a9e-0b7d-4e4a-9d61-2f5d1e0c7b33"));
}

void TestPing::pingInterval_data()
{
    QTest::addColumn<QVariant>("stored");  // invalid: key absent
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("clampLogged");
    QTest::newRow("absent") << QVariant() << 30000 << false;
    QTest::newRow("default value") << QVariant(30000) << 30000 << false;
    QTest::newRow("text number") << QVariant("15000") << 15000 << false;
    // The fraction is cut off, not rounded: 1500.7 gives 1500, not 1501.
    QTest::newRow("fraction") << QVariant("1500.7") << 1500 << false;
    QTest::newRow("minimum") << QVariant(1000) << 1000 << false;
    QTest::newRow("zero") << QVariant(0) << 1000 << true;
    QTest::newRow("below minimum") << QVariant(999) << 1000 << true;
    QTest::newRow("negative") << QVariant(-5) << 1000 << true;
    // Text that is no number ends at the minimum of 1000; the default of 30000 is for an absent
    // key.
    QTest::newRow("garbage") << QVariant("30s") << 1000 << true;
    QTest::newRow("empty") << QVariant("") << 1000 << true;
}

void TestPing::pingInterval()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    QFETCH(bool, clampLogged);
    // An invalid variant is not written at all, so the key stays absent after the clearing in
    // init.
    if (stored.isValid())
        Helper::getInstance()->setSetting("Hospital/RestPingInterval", stored);
    LogCapture log;
    QCOMPARE(Ping::pingInterval(), expected);
    QCOMPARE(log.contains("Hospital/RestPingInterval"), clampLogged);
}

VELKOR_TEST_GUILESS_MAIN(TestPing)
#include "tst_ping.moc"
