/*
 * Puts a thin front before a CloudSyncWorker. Getters call the worker directly in the caller's
 * thread, while the three commands are posted to the worker's event loop and return before they
 * have run. The worker's signals are passed on one to one, and the property signals carry no
 * value, so a receiver reads the current one through the getter.
 */
#include "CloudSync.h"

#include "CloudSyncWorker.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QMetaObject>

CloudSync::CloudSync(MeasurementController* measurementManager, DeviceManager* devManager, KitModel* kitModel)
    : QObject(nullptr)
    , worker(new CloudSyncWorker(measurementManager, devManager, kitModel))
{
    // Connected first, so a change signalled during clearCache() is already passed on.
    // clearCache() itself runs directly in the constructing thread.
    relay();
    worker->clearCache();
}

CloudSync::CloudSync(CloudSyncOwners* owners)
    : QObject(nullptr)
    , worker(new CloudSyncWorker(owners))
{
    relay();
    worker->clearCache();
}

void CloudSync::relay()
{
    connect(worker, &CloudSyncWorker::onlineChanged, this, &CloudSync::onlineChanged);
    connect(worker, &CloudSyncWorker::progressChanged, this, &CloudSync::progressChanged);
    connect(worker, &CloudSyncWorker::stateStringChanged, this, &CloudSync::stateStringChanged);
    connect(worker, &CloudSyncWorker::syncComplete, this, &CloudSync::syncComplete);
    connect(worker, &CloudSyncWorker::categoryChanged, this, &CloudSync::categoryStringChanged);
    connect(worker, &CloudSyncWorker::runFinished, this, &CloudSync::runFinished);
}

void CloudSync::registerWorkerThread(QThread* workerThread, QString ThreadName)
{
    worker->registerWorkerThread(workerThread, ThreadName);
}

bool CloudSync::isReady() const
{
    return worker->isReady();
}

QString CloudSync::getCategoryString() const
{
    return worker->getCategoryString();
}

QString CloudSync::getStateString() const
{
    return worker->getStateString();
}

double CloudSync::getProgress() const
{
    const double value = worker->getProgressValue();
    qCDebug(vkCloud) << "Reporting progress to Gui: " << value;
    return value;
}

bool CloudSync::getOnline() const
{
    return worker->getOnline();
}

void CloudSync::autoSync()
{
    // The method is looked up by name at run time: renaming it in the worker still compiles, but
    // the call then fails with only a warning.
    QMetaObject::invokeMethod(worker, "autoSync", Qt::QueuedConnection);
}

void CloudSync::checkStart()
{
    QMetaObject::invokeMethod(worker, "checkStart", Qt::QueuedConnection);
}

void CloudSync::setEnabled(bool enabled)
{
    // The type given to Q_ARG has to match the slot's parameter, or the call is not made. The
    // value is copied into the queued event.
    QMetaObject::invokeMethod(worker, "setEnabled", Qt::QueuedConnection, Q_ARG(bool, enabled));
}
