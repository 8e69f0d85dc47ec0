#include "FtpServer.h"

#include "ChildProcess.h"
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace VelkorTest {

namespace {
const char* const kFtpPython = "/usr/bin/python3";
}

FtpServer::FtpServer(const QString& address, const QString& user, const QString& password)
    : m_address(address)
    , m_user(user)
    , m_password(password)
{
}

FtpServer::~FtpServer()
{
    stop();
}

bool FtpServer::available(QString* reason)
{
    QProcess probe;
    probe.start(QString::fromLatin1(kFtpPython), { QStringLiteral("-c"), QStringLiteral("import pyftpdlib") });
    if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return true;
    if (reason)
        *reason = QStringLiteral("pyftpdlib is not installed for /usr/bin/python3 (scripts/install-deps.sh installs python3-pyftpdlib)");
    return false;
}

QString FtpServer::log() const
{
    QFile f(m_dir + "/ftpd.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool FtpServer::start()
{
    if (!available(&m_error))
        return false;
    if (m_dir.isEmpty()) {
        static int servers = 0;
        m_dir = TestEnvironment::instance()->makeTempDir(QStringLiteral("ftp-server-%1").arg(++servers));
        m_folder = m_dir + "/root";
        QDir().mkpath(m_folder);
    }
    if (m_port == 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(m_address), 0)) {
            m_error = QStringLiteral("no free port on ") + m_address;
            return false;
        }
        m_port = probe.serverPort();
    }
    m_process = std::make_unique<PeerProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir + "/ftpd.log", QIODevice::Append);
    m_process->start(QString::fromLatin1(kFtpPython),
        { QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"), m_address, QStringLiteral("-p"),
          QString::number(m_port), QStringLiteral("-w"), QStringLiteral("-d"), m_folder, QStringLiteral("-u"), m_user,
          QStringLiteral("-P"), m_password });
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("pyftpdlib did not start: ") + m_process->errorString();
        return false;
    }
    if (!ready(20000)) {
        m_error = QStringLiteral("pyftpdlib did not greet: ") + log().right(2000);
        stop();
        return false;
    }
    return true;
}

bool FtpServer::ready(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(m_address), m_port);
        if (socket.waitForConnected(1000)) {
            QByteArray greeting;
            while (!greeting.contains("\r\n") && socket.waitForReadyRead(2000))
                greeting += socket.readAll();
            if (greeting.startsWith("220"))
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

void FtpServer::stop()
{
    stopChildProcess(m_process);
}

} // namespace VelkorTest
