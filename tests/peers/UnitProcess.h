#pragma once
// The unit simulator program (unit_simulator) as a process of its own on a pseudo-terminal,
// reached through a symbolic link of a stable name, so that a test can do to it what happens
// to a real unit: freeze it (SIGSTOP, the unit hangs and its link stays), let it go on
// (SIGCONT), or end it (its link goes). The test's executable names the program's path in
// VELKOR_UNIT_SIMULATOR.

#include "support/ChildProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtTest/QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

class UnitProcess
{
public:
    // Starts the program for the unit of that serial and firmware text, idle, behind `link`,
    // with the further options; ok() tells whether its link came within 20 s.
    UnitProcess(const QString& link, quint64 serial, const QByteArray& firmware, const QStringList& options = {})
        : m_link(link)
    {
        QFile::remove(link);
        m_process = std::make_unique<VelkorTest::PeerProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args { "--serial", QString::number(serial, 16), "--firmware", QString::fromLatin1(firmware),
                           "--state", "2", "--link", link };
        m_process->start(QStringLiteral(VELKOR_UNIT_SIMULATOR), args + options);
        m_ok = m_process->waitForStarted(10000)
            && QTest::qWaitFor([&] { return QFileInfo::exists(link) || m_process->state() == QProcess::NotRunning; },
                               20000)
            && QFileInfo::exists(link);
    }
    ~UnitProcess() { end(); }

    bool ok() const { return m_ok; }
    QString port() const { return m_link; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }

    // The unit hangs: it takes no more bytes and answers nothing; its link stays.
    void freeze()
    {
        if (pid() > 0)
            ::kill(pid_t(pid()), SIGSTOP);
    }
    void resume()
    {
        if (pid() > 0)
            ::kill(pid_t(pid()), SIGCONT);
    }
    // True while the program is stopped (by freeze() or by its own --freeze-on).
    bool frozen() const
    {
        if (pid() <= 0)
            return false;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // "pid (name) state ...": the state follows the last ')'.
        const int close = line.lastIndexOf(')');
        return close > 0 && line.size() > close + 2 && line.at(close + 2) == 'T';
    }
    // The unit is gone: the program ends (a frozen one too) and its link with it.
    void end()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            resume();
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
        QFile::remove(m_link);
    }

private:
    QString m_link;
    std::unique_ptr<QProcess> m_process;
    bool m_ok = false;
};
