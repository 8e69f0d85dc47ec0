#include "ThreadProxy.h"

#include <QThread>

ThreadProxy::ThreadProxy(QObject* parent)
    : QObject(parent)
{
}

void ThreadProxy::registerWorkerObject(ThreadProxy* worker)
{
    workerObject = worker;
}

void ThreadProxy::registerWorkerThread(QThread* thread, QString name)
{
    if (isProxy) {
        if (workerObject)
            workerObject->registerWorkerThread(thread, name);
        return;
    }
    workerThread = thread;
    thread->setObjectName(name);
    // By name: a subclass without an Init() slot gets the framework's warning and no start-up call.
    connect(thread, SIGNAL(started()), this, SLOT(Init()));
    moveToThread(thread);
}

void ThreadProxy::connectSignals()
{
}
