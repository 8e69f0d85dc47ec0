#pragma once
// Runs system programs (reboot, clock setting, adapter resets) as a separate process:
// an argument list, never a shell; privileged commands go through "sudo -n" so a missing
// sudo rule fails at once instead of waiting for a password; every run has a time-out and
// its exit code is logged. Tests install a fake (tests/support/FakeCommandRunner.h).

#include <QProcess>
#include <QString>
#include <QStringList>

class SystemCommandRunner
{
public:
    struct Result
    {
        bool started = false;       // the program could be started
        bool timedOut = false;      // killed after the time-out
        int exitCode = -1;          // exit code; -1 when it did not start, crashed or timed out
        QProcess::ProcessError error = QProcess::UnknownError; // meaningful when !ok()
        QByteArray output;          // standard output and standard error, merged

        bool ok() const { return started && !timedOut && exitCode == 0; }
    };

    static constexpr int kDefaultTimeoutMs = 30000;

    virtual ~SystemCommandRunner() = default;

    // Runs program with the arguments and waits up to timeoutMs for it to end.
    virtual Result run(const QString& program, const QStringList& arguments, int timeoutMs = kDefaultTimeoutMs);

    // Starts the program as a process of its own that outlives this one and returns at once;
    // false when it could not be started.
    virtual bool startDetached(const QString& program, const QStringList& arguments);

    // Runs the program through "sudo -n" (program and arguments stay separate words).
    Result runPrivileged(const QString& program, const QStringList& arguments, int timeoutMs = kDefaultTimeoutMs);

    // The runner in use (the real one unless a test installed another).
    static SystemCommandRunner* instance();
    // Installs a runner (not owned); nullptr restores the real one.
    static void setInstance(SystemCommandRunner* runner);
};
