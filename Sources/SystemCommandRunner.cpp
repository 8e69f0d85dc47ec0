/*
 * Runs external programs as child processes, blocks the calling thread until they end or time out,
 * and reports the outcome as a Result. runPrivileged() only puts sudo in front and goes through
 * the virtual run(), so an installed replacement sees those commands too. instance() hands out the
 * replacement, or the built-in runner when none is set.
 */
#include "SystemCommandRunner.h"

#include <QDebug>
#include <atomic>

namespace {
SystemCommandRunner s_systemRunner;
std::atomic<SystemCommandRunner*> s_current { nullptr };
}

SystemCommandRunner::Result SystemCommandRunner::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    Result result;
    // Joined for the log only; the process gets its arguments as separate words, so blanks inside
    // one do not split it.
    const QString commandLine = (QStringList(program) + arguments).join(' ');
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) {
        result.error = process.error();
        qWarning().noquote() << "System command" << commandLine << "could not be started:" << process.errorString();
        return result;
    }
    result.started = true;
    // The limit starts anew here: with 30000 ms, starting and running may each take up to 30 s.
    if (!process.waitForFinished(timeoutMs)) {
        result.timedOut = true;
        result.error = QProcess::Timedout;
        process.kill();
        // Gives the killed process a second to end, so that its output so far can be collected and
        // it is not still running when the QProcess is destroyed.
        process.waitForFinished(1000);
        result.output = process.readAll();
        qWarning().noquote() << "System command" << commandLine << "timed out after" << timeoutMs << "ms and was killed.";
        return result;
    }
    result.output = process.readAll();
    // An exit code means nothing after a crash, so exitCode keeps its -1.
    if (process.exitStatus() == QProcess::CrashExit) {
        result.error = QProcess::Crashed;
        qWarning().noquote() << "System command" << commandLine << "crashed.";
        return result;
    }
    result.exitCode = process.exitCode();
    if (result.exitCode != 0)
        qWarning().noquote() << "System command" << commandLine << "ended with exit code" << result.exitCode;
    else
        qInfo().noquote() << "System command" << commandLine << "ended with exit code 0";
    return result;
}

bool SystemCommandRunner::startDetached(const QString& program, const QStringList& arguments)
{
    const bool started = QProcess::startDetached(program, arguments);
    const QString commandLine = (QStringList(program) + arguments).join(' ');
    if (started)
        qInfo().noquote() << "System command" << commandLine << "started detached.";
    else
        qWarning().noquote() << "System command" << commandLine << "could not be started detached.";
    return started;
}

SystemCommandRunner::Result SystemCommandRunner::runPrivileged(const QString& program, const QStringList& arguments, int timeoutMs)
{
    // "-n" must stand before the program, or sudo would pass it on as an argument of that program.
    return run(QStringLiteral("sudo"), QStringList { QStringLiteral("-n"), program } + arguments, timeoutMs);
}

SystemCommandRunner* SystemCommandRunner::instance()
{
    SystemCommandRunner* r = s_current.load(std::memory_order_acquire);
    return r ? r : &s_systemRunner;
}

void SystemCommandRunner::setInstance(SystemCommandRunner* runner)
{
    // Pairs with the acquire in instance(): a thread that sees the new pointer also sees the
    // finished runner. The runner must outlive its use here.
    s_current.store(runner, std::memory_order_release);
}
