#include "RemoteInterface.h"

#include <QThread>

RemoteInterface::RemoteInterface(QObject* parent)
    : QObject(parent)
{
}

RemoteInterface::~RemoteInterface() = default;

void RemoteInterface::registerWorkerThread(QThread* thread, QString)
{
    workerThread = thread;
    connect(thread, &QThread::started, this, &RemoteInterface::init);
    moveToThread(thread);
}
