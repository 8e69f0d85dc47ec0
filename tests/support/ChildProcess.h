#pragma once
// Peer programs that a fixture starts: a process that the kernel kills when the test process
// dies (a crash or a watchdog abort would otherwise leave a server holding its port for every
// later test), and the orderly stop: asks the peer to terminate, kills it when it does not end
// within five seconds, and drops the process object.

#include <QProcess>
#include <memory>

#include <csignal>
#include <sys/prctl.h>

namespace VelkorTest {

class PeerProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

inline void stopChildProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

} // namespace VelkorTest
