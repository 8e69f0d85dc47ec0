/*
 * Runs pyftpdlib as a child process and reports it started only once that very process has proved
 * it is serving. start() checks the interpreter, makes the folder on the first run, launches the
 * server and hands over to ready(), which takes the port from the log and then waits for the
 * greeting. The folder and port outlive stop(), so a later start() serves the same files at the
 * same place.
 */
#include "FtpServer.h"

#include "ChildProcess.h"
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHostAddress>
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
    // A false return from waitForFinished() covers both an interpreter that could not be started
    // and one still running after 20 seconds.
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
        // Counted across the whole process, so two servers in one test run ask for differently
        // named folders.
        static int servers = 0;
        m_dir = TestEnvironment::instance()->makeTempDir(QStringLiteral("ftp-server-%1").arg(++servers));
        m_folder = m_dir + "/root";
        QDir().mkpath(m_folder);
    }
    // The server binds its port itself (any free one at the first start, the same one after a
    // stop) and names it in its log; the log is read from here on.
    m_logFrom = QFileInfo(m_dir + "/ftpd.log").size();
    m_process = std::make_unique<PeerProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir + "/ftpd.log", QIODevice::Append);
    // m_port is still 0 on the first start, which lets the system pick a port; later starts pass
    // the number found then.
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

quint16 FtpServer::listeningPort() const
{
    // pyftpdlib's start line: ">>> starting FTP server on <address>:<port>, pid=<pid> <<<".
    QFile f(m_dir + "/ftpd.log");
    if (!f.open(QIODevice::ReadOnly) || !f.seek(m_logFrom))
        return 0;
    // The first group is greedy and runs to the last colon before the port, so "::1:2121" splits
    // into "::1" and 2121.
    static const QRegularExpression started(QStringLiteral(">>> starting FTP server on (.+):(\\d+), pid=(\\d+) <<<"));
    const QRegularExpressionMatch match = started.match(QString::fromLocal8Bit(f.readAll()));
    // The log is appended to across restarts; matching the process id as well as the address ties
    // the line to the current child.
    if (!match.hasMatch() || match.captured(1) != m_address
        || match.captured(3).toLongLong() != m_process->processId())
        return 0;
    return quint16(match.captured(2).toUInt());
}

bool FtpServer::ready(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Its own start line first: a server of another test that answers on the port is not it.
    quint16 port = 0;
    // The assignment in the condition is deliberate: polling ends as soon as a port is read, the
    // child exits or time runs out.
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running && (port = listeningPort()) == 0)
        QThread::msleep(50);
    // On a restart the server must come back on the port that callers already know.
    if (port == 0 || (m_port != 0 && port != m_port))
        return false;
    m_port = port;
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(m_address), m_port);
        if (socket.waitForConnected(1000)) {
            QByteArray greeting;
            // The greeting may arrive in pieces, so reading goes on until a line end or two
            // seconds of silence.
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
