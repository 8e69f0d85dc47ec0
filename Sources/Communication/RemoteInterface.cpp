#include "RemoteInterface.h"

#include "TsanAnnotations.h"

#include <QEvent>
#include <QThread>

RemoteInterface::RemoteInterface(QObject* parent)
    : QObject(parent)
{
}

RemoteInterface::~RemoteInterface() = default;

void RemoteInterface::registerWorkerThread(QThread* thread, QString)
{
    workerThread = thread;
    // Everything the registering thread set on the link so far is handed over with it: init()
    // may run in the worker thread from here on (at once, when the thread is only starting).
    VELKOR_TSAN_RELEASE(this);
    connect(thread, &QThread::started, this, &RemoteInterface::initInThread);
    moveToThread(thread);
}

void RemoteInterface::initInThread()
{
    VELKOR_TSAN_ACQUIRE(this);
    init();
}

void RemoteInterface::disposeLater()
{
    VELKOR_TSAN_RELEASE(this);
    deleteLater();
}

bool RemoteInterface::event(QEvent* e)
{
    if (e->type() == QEvent::DeferredDelete)
        VELKOR_TSAN_ACQUIRE(this);
    return QObject::event(e);
}
