#pragma once
// One synchronisation run without a screen ("--cloud-sync-once"): waits until the worker is
// ready (at most 60 s), starts one run and ends the event loop when the run has ended. Exit
// status 0 when every item ended SYNCED, 1 when an item failed or the run ended in an error
// state, 2 when the worker never became ready.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class CloudSync;
class QTimer;

class CloudSyncOnce : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReadyTimeoutMs = 60000;

    explicit CloudSyncOnce(CloudSync* cloudSync, QObject* parent = nullptr);
    void start();

signals:
    void finished(int exitCode);

private:
    void poll();

    QPointer<CloudSync> cloudSync;
    QTimer* readyTimer = nullptr;
    QElapsedTimer waited;
    bool started = false;
};
