/*
 * Runs the system's ping against a list of bridge addresses once per timer tick and emits the mean
 * reply time for each. The work happens in the thread given to registerWorkerThread(): its start
 * calls init(), which creates the timer, and its end calls release(), which deletes it. Other
 * threads touch just the queued changes, under listMutex, and two atomics, the stop flag and the
 * last target count. run() applies the queue before it walks the targets, and runProgram() polls
 * the stop flag while a process is running.
 */
#include "WiFiPingReporter.h"

#include "Communication/WifiInterface.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

namespace {
// How often a waiting run looks at the stop flag.
constexpr int kStopPollMs = 50;
}

WiFiPingReporter::WiFiPingReporter()
    : QObject(nullptr)
{
}

WiFiPingReporter::~WiFiPingReporter()
{
    delete runTimer;
}

void WiFiPingReporter::registerWorkerThread(QThread* thread, QString name)
{
    workerThread = thread;
    thread->setObjectName(name);
    connect(thread, &QThread::started, this, &WiFiPingReporter::init);
    // The timer belongs to the thread: it goes there as the thread ends.
    connect(thread, &QThread::finished, this, &WiFiPingReporter::release, Qt::DirectConnection);
    moveToThread(thread);
}

void WiFiPingReporter::init()
{
    if (runTimer)
        return;
    // Created here and not in the constructor, because a QTimer can be started only from the
    // thread it lives in.
    runTimer = new QTimer();
    runTimer->setInterval(int(kReportIntervalMs));
    connect(runTimer, &QTimer::timeout, this, &WiFiPingReporter::run);
    runTimer->start();
}

void WiFiPingReporter::release()
{
    delete runTimer;
    runTimer = nullptr;
}

void WiFiPingReporter::addTargetAddress(QHostAddress address)
{
    QMutexLocker lock(&listMutex);
    pendingChanges.append({ true, WifiInterface::plainAddress(address) });
}

void WiFiPingReporter::removeTargetAddress(QHostAddress address)
{
    QMutexLocker lock(&listMutex);
    pendingChanges.append({ false, WifiInterface::plainAddress(address) });
}

void WiFiPingReporter::stop()
{
    stopping.store(true);
}

void WiFiPingReporter::applyPendingChanges()
{
    QList<QPair<bool, QHostAddress>> changes;
    {
        QMutexLocker lock(&listMutex);
        // Swapping keeps the lock short: callers that queue a change never wait for the list work
        // below, let alone for a running ping.
        changes.swap(pendingChanges);
    }
    for (const auto& change : qAsConst(changes)) {
        if (change.first) {
            if (!TargetAddresses.contains(change.second))
                TargetAddresses.append(change.second);
        } else {
            TargetAddresses.removeAll(change.second);
        }
    }
    lastTargetCount.store(TargetAddresses.size());
}

void WiFiPingReporter::run()
{
    applyPendingChanges();
    const QList<QHostAddress> targets = TargetAddresses;
    for (const QHostAddress& address : targets) {
        if (stopping.load())
            return;
        const QString output = runProgram(QStringLiteral("ping"), pingArguments(address), kProcessTimeoutMs, &stopping);
        if (stopping.load())
            return;
        emit newPingTime(address, meanReplyTime(output));
    }
}

QStringList WiFiPingReporter::pingArguments(const QHostAddress& address)
{
    const QString target = QHostAddress(address.toIPv4Address()).toString();
    // Five requests 0.2 s apart put about 0.8 s between the first and the last.
    return { target, QStringLiteral("-c"), QStringLiteral("5"), QStringLiteral("-i"), QStringLiteral(".2"),
             QStringLiteral("-W"), QStringLiteral("1") };
}

double WiFiPingReporter::meanReplyTime(const QString& output)
{
    static const QRegularExpression replyTime(QStringLiteral("time=(\\d+(?:\\.\\d+)?)\\s*ms"));
    double sum = 0;
    int count = 0;
    QRegularExpressionMatchIterator it = replyTime.globalMatch(output);
    while (it.hasNext()) {
        bool ok = false;
        const double value = it.next().captured(1).toDouble(&ok);
        if (ok) {
            sum += value;
            ++count;
        }
    }
    // Lost requests leave no time and so do not pull the mean: 10.0 ms and 20.0 ms out of five
    // requests give 30 / 2 = 15.
    return count > 0 ? sum / count : kNoReply;
}

QString WiFiPingReporter::runProgram(const QString& program, const QStringList& arguments, int timeoutMs,
                                     const std::atomic_bool* stopping)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Reply times with a decimal point, whatever the user's locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    QObject::connect(&process, &QProcess::errorOccurred, [program](QProcess::ProcessError error) {
        qDebug().noquote() << " error occured with " + program + " process: "
                + QString::fromLatin1(QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error));
    });
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return QString();
    // Counted from the successful start, so starting and running may each take up to timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (!process.waitForFinished(kStopPollMs)) {
        // waitForFinished() also returns false for a process that has already ended; without this
        // check the loop would go on until the deadline.
        if (process.state() == QProcess::NotRunning)
            break;
        if ((stopping && stopping->load()) || deadline.hasExpired()) {
            // The wait reaps the killed process; what it printed before is still returned.
            process.kill();
            process.waitForFinished(1000);
            break;
        }
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}
