/*
 * Attaches an object to a worker thread and logs when that thread starts.
 */
#include "DSP/DoriStageRunner.h"

#include "Log/LoggingCategories.h"

#include <QThread>

DoriStageRunner::DoriStageRunner(QObject* parent)
    : QObject(parent)
{
}

void DoriStageRunner::registerWorkerThread(QThread* thread, QString ThreadName)
{
    workerThread = thread;
    if (!workerThread)
        return;
    workerThread->setObjectName(ThreadName);
    // Register before starting the thread: a started signal that has already gone by is not
    // repeated.
    connect(workerThread, &QThread::started, this, &DoriStageRunner::init);
    moveToThread(workerThread);
}

void DoriStageRunner::init()
{
    qCDebug(vkThreading).noquote() << "Dori stage runner started in thread " << QThread::currentThread()->objectName();
}
