#include "WebdavShare.h"

#include "ChildProcess.h"
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

namespace VelkorTest {

WebdavShare::WebdavShare(const QString& user, const QString& password, Certificate certificate)
    : m_user(user)
    , m_password(password)
    , m_certificate(certificate)
{
}

WebdavShare::~WebdavShare()
{
    stop();
}

bool WebdavShare::available(QString* reason)
{
    if (!QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty())
        return true;
    if (reason)
        *reason = QStringLiteral("rclone is not installed (scripts/install-deps.sh installs it)");
    return false;
}

QString WebdavShare::certificateFile() const
{
    TestCertificates& certs = TestCertificates::instance();
    switch (m_certificate) {
    case Certificate::Trusted: return certs.certificate(TestCertificates::Kind::Trusted);
    case Certificate::WrongHost: return certs.certificate(TestCertificates::Kind::WrongHost);
    case Certificate::UntrustedCa:
    case Certificate::UntrustedChain: return certs.certificate(TestCertificates::Kind::UntrustedCa);
    }
    return QString();
}

QString WebdavShare::chainCertificateFile() const
{
    return TestCertificates::instance().dir() + "/rogue-ca.pem";
}

bool WebdavShare::start()
{
    if (!available(&m_error))
        return false;
    TestCertificates& certs = TestCertificates::instance();
    if (!certs.ok()) {
        m_error = certs.error();
        return false;
    }
    if (m_dir.isEmpty()) {
        static int shares = 0;
        m_dir = TestEnvironment::instance()->makeTempDir(QStringLiteral("webdav-share-%1").arg(++shares));
        m_folder = m_dir + "/share";
        QDir().mkpath(m_folder);
    }

    // The certificate file the server presents: for a chain, the leaf followed by its CA.
    QString certFile = certificateFile();
    QString keyFile;
    switch (m_certificate) {
    case Certificate::Trusted: keyFile = certs.key(TestCertificates::Kind::Trusted); break;
    case Certificate::WrongHost: keyFile = certs.key(TestCertificates::Kind::WrongHost); break;
    case Certificate::UntrustedCa:
    case Certificate::UntrustedChain: keyFile = certs.key(TestCertificates::Kind::UntrustedCa); break;
    }
    if (m_certificate == Certificate::UntrustedChain) {
        QFile leaf(certFile), ca(chainCertificateFile()), chain(m_dir + "/chain.pem");
        if (!leaf.open(QIODevice::ReadOnly) || !ca.open(QIODevice::ReadOnly) || !chain.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write the certificate chain");
            return false;
        }
        chain.write(leaf.readAll() + ca.readAll());
        certFile = chain.fileName();
    }

    if (m_port == 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
        m_port = probe.serverPort();
    }

    m_process = std::make_unique<PeerProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RCLONE_CONFIG"), m_dir + "/rclone.conf");
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir + "/rclone.log", QIODevice::Append);
    QStringList arguments { QStringLiteral("serve"), QStringLiteral("webdav"), m_folder, QStringLiteral("--addr"),
          QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("--baseurl"), QString::fromLatin1(RootPath),
          QStringLiteral("--user"), m_user, QStringLiteral("--pass"), m_password, QStringLiteral("--cert"), certFile,
          QStringLiteral("--key"), keyFile };
    if (m_readOnly)
        arguments << QStringLiteral("--read-only");
    m_process->start(QStringLiteral("rclone"), arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("rclone did not start: ") + m_process->errorString();
        return false;
    }
    if (!ready(20000)) {
        QFile log(m_dir + "/rclone.log");
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("rclone did not answer a PROPFIND with 207: ") + QString::fromLocal8Bit(log.readAll().right(2000));
        stop();
        return false;
    }
    return true;
}

bool WebdavShare::ready(int timeoutMs)
{
    // The fixture's own probe (not the client under test): it only checks that the share
    // answers, so it does not verify the certificate.
    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray credentials = (m_user + ":" + m_password).toUtf8().toBase64();
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            return false;
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(host(), m_port);
        if (socket.waitForEncrypted(2000)) {
            socket.write("PROPFIND " + QByteArray(RootPath) + "/ HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 0\r\n"
                         "Authorization: Basic " + credentials + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            QByteArray answer;
            while (!answer.contains("\r\n") && socket.waitForReadyRead(2000))
                answer += socket.readAll();
            if (answer.startsWith("HTTP/1.1 207"))
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

void WebdavShare::stop()
{
    stopChildProcess(m_process);
}

} // namespace VelkorTest
