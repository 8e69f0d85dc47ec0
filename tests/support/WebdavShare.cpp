/*
 * Brings up a WebDAV server on loopback for a test, restarts it where clients expect it, and can
 * simulate its failure. start() prepares the folder once, picks an address if the share needs one
 * of its own, and hands over to a single attempt that makes the certificate files, launches rclone
 * and, for a faultable share, the front, then probes the result. The ports learned at the first
 * start stay in the members, so a later start asks for the same ones. Between runs a bare bound
 * socket can stand in for the server, and it must be released before the server binds again.
 */
#include "WebdavShare.h"

#include "ChildProcess.h"
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace VelkorTest {

namespace {
// Both untrusted variants use the same kind of certificate. They differ only in what is sent,
// since startOnce() appends the CA for UntrustedChain.
TestCertificates::Kind kindOf(WebdavShare::Certificate certificate)
{
    switch (certificate) {
    case WebdavShare::Certificate::Trusted: return TestCertificates::Kind::Trusted;
    case WebdavShare::Certificate::WrongHost: return TestCertificates::Kind::WrongHost;
    case WebdavShare::Certificate::UntrustedCa:
    case WebdavShare::Certificate::UntrustedChain: return TestCertificates::Kind::UntrustedCa;
    }
    return TestCertificates::Kind::Trusted;
}
} // namespace

WebdavShare::WebdavShare(const QString& user, const QString& password, Certificate certificate)
    : m_user(user)
    , m_password(password)
    , m_certificate(certificate)
{
}

WebdavShare::~WebdavShare()
{
    // stop() may bind the address again to hold it, so the release has to come second or the
    // socket would outlive the object.
    stop();
    releaseAddress();
}

bool WebdavShare::available(QString* reason)
{
    // The reason is written only on failure, and a null pointer is accepted.
    if (!QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty())
        return true;
    if (reason)
        *reason = QStringLiteral("rclone is not installed (scripts/install-deps.sh installs it)");
    return false;
}

QString WebdavShare::certificateFile() const
{
    QString certFile;
    QString keyFile;
    // The certificate is asked for by the current host, so for a share with an address of its own
    // the answer belongs to that address only once start() has chosen it.
    TestCertificates::instance().certificateFor(kindOf(m_certificate), m_host, &certFile, &keyFile);
    return certFile;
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
    // Done once per object: a restart serves the same folder with the files already in it. The
    // static counter gives each share of this process a different folder name.
    if (m_dir.isEmpty()) {
        static int shares = 0;
        m_dir = TestEnvironment::instance()->makeTempDir(QStringLiteral("webdav-share-%1").arg(++shares));
        m_folder = m_dir + "/share";
        QDir().mkpath(m_folder);
    }
    if (!m_standardPort || m_addressKept)
        return startOnce();
    // A new address of its own: another program may take the address between the check and the
    // server's start, so a few are tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!chooseAddress())
            return false;
        if (startOnce()) {
            m_addressKept = true;
            return true;
        }
        // A failed attempt can end in stop(), which may hold the address just tried. It was not
        // kept, so it is let go before another is drawn.
        releaseAddress();
    }
    return false;
}

bool WebdavShare::chooseAddress()
{
    for (int i = 0; i < 50; ++i) {
        QRandomGenerator* random = QRandomGenerator::global();
        const QString address = QStringLiteral("127.%1.%2.%3")
                                    .arg(random->bounded(100, 200))
                                    .arg(random->bounded(0, 256))
                                    .arg(random->bounded(1, 255));
        QTcpServer probe;
        if (probe.listen(QHostAddress(address), 443)) {
            m_host = address;
            return true;
        }
        // A missing permission for port 443 would meet every address alike, so drawing again is
        // pointless. Other errors, such as a port in use, lead to the next draw.
        if (probe.serverError() == QAbstractSocket::SocketAccessError) {
            m_error = QStringLiteral("port 443 cannot be bound here (it needs root)");
            return false;
        }
    }
    m_error = QStringLiteral("no loopback address with a free port 443 (does a program listen on 0.0.0.0:443?)");
    return false;
}

bool WebdavShare::startOnce()
{
    TestCertificates& certs = TestCertificates::instance();
    // The certificate file the server presents: for a chain, the leaf followed by its CA.
    QString certFile;
    QString keyFile;
    if (!certs.certificateFor(kindOf(m_certificate), m_host, &certFile, &keyFile)) {
        m_error = QStringLiteral("no certificate for %1: %2").arg(m_host, certs.error());
        return false;
    }
    if (m_certificate == Certificate::UntrustedChain) {
        QFile leaf(certFile), ca(chainCertificateFile()), chain(m_dir + "/chain.pem");
        if (!leaf.open(QIODevice::ReadOnly) || !ca.open(QIODevice::ReadOnly) || !chain.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write the certificate chain");
            return false;
        }
        // The leaf goes first, as TLS expects of a chain file. The file is closed at the end of
        // this block, so its content is written out before the server reads it.
        chain.write(leaf.readAll() + ca.readAll());
        certFile = chain.fileName();
    }

    // Each server binds its own port (any free one at the first start, the same one after a stop,
    // or 443 of the share's own address) and reports the port it got.
    if (m_standardPort)
        m_port = 443;
    // The holding socket occupies the very address and port the server is about to bind.
    releaseAddress();
    bool started = false;
    if (m_faultable)
        started = startServer(&m_serverPort, false, QString(), QString()) && startFront(certFile, keyFile);
    else
        started = startServer(&m_port, true, certFile, keyFile);
    // If a process failed to start, m_error already says why. Only a failed probe needs the tail
    // of the log as its reason.
    if (!started || !ready(20000)) {
        if (started) {
            QFile log(m_dir + "/rclone.log");
            log.open(QIODevice::ReadOnly);
            m_error = QStringLiteral("the share did not answer a PROPFIND with 207: ")
                + QString::fromLocal8Bit(log.readAll().right(2000));
        }
        // Also ends an rclone that is running when its front failed.
        stop();
        return false;
    }
    return true;
}

// Returns at once when rclone still runs. After crash() the port is no longer 0, so the new server
// must take the old one, where the front still forwards.
bool WebdavShare::startServer(quint16* port, bool tls, const QString& certFile, const QString& keyFile)
{
    if (m_process && m_process->state() == QProcess::Running)
        return true;
    const QString logFile = m_dir + "/rclone.log";
    // The log is appended to across restarts. With 900 bytes from an earlier run, the search
    // starts at byte 900 and cannot match the old start line; a missing file counts as 0.
    const qint64 logFrom = QFileInfo(logFile).size();
    m_process = std::make_unique<PeerProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RCLONE_CONFIG"), m_dir + "/rclone.conf");
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir + "/rclone.log", QIODevice::Append);
    const QString address = tls ? m_host : QStringLiteral("127.0.0.1");
    QStringList arguments { QStringLiteral("serve"), QStringLiteral("webdav"), m_folder, QStringLiteral("--addr"),
          QStringLiteral("%1:%2").arg(address).arg(*port), QStringLiteral("--baseurl"), QString::fromLatin1(RootPath),
          QStringLiteral("--user"), m_user, QStringLiteral("--pass"), m_password };
    if (tls)
        arguments << QStringLiteral("--cert") << certFile << QStringLiteral("--key") << keyFile;
    if (m_readOnly)
        arguments << QStringLiteral("--read-only");
    m_process->start(QStringLiteral("rclone"), arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("rclone did not start: ") + m_process->errorString();
        return false;
    }
    // Only this process writes its log: the line it writes once it listens names its port, so
    // a server of another test that answers on that port is never taken for it.
    const QRegularExpression started(QStringLiteral("WebDav Server started on %1://%2:(\\d+)/")
                                             .arg(tls ? QStringLiteral("https") : QStringLiteral("http"),
                                                  QRegularExpression::escape(address)));
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QFile log(logFile);
        if (log.open(QIODevice::ReadOnly) && log.seek(logFrom)) {
            // The text is read afresh each round, and the pattern needs the slash after the
            // digits, so a half-written line ending in ":808" does not pass for port 808.
            const QRegularExpressionMatch match = started.match(QString::fromLocal8Bit(log.readAll()));
            if (match.hasMatch()) {
                const quint16 got = quint16(match.captured(1).toUInt());
                // A fixed port was asked for but another was reported: leaves the loop for the
                // common failure path below.
                if (*port != 0 && got != *port)
                    break;
                *port = got;
                return true;
            }
        }
        QThread::msleep(50);
    }
    QFile log(logFile);
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("rclone did not listen on %1:%2: ").arg(address).arg(*port)
        + QString::fromLocal8Bit(log.readAll().right(2000));
    stopChildProcess(m_process);
    return false;
}

bool WebdavShare::startFront(const QString& certFile, const QString& keyFile)
{
    if (m_front && m_front->state() == QProcess::Running)
        return true;
    // Written only when missing, so rules set earlier survive a stop and a new start.
    if (!QFile::exists(m_dir + "/faults.json"))
        setFaults(QJsonArray());
    m_front = std::make_unique<PeerProcess>();
    m_front->start(QStringLiteral("/usr/bin/python3"),
                   { TestEnvironment::sourcePath(QStringLiteral("tests/peers/webdav_faults.py")), QStringLiteral("--address"),
                     m_host, QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--cert"), certFile,
                     QStringLiteral("--key"), keyFile, QStringLiteral("--upstream"), QString::number(m_serverPort),
                     QStringLiteral("--rules"), m_dir + "/faults.json", QStringLiteral("--events"), m_dir + "/faults.log" });
    if (!m_front->waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_front->errorString();
        return false;
    }
    QDeadlineTimer deadline(15000);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && m_front->state() != QProcess::NotRunning) {
        m_front->waitForReadyRead(200);
        out += m_front->readAllStandardOutput();
    }
    // "READY <port>": the port the front bound itself.
    const QList<QByteArray> ready = out.trimmed().split(' ');
    // "READY 8443" gives two parts and port 8443; any other output gives 0, which counts as a
    // failure.
    const quint16 got = ready.size() == 2 && ready.at(0) == "READY" ? quint16(ready.at(1).toUInt()) : 0;
    if (got == 0 || (m_port != 0 && got != m_port)) {
        m_error = QStringLiteral("the faults front did not start: ")
            + QString::fromLocal8Bit(out + m_front->readAllStandardError());
        return false;
    }
    m_port = got;
    return true;
}

bool WebdavShare::setFaults(const QJsonArray& rules)
{
    // Before the first start there is no folder to write to, so rules can be set only afterwards.
    if (m_dir.isEmpty())
        return false;
    // QSaveFile replaces the old file only at commit(), so a reader finds either the old rules or
    // the new ones, never half a file.
    QSaveFile file(m_dir + "/faults.json");
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(rules).toJson(QJsonDocument::Compact)) >= 0
        && file.commit();
}

QStringList WebdavShare::faultEvents() const
{
    QFile file(m_dir + "/faults.log");
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Unlike stop(), this neither touches the front nor holds the address. m_serverPort is kept for
// the restart.
void WebdavShare::crash()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

void WebdavShare::holdAddress()
{
    // Does nothing when the address is already held or when no address of its own has been chosen
    // yet.
    if (!m_standardPort || m_addressHold >= 0 || m_host == QLatin1String("127.0.0.1"))
        return;
    // Bound without SO_REUSEADDR and without listening: connections are refused, and no server
    // that probes for a free address takes this one. Best effort: connections the server
    // closed may still hold the port for a while.
    sockaddr_in in {};
    in.sin_family = AF_INET;
    in.sin_port = htons(m_port);
    if (::inet_pton(AF_INET, m_host.toLatin1().constData(), &in.sin_addr) != 1)
        return;
    // SOCK_CLOEXEC keeps the descriptor out of programs started later, which would otherwise keep
    // the address bound after releaseAddress().
    m_addressHold = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_addressHold >= 0 && ::bind(m_addressHold, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
        ::close(m_addressHold);
        // Back to -1, so that releaseAddress() does not close a descriptor number that may since
        // belong to something else.
        m_addressHold = -1;
    }
}

void WebdavShare::releaseAddress()
{
    if (m_addressHold >= 0)
        ::close(m_addressHold);
    m_addressHold = -1;
}

bool WebdavShare::ready(int timeoutMs)
{
    // The fixture's own probe (not the client under test): it only checks that the share
    // answers, so it does not verify the certificate.
    const QDeadlineTimer deadline(timeoutMs);
    // Basic authentication sends "user:password" in Base64, for example "u:p" as "dTpw".
    const QByteArray credentials = (m_user + ":" + m_password).toUtf8().toBase64();
    while (!deadline.hasExpired()) {
        // m_process is rclone, even with a front before it: once it has ended, waiting longer
        // cannot help.
        if (m_process->state() != QProcess::Running)
            return false;
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(host(), m_port);
        if (socket.waitForEncrypted(2000)) {
            socket.write("PROPFIND " + QByteArray(RootPath) + "/ HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 0\r\n"
                         "Authorization: Basic " + credentials + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            QByteArray answer;
            // The status line is enough, so reading ends at the first line end. An answer other
            // than 207 is not final; the probe repeats until the deadline.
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
    stopChildProcess(m_front);
    stopChildProcess(m_process);
    // Last, because the port can be bound only after the process listening on it has gone.
    holdAddress();
}

} // namespace VelkorTest
