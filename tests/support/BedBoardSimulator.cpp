/*
 * Talks to a child process in text lines: commands go to its standard input, and replies come back
 * on its standard output through one shared line reader. That reader puts trace lines into the
 * request list whichever reply is awaited, so every wait also gathers requests. A command's
 * closing OK has to be read before the next command is sent, or the next one would take it for its
 * own. Signals stop, continue or kill the process from outside.
 */
#include "BedBoardSimulator.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMap>

#include <csignal>
#include <sys/types.h>

namespace VelkorTest {

BedBoardSimulator::BedBoardSimulator(const QString& linkPath, bool trace)
    : m_link(linkPath)
{
    QStringList args { TestEnvironment::sourcePath("tests/peers/bedboard_sim.py"), "--link", linkPath };
    if (trace)
        args << "--trace";
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start("/usr/bin/python3", args);
    if (!m_process.waitForStarted(15000))
        return;
    // Counts as running only once the simulator reports this very link path; a failed start, a
    // time-out or another path leaves it false.
    m_ok = waitForLine("SLAVE ", 10000) == linkPath;
}

BedBoardSimulator::~BedBoardSimulator()
{
    if (m_process.state() != QProcess::NotRunning) {
        // A stopped process cannot read the quit, so it has to go on first.
        if (m_frozen)
            thaw();
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString BedBoardSimulator::waitForLine(const QString& prefix, int timeoutMs)
{
    // One deadline for the whole wait: lines that match nothing are dropped and do not extend it.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (m_buffer.contains('\n')) {
            const int nl = m_buffer.indexOf('\n');
            const QString line = QString::fromUtf8(m_buffer.left(nl));
            m_buffer.remove(0, nl + 1);
            if (line.startsWith("RX ")) {
                m_requests.append(QByteArray::fromHex(line.mid(3).toLatin1()));
                continue;
            }
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
            if (line.startsWith("ERR "))
                return QString();
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return QString();
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_buffer.append(m_process.readAllStandardOutput());
    }
}

bool BedBoardSimulator::command(const QString& line)
{
    m_process.write(line.toUtf8() + "\n");
    return waitForLine("OK ", 5000) == line.trimmed();
}

QMap<QString, int> BedBoardSimulator::counts()
{
    QMap<QString, int> result;
    m_process.write("counts\n");
    const QString line = waitForLine("COUNTS", 5000);
    // For example " b0G=3 b1G=1" gives b0G -> 3 and b1G -> 1; after a time-out the line is empty
    // and so is the map.
    for (const QString& item : line.split(' ', Qt::SkipEmptyParts)) {
        const QStringList kv = item.split('=');
        if (kv.size() == 2)
            result.insert(kv[0], kv[1].toInt());
    }
    waitForLine("OK ", 5000);
    return result;
}

QList<QByteArray> BedBoardSimulator::requests()
{
    m_process.write("counts\n"); // a round trip flushes the trace lines before it
    waitForLine("OK ", 5000);
    return m_requests;
}

void BedBoardSimulator::freeze()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGSTOP);
    m_frozen = true;
}

void BedBoardSimulator::thaw()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGCONT);
    m_frozen = false;
}

void BedBoardSimulator::end()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // The process has to be gone before its link is removed below.
    m_process.waitForFinished(10000);
    // Its pseudo-terminal's number is free again: the link must not lead another program there.
    QFile::remove(m_link);
    m_frozen = false;
    m_ok = false;
}

} // namespace VelkorTest
