/*
 * Starts one run once the worker is ready and the global thread pool is idle, both tested by a 100
 * ms timer after start(). The timer stops when the run begins or the wait passes kReadyTimeoutMs,
 * and either way the result goes out through finished().
 */
#include "CloudSyncOnce.h"

#include "CloudSync.h"

#include <QDebug>
#include <QThreadPool>
#include <QTimer>

CloudSyncOnce::CloudSyncOnce(CloudSync* cloudSync, QObject* parent)
    : QObject(parent)
    , cloudSync(cloudSync)
    , readyTimer(new QTimer(this))
{
    readyTimer->setInterval(100);
    connect(readyTimer, &QTimer::timeout, this, &CloudSyncOnce::poll);
}

void CloudSyncOnce::start()
{
    waited.start();
    readyTimer->start();
}

void CloudSyncOnce::poll()
{
    if (started || !cloudSync)
        return;
    // The stored objects load on the global pool at start: a run starts once they are listed.
    if (cloudSync->isReady() && QThreadPool::globalInstance()->activeThreadCount() == 0) {
        started = true;
        readyTimer->stop();
        // Connected before autoSync(), so the end of a run is reported even if it comes during
        // that call.
        connect(cloudSync, &CloudSync::runFinished, this, [this](bool success) {
            qWarning().noquote() << QStringLiteral("Cloud sync run ended, success: ") + (success ? "true" : "false");
            emit finished(success ? 0 : 1);
        });
        qWarning() << "Cloud sync run started from the command line";
        cloudSync->autoSync();
        return;
    }
    if (waited.elapsed() > kReadyTimeoutMs) {
        readyTimer->stop();
        qWarning() << "Cloud sync never became ready";
        emit finished(2);
    }
}
