// Extra trust for a hospital's own certificate authority: the PEM file named by
// VELKOR_EXTRA_CA_CERTS adds its CAs to the TLS configuration every connection starts from.
// Checked against the HTTPS peer with a throw-away CA: nothing is trusted without the file, a
// missing or unreadable file changes nothing, and with the CA added host names and other CAs are
// still verified.

#include "StartUp.h"
#include "support/HospitalPeer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <memory>

using namespace VelkorTest;

namespace {

struct Outcome
{
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QList<QSslError> sslErrors;
};

// One GET with a fresh manager (no cached connection), TLS errors never ignored.
Outcome get(const HospitalPeer& peer)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(peer.baseAddress() + "api/Device/Ping")));
    Outcome outcome;
    QObject::connect(reply, &QNetworkReply::sslErrors, [&outcome](const QList<QSslError>& errors) {
        outcome.sslErrors += errors;
    });
    QSignalSpy done(reply, &QNetworkReply::finished);
    outcome.finished = done.wait(20000);
    outcome.error = reply->error();
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return outcome;
}

bool hasSslError(const Outcome& outcome, QSslError::SslError kind)
{
    for (const QSslError& e : outcome.sslErrors) {
        if (e.error() == kind)
            return true;
    }
    return false;
}

} // namespace

class TestExtraCaCerts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { qunsetenv("VELKOR_EXTRA_CA_CERTS"); }

    // Runs first: the trust added by the last function stays for the rest of the process.
    void withoutUsableFileNothingIsTrusted_data();
    void withoutUsableFileNothingIsTrusted();
    void addedCaIsTrustedAndVerificationStaysOn();

private:
    std::unique_ptr<HospitalPeer> trusted;
    std::unique_ptr<HospitalPeer> wrongHost;
    std::unique_ptr<HospitalPeer> otherCa;
};

void TestExtraCaCerts::initTestCase()
{
    QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
    trusted = std::make_unique<HospitalPeer>(HospitalPeer::Kind::Trusted);
    wrongHost = std::make_unique<HospitalPeer>(HospitalPeer::Kind::WrongHost);
    otherCa = std::make_unique<HospitalPeer>(HospitalPeer::Kind::UntrustedCa);
    for (HospitalPeer* peer : { trusted.get(), wrongHost.get(), otherCa.get() }) {
        QVERIFY2(peer->start(), qPrintable(peer->errorString()));
        peer->answer("/wsDev/api/Device/Ping", 200, "true");
    }
}

void TestExtraCaCerts::withoutUsableFileNothingIsTrusted_data()
{
    const QString dir = TestEnvironment::instance()->makeTempDir("certs");
    QFile text(dir + "/notes.pem");
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    text.close();

    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("logged");
    QTest::newRow("unset") << QString() << QString();
    QTest::newRow("missing file") << dir + "/absent.pem" << "No CA certificate read from " + dir + "/absent.pem";
    QTest::newRow("damaged PEM") << dir + "/notes.pem" << "No CA certificate read from " + dir + "/notes.pem";
}

void TestExtraCaCerts::withoutUsableFileNothingIsTrusted()
{
    QFETCH(QString, file);
    QFETCH(QString, logged);
    if (!file.isEmpty())
        qputenv("VELKOR_EXTRA_CA_CERTS", file.toLocal8Bit());
    const int before = QSslConfiguration::defaultConfiguration().caCertificates().size();
    LogCapture log;
    QCOMPARE(StartUp::trustExtraCaCertificates(), 0);
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(), before);
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.joined()));

    const Outcome outcome = get(*trusted);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(outcome.status == 0);
    QVERIFY(!trusted->waitForRequests(1, 500));
}

void TestExtraCaCerts::addedCaIsTrustedAndVerificationStaysOn()
{
    const QList<QSslCertificate> system = QSslConfiguration::defaultConfiguration().caCertificates();
    qputenv("VELKOR_EXTRA_CA_CERTS", TestCertificates::instance().caCertificate().toLocal8Bit());
    LogCapture log;
    QCOMPARE(StartUp::trustExtraCaCertificates(), 1);
    QVERIFY2(log.contains("Trusting 1 additional CA certificate(s) from " + TestCertificates::instance().caCertificate()),
             qPrintable(log.joined()));
    // The machine's CAs stay; the test CA comes on top.
    const QList<QSslCertificate> now = QSslConfiguration::defaultConfiguration().caCertificates();
    QCOMPARE(now.size(), system.size() + 1);
    for (const QSslCertificate& c : system)
        QVERIFY(now.contains(c));

    const Outcome ok = get(*trusted);
    QVERIFY(ok.finished);
    QCOMPARE(ok.error, QNetworkReply::NoError);
    QCOMPARE(ok.status, 200);
    QVERIFY(ok.sslErrors.isEmpty());

    // A certificate of the trusted CA for another host, and one of another CA, are refused.
    const Outcome host = get(*wrongHost);
    QCOMPARE(host.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(hasSslError(host, QSslError::HostNameMismatch));
    const Outcome other = get(*otherCa);
    QCOMPARE(other.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(hasSslError(other, QSslError::UnableToGetLocalIssuerCertificate)
            || hasSslError(other, QSslError::CertificateUntrusted)
            || hasSslError(other, QSslError::UnableToVerifyFirstCertificate));
    QVERIFY(!wrongHost->waitForRequests(1, 500));
    QVERIFY(!otherCa->waitForRequests(1, 500));
}

VELKOR_TEST_GUILESS_MAIN(TestExtraCaCerts)
#include "tst_extracacerts.moc"
