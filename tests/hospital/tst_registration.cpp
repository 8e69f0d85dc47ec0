// Web registration of the bedside unit against the HTTPS peer's registration service: pairing,
// token and authentication test in a chain, the requests as they travel, the credentials as
// they are stored, a failed registration that keeps the unit's identity, and the token renewal
// that 401 answers start (one for many), also after the service host changed.
#include "HospitalFixture.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include "Lintra/Datalayer/Restinterfaces/Token.h"

#include <QSignalSpy>

using namespace HospitalTest;
using namespace VelkorTest;

Q_DECLARE_METATYPE(VelkorTest::PeerRoute)

namespace {

const QString kPairingPath = QStringLiteral("/wsDev/api/Device/Pairing");
const QString kTokenPath = QStringLiteral("/wsDev/Token");
const QString kTestAuthPath = QStringLiteral("/wsDev/api/TestAuth");
const QString kListPath = QStringLiteral("/wsDev/api/PatientData");

// A pass code, device name and password with the characters that form and query encoding must
// keep inside one value.
const QString kPassCode = QStringLiteral("a b&c=d+e%");
const QString kDeviceName = QStringLiteral("Bed 12/A");
const QString kDevicePassword = QStringLiteral("p+w&=x %y");

constexpr int kOutcomeMs = 20000;

// Every log line with the web-service traces on.
const QString kRestTraces = QStringLiteral("vk.HospitalRest.debug=true\ndefault.debug=true");

// No part of the pass code, the password or `token` in any form appears in the log.
void verifyNoSecretsLogged(const LogCapture& log, const QByteArray& token = QByteArray())
{
    const QString all = log.joined();
    for (const QString& fragment : { QStringLiteral("b&c"), QStringLiteral("b%26c"), QStringLiteral("c%3Dd"),
                                     QStringLiteral("c=d"), QStringLiteral("w&=x"), QStringLiteral("p%2Bw"),
                                     QStringLiteral("%25y") })
        QVERIFY2(!all.contains(fragment), qPrintable(fragment));
    if (!token.isEmpty())
        QVERIFY(!all.contains(QString::fromLatin1(token)));
}

// A list request as the ward lists send them: GET below the base address with the bearer token.
class ListRequest : public RestInterface
{
public:
    explicit ListRequest(QMutex* mutex)
        : RestInterface(nullptr, mutex)
    {
    }
    void update() override
    {
        RestApiAddress = baseAddress() + "api/PatientData";
        RestInterface::update();
    }
};

QString setting(const char* key)
{
    return Helper::getInstance()->getSetting(QString::fromLatin1(key)).toString();
}

QByteArray secret(const char* key)
{
    return Helper::getInstance()->getSetting(QString::fromLatin1(key), true).toByteArray();
}

} // namespace

class TestRegistration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void registrationChain_data();
    void registrationChain();
    void failedRegistration_data();
    void failedRegistration();
    void unauthorizedStartsOneRenewal_data();
    void unauthorizedStartsOneRenewal();
    void hostChangeClearsToken();

private:
    QList<PeerRequest> requestsTo(const QString& path) const;
    // The token the last authentication test carried (the one the peer issued last).
    QByteArray testedToken() const;
    void build();
    // Builds the bed, registers with `code` and waits for the outcome.
    void registerWith(const QString& code, int& succeeded, int& failed);
    // Fires `count` list requests at once and waits for their answers and the renewal's outcome.
    void refuseLists(int count, QSignalSpy& succeeded);

    BedSurroundings around;
    std::unique_ptr<HospitalPeer>& peer = around.peer;
    Bed bed;
    QMutex mutex;
    PeerRegistration service;
};

void TestRegistration::initTestCase()
{
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestRegistration::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestRegistration::init()
{
    TestEnvironment::clearSettings();
    around.startTest();
    service = PeerRegistration();
    service.passCode = kPassCode;
    service.deviceId = QStringLiteral("6f1c2a90-bed-0012");
    service.deviceName = kDeviceName;
    service.devicePassword = kDevicePassword;
    service.guarded = QStringList { kListPath };
    peer->setRegistration(service);
    peer->setRoutes({});
    peer->clearRequests();
}

void TestRegistration::cleanup()
{
    bed.end();
    around.endTest();
}

QList<PeerRequest> TestRegistration::requestsTo(const QString& path) const
{
    QList<PeerRequest> found;
    for (const PeerRequest& r : peer->requests()) {
        if (r.path == path)
            found.append(r);
    }
    return found;
}

QByteArray TestRegistration::testedToken() const
{
    const QList<PeerRequest> tests = requestsTo(kTestAuthPath);
    return tests.isEmpty() ? QByteArray() : tests.last().header("Authorization").mid(int(qstrlen("Bearer ")));
}

void TestRegistration::build()
{
    HospitalController::Timing timing = fastTiming();
    timing.startPollMs = 1000;  // the time requests of the waiting bed are not this test's
    timing.tokenRequestDelayMs = 100;
    bed.build(timing);
}

void TestRegistration::registerWith(const QString& code, int& succeeded, int& failed)
{
    if (!bed.controller)
        build();
    QSignalSpy success(bed.controller.get(), &HospitalController::registeringSuccessful);
    QSignalSpy failure(bed.controller.get(), &HospitalController::registeringFailed);
    bed.controller->registerWebTobra(code);
    QTRY_VERIFY_WITH_TIMEOUT(success.count() + failure.count() > 0, kOutcomeMs);
    succeeded = success.count();
    failed = failure.count();
}

void TestRegistration::registrationChain_data()
{
    QTest::addColumn<qint64>("expiresIn");
    QTest::addColumn<qint64>("expiryFromNow");
    QTest::newRow("one day") << qint64(86400) << qint64(20 * 3600);
    QTest::newRow("one hour") << qint64(3600) << qint64(-3 * 3600);
}

void TestRegistration::registrationChain()
{
    QFETCH(qint64, expiresIn);
    QFETCH(qint64, expiryFromNow);
    FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 30)));
    service.expiresIn = expiresIn;
    peer->setRegistration(service);
    // A token of an earlier registration: it must not travel with the token request.
    RestInterface::storeAccessToken("tok-earlier", QUrl(peer->baseAddress()));

    LogCapture log(kRestTraces);
    int succeeded = 0;
    int failed = 0;
    registerWith(kPassCode, succeeded, failed);
    QCOMPARE(succeeded, 1);
    QCOMPARE(failed, 0);

    // The pass code travels as one encoded value.
    const QList<PeerRequest> pairing = requestsTo(kPairingPath);
    QCOMPARE(pairing.size(), 1);
    QCOMPARE(pairing.first().method, QByteArray("GET"));
    QCOMPARE(pairing.first().target, QStringLiteral("/wsDev/api/Device/Pairing?passphrase=a%20b%26c%3Dd%2Be%25"));

    // The token form: fields in order, each value encoded whole, no Authorization header.
    const QList<PeerRequest> token = requestsTo(kTokenPath);
    QCOMPARE(token.size(), 1);
    QCOMPARE(token.first().method, QByteArray("POST"));
    QCOMPARE(token.first().target, QStringLiteral("/wsDev/Token"));
    QCOMPARE(token.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QVERIFY(!token.first().hasHeader("Authorization"));
    QCOMPARE(token.first().body, QByteArray("grant_type=password&username=Bed%2012%2FA&password=p%2Bw%26%3Dx%20%25y"));

    const QList<PeerRequest> test = requestsTo(kTestAuthPath);
    QCOMPARE(test.size(), 1);
    const QByteArray issued = testedToken();
    QVERIFY(issued.startsWith("tok-0-"));

    // Stored: identity, password and token (decrypted through the settings), the expiry four
    // hours before the service's.
    QCOMPARE(setting("Hospital/DeviceId"), service.deviceId);
    QCOMPARE(setting("Hospital/DeviceName"), kDeviceName);
    QCOMPARE(secret("Hospital/DevicePassword"), kDevicePassword.toUtf8());
    QCOMPARE(secret("Hospital/AccessToken"), issued);
    const QDateTime expiry = Helper::getInstance()->getSetting("Hospital/TokenExpiryDate").toDateTime();
    QCOMPARE(expiry, clock.now().addSecs(expiryFromNow));

    // The settings file itself holds neither secret in clear.
    QFile ini(TestEnvironment::instance()->settingsFile());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY(text.contains("DevicePassword"));
    QVERIFY(text.contains("AccessToken"));
    QVERIFY(!text.contains(kDevicePassword.toUtf8()));
    QVERIFY(!text.contains(QUrl::toPercentEncoding(kDevicePassword)));
    QVERIFY(!text.contains(issued));
    verifyNoSecretsLogged(log, issued);
}

void TestRegistration::failedRegistration_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<PeerRoute>>("routes");  // scripted over the registration service
    QTest::addColumn<bool>("paired");              // the new identity was stored
    QTest::addColumn<int>("tokenRequests");

    auto route = [](const QString& path, int status, const QByteArray& body) {
        PeerRoute r;
        r.path = path;
        r.status = status;
        r.body = body;
        return QList<PeerRoute> { r };
    };
    const QList<PeerRoute> none;
    QTest::newRow("mistyped code") << "a b&c=d+f" << none << false << 0;
    QTest::newRow("service error") << kPassCode << route(kPairingPath, 500, R"({"Message":"Error"})") << false << 0;
    QTest::newRow("answer without password")
        << kPassCode << route(kPairingPath, 200, R"({"DeviceId":"d2","DeviceName":"n2"})") << false << 0;
    QTest::newRow("name not a text")
        << kPassCode << route(kPairingPath, 200, R"({"DeviceId":"d2","DeviceName":7,"DevicePassword":"p2"})")
        << false << 0;
    QTest::newRow("empty answer") << kPassCode << route(kPairingPath, 200, "") << false << 0;
    QTest::newRow("token refused") << kPassCode << route(kTokenPath, 400, R"({"error":"invalid_grant"})") << true
                                   << 1;
    QTest::newRow("test refused with 401")
        << kPassCode << route(kTestAuthPath, 401, R"({"Message":"Denied"})") << true << 1;
}

void TestRegistration::failedRegistration()
{
    QFETCH(QString, code);
    QFETCH(QList<PeerRoute>, routes);
    QFETCH(bool, paired);
    QFETCH(int, tokenRequests);

    // A bed that works: identity, password and token of an earlier registration.
    Helper* helper = Helper::getInstance();
    helper->setSetting("Hospital/DeviceId", "d-old");
    helper->setSetting("Hospital/DeviceName", "n-old");
    helper->setSetting("Hospital/DevicePassword", "p-old", true);
    RestInterface::storeAccessToken("tok-old", QUrl(peer->baseAddress()));
    peer->setRoutes(routes);

    LogCapture log(kRestTraces);
    int succeeded = 0;
    int failed = 0;
    registerWith(code, succeeded, failed);
    QCOMPARE(failed, 1);
    QCOMPARE(succeeded, 0);
    verifyNoSecretsLogged(log, "tok-old");
    // No renewal follows the failure (a 401 of the test starts none).
    QVERIFY(!bed.controller->findChild<Token*>()->isPending());
    QCOMPARE(requestsTo(kTokenPath).size(), tokenRequests);

    if (paired) {
        QCOMPARE(setting("Hospital/DeviceId"), service.deviceId);
        QCOMPARE(secret("Hospital/DevicePassword"), kDevicePassword.toUtf8());
        QVERIFY(secret("Hospital/AccessToken") != QByteArray("tok-old"));
    } else {
        QCOMPARE(setting("Hospital/DeviceId"), QStringLiteral("d-old"));
        QCOMPARE(setting("Hospital/DeviceName"), QStringLiteral("n-old"));
        QCOMPARE(secret("Hospital/DevicePassword"), QByteArray("p-old"));
        QCOMPARE(secret("Hospital/AccessToken"), QByteArray("tok-old"));
    }
}

void TestRegistration::refuseLists(int count, QSignalSpy& succeeded)
{
    std::vector<std::unique_ptr<ListRequest>> lists;
    std::vector<std::unique_ptr<QSignalSpy>> refused;
    const int before = succeeded.count();
    for (int i = 0; i < count; ++i) {
        lists.push_back(std::make_unique<ListRequest>(&mutex));
        bed.controller->connectTokenRenewal(lists.back().get());
        refused.push_back(std::make_unique<QSignalSpy>(lists.back().get(), &RestInterface::updateFailed));
    }
    for (auto& list : lists)
        list->update();
    for (auto& spy : refused)
        QTRY_COMPARE_WITH_TIMEOUT(spy->count(), 1, kOutcomeMs);
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), before + 1, kOutcomeMs);
}

void TestRegistration::unauthorizedStartsOneRenewal_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one list") << 1;
    QTest::newRow("seven lists at once") << 7;
}

void TestRegistration::unauthorizedStartsOneRenewal()
{
    QFETCH(int, count);
    // Paired earlier; the stored token is one the service does not know (any more).
    Helper* helper = Helper::getInstance();
    helper->setSetting("Hospital/DeviceId", service.deviceId);
    helper->setSetting("Hospital/DeviceName", kDeviceName);
    helper->setSetting("Hospital/DevicePassword", kDevicePassword, true);
    RestInterface::storeAccessToken("tok-revoked", QUrl(peer->baseAddress()));

    build();
    QSignalSpy succeeded(bed.controller.get(), &HospitalController::registeringSuccessful);
    QSignalSpy failed(bed.controller.get(), &HospitalController::registeringFailed);
    refuseLists(count, succeeded);
    QCOMPARE(requestsTo(kTokenPath).size(), 1);
    QCOMPARE(requestsTo(kTestAuthPath).size(), 1);
    QVERIFY(testedToken().startsWith("tok-0-"));
    QCOMPARE(secret("Hospital/AccessToken"), testedToken());

    // The service revokes that token: the next refusals start one more renewal.
    service.epoch = 1;
    peer->setRegistration(service);
    refuseLists(count, succeeded);
    QCOMPARE(requestsTo(kTokenPath).size(), 2);
    QCOMPARE(requestsTo(kTestAuthPath).size(), 2);
    QCOMPARE(succeeded.count(), 2);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!bed.controller->findChild<Token*>()->isPending());
    QVERIFY(testedToken().startsWith("tok-1-"));
    QCOMPARE(secret("Hospital/AccessToken"), testedToken());
}

void TestRegistration::hostChangeClearsToken()
{
    int registered = 0;
    int failed = 0;
    registerWith(kPassCode, registered, failed);
    QCOMPARE(registered, 1);
    QSignalSpy succeeded(bed.controller.get(), &HospitalController::registeringSuccessful);
    const QByteArray first = testedToken();
    QVERIFY(!first.isEmpty());
    QCOMPARE(secret("Hospital/AccessToken"), first);

    // Another host name for the service: the token issued by the first never goes there.
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress",
                                      QString("https://localhost:%1/wsDev/").arg(peer->port()));
    peer->clearRequests();
    refuseLists(1, succeeded);
    const QList<PeerRequest> lists = requestsTo(kListPath);
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists.first().header("Authorization"), QByteArray("Bearer "));
    for (const PeerRequest& r : peer->requests()) {
        if (r.header("Host").startsWith("localhost"))
            QVERIFY(!r.header("Authorization").contains(first));
    }
    // The renewal asked the new host with the stored password.
    QCOMPARE(requestsTo(kTokenPath).size(), 1);
    QCOMPARE(requestsTo(kTokenPath).first().header("Host").left(9), QByteArray("localhost"));
    QVERIFY(testedToken() != first);
    QCOMPARE(secret("Hospital/AccessToken"), testedToken());
}

VELKOR_TEST_GUILESS_MAIN(TestRegistration)
#include "tst_registration.moc"
