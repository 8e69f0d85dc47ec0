#pragma once
// A command runner for tests: records every call (program, arguments, time-out) and returns
// scripted results instead of starting anything. Installs itself on construction and
// restores the real runner on destruction.

#include "SystemCommandRunner.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>
#include <QStringList>

namespace VelkorTest {

class FakeCommandRunner : public SystemCommandRunner
{
public:
    struct Call
    {
        QString program;
        QStringList arguments;
        int timeoutMs = 0;
        QStringList argv() const { return QStringList(program) + arguments; }
    };

    FakeCommandRunner() { SystemCommandRunner::setInstance(this); }
    ~FakeCommandRunner() override { SystemCommandRunner::setInstance(nullptr); }

    Result run(const QString& program, const QStringList& arguments, int timeoutMs) override
    {
        QMutexLocker l(&m_mutex);
        m_calls.append(Call { program, arguments, timeoutMs });
        if (!m_script.isEmpty())
            return m_script.dequeue();
        return exitCode(0);
    }

    // Recorded as a call with the time-out -1; started unless a failure is scripted for it.
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        QMutexLocker l(&m_mutex);
        m_calls.append(Call { program, arguments, -1 });
        return m_script.isEmpty() || m_script.dequeue().started;
    }

    // The next call ends with this exit code (calls without a scripted result end with 0).
    void scriptExitCode(int code)
    {
        QMutexLocker l(&m_mutex);
        m_script.enqueue(exitCode(code));
    }
    // The next call fails with this process error (not started, crashed or timed out).
    void scriptFailure(QProcess::ProcessError error)
    {
        Result r;
        r.error = error;
        r.started = error != QProcess::FailedToStart;
        r.timedOut = error == QProcess::Timedout;
        QMutexLocker l(&m_mutex);
        m_script.enqueue(r);
    }

    QList<Call> calls() const
    {
        QMutexLocker l(&m_mutex);
        return m_calls;
    }

private:
    static Result exitCode(int code)
    {
        Result r;
        r.started = true;
        r.exitCode = code;
        return r;
    }

    mutable QMutex m_mutex;
    QList<Call> m_calls;
    QQueue<Result> m_script;
};

} // namespace VelkorTest
