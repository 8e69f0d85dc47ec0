#pragma once
// Measures the round-trip time to every Wi-Fi bridge that keeps a heartbeat connection: in a
// thread of its own it runs the system's "ping" (by name, as an argument list, LC_ALL=C) against
// each bridge address once per pass, every kReportIntervalMs, and reports the mean reply time as
// newPingTime(address, ms), or -1 when no reply came.
//
// The targets are a set. addTargetAddress and removeTargetAddress may be called from any thread:
// they queue the change under listMutex, and the next pass applies the changes in the order they
// were made. stop() ends a running "ping" at once, so the thread can be joined within a bound.

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QStringList>

#include <atomic>

class QThread;
class QTimer;

class WiFiPingReporter : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 kReportIntervalMs = 1000;
    // How long one "ping" run may take before it is ended.
    static constexpr int kProcessTimeoutMs = 30000;
    // The reply time of a pass without any reply.
    static constexpr double kNoReply = -1.0;

    WiFiPingReporter();
    ~WiFiPingReporter() override;

    // Names the thread, starts init() with it and moves the reporter there.
    void registerWorkerThread(QThread* thread, QString name);

    void addTargetAddress(QHostAddress address);
    void removeTargetAddress(QHostAddress address);
    // Ends a running "ping" and keeps further passes from starting one. Any thread.
    void stop();

    // The pass's addresses after the queued changes; only the reporter's thread.
    QList<QHostAddress> targets() const { return TargetAddresses; }
    // How many addresses the last pass had; any thread.
    int targetCount() const { return lastTargetCount.load(); }

    // The mean of the reply times in a "ping" output; kNoReply when there are none.
    static double meanReplyTime(const QString& output);
    // The arguments "ping" runs with against one target.
    static QStringList pingArguments(const QHostAddress& address);
    // Runs a program (found on PATH) with LC_ALL=C and returns its standard output followed by its
    // standard error; an empty text when it cannot start. Ends it after timeoutMs, or as soon as
    // `stopping` is set.
    static QString runProgram(const QString& program, const QStringList& arguments, int timeoutMs,
                              const std::atomic_bool* stopping = nullptr);

public slots:
    void init();
    // One measurement pass.
    void run();

signals:
    void newPingTime(QHostAddress Host, double LinkQuality);

private slots:
    void release();

private:
    void applyPendingChanges();

    QThread* workerThread = nullptr;
    QTimer* runTimer = nullptr;
    QList<QHostAddress> TargetAddresses;
    // Guards pendingChanges: (true, address) adds, (false, address) removes.
    QMutex listMutex;
    QList<QPair<bool, QHostAddress>> pendingChanges;
    std::atomic_bool stopping { false };
    std::atomic_int lastTargetCount { 0 };
};
