/*
 * Runs a Python HTTPS server as a child process, so that a test can fetch files from a loopback
 * address. Files go below root() through put(), and the paths asked for come back from a log on
 * disk. start() learns the port from the child's first output line, so baseAddress() is meaningful
 * only after it returned true.
 */
#include "UpdateServer.h"

#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <csignal>
#include <sys/types.h>

namespace VelkorTest {

UpdateServer::UpdateServer(Kind kind)
    : m_kind(kind)
{
    // Needs a living TestEnvironment. makeTempDir() empties a folder of the same name, so the
    // random id keeps two servers from wiping each other's files.
    m_dir = TestEnvironment::instance()->makeTempDir("update-server-" + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(root());
}

UpdateServer::~UpdateServer()
{
    stop();
}

void UpdateServer::freeze()
{
    // processId() is 0 when nothing runs, and kill() with 0 would signal the test's whole process
    // group.
    if (m_process && m_process->processId() > 0)
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void UpdateServer::resume()
{
    if (m_process && m_process->processId() > 0)
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

void UpdateServer::stop()
{
    resume();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

bool UpdateServer::start()
{
    TestCertificates& certs = TestCertificates::instance();
    if (!certs.ok()) {
        m_error = "no test certificates: " + certs.error();
        return false;
    }
    m_process.reset(new QProcess);
    m_process->start("/usr/bin/python3", { TestEnvironment::sourcePath("tests/peers/update_server.py"), "--cert",
                                           certs.certificate(m_kind), "--key", certs.key(m_kind), "--root", root() });
    if (!m_process->waitForStarted(10000)) {
        m_error = "python3 did not start: " + m_process->errorString();
        return false;
    }
    QDeadlineTimer deadline(15000);
    QByteArray out;
    // The line may arrive in pieces, so output is gathered until a newline, the child's end or 15
    // s.
    while (!out.contains('\n') && !deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
        m_process->waitForReadyRead(200);
        out += m_process->readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("READY ")) {
        m_error = "update server not ready: " + QString::fromLocal8Bit(out + m_process->readAllStandardError());
        return false;
    }
    // "READY 43125" gives 43125; text that is no number gives 0, which fails the start.
    m_port = quint16(line.mid(6).toUInt());
    return m_port != 0;
}

QString UpdateServer::baseAddress() const
{
    return QString("https://127.0.0.1:%1/").arg(m_port);
}

bool UpdateServer::put(const QString& relativePath, const QByteArray& content) const
{
    const QString path = root() + "/" + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QStringList UpdateServer::requests() const
{
    QFile f(m_dir + "/requests.log");
    // An unreadable log looks the same as no requests.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList paths = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return paths;
}

} // namespace VelkorTest
