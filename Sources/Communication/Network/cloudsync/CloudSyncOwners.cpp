#include "CloudSyncOwners.h"

#include "CloudSyncWorker.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/Storable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>

namespace {
// A job posted to an owner's thread, and whether its caller still waits for it.
struct PostedJob
{
    QMutex mutex;
    QWaitCondition finished;
    bool done = false;
    bool abandoned = false;
};

// Runs `job` in the owner's thread and waits for it. The wait gives up when the application is
// shutting down or the waiting thread is asked to stop, so a shut-down never hangs on a run. The
// job refers to the caller's locals: once its caller has given up, a job delivered later does
// nothing, and a caller that gives up while its job runs waits for its end.
bool runInOwnerThread(QObject* owner, const std::function<void()>& job)
{
    if (!owner)
        return false;
    if (owner->thread() == QThread::currentThread()) {
        job();
        return true;
    }
    auto posted = std::make_shared<PostedJob>();
    QMetaObject::invokeMethod(owner, [job, posted] {
        QMutexLocker lock(&posted->mutex);
        if (posted->abandoned)
            return;
        job();
        posted->done = true;
        posted->finished.wakeAll();
    }, Qt::QueuedConnection);
    QMutexLocker lock(&posted->mutex);
    while (!posted->done) {
        if (!QCoreApplication::instance() || QCoreApplication::closingDown()
            || QThread::currentThread()->isInterruptionRequested()) {
            posted->abandoned = true;
            return false;
        }
        posted->finished.wait(&posted->mutex, 100);
    }
    return true;
}
} // namespace

GuiCloudSyncOwners::GuiCloudSyncOwners(MeasurementController* measurementManager, DeviceManager* devManager,
                                       KitModel* kitModel)
    : measurementManager(measurementManager)
    , devManager(devManager)
    , kitModel(kitModel)
{
}

QObject* GuiCloudSyncOwners::owner(int category) const
{
    switch (category) {
    case CloudSyncWorker::KITS: return kitModel.data();
    case CloudSyncWorker::DEVICES: return devManager.data();
    case CloudSyncWorker::DATA: return measurementManager.data();
    default: return nullptr;
    }
}

QList<QPointer<Storable>> GuiCloudSyncOwners::localObjects(int category)
{
    QList<QPointer<Storable>> objects;
    runInOwnerThread(owner(category), [&] {
        switch (category) {
        case CloudSyncWorker::KITS: {
            QSet<quint64> listed;
            if (kitModel && kitModel->getDataList()) {
                for (Storable* s : *kitModel->getDataList()) {
                    objects << QPointer<Storable>(s);
                    listed.insert(s->getId());
                }
            }
            // A kit a set-up stored with its measurement since the kits folder was last read
            // (the raw-data edition makes one per recording) is not in the kit list yet; its
            // copy in the measurement stands for the stored file, as long as that file is there
            // (a kit deleted from the list is not brought back).
            if (measurementManager) {
                for (Measurement* m : measurementManager->getMeasurementsOnHost()) {
                    const QList<Storable*>* kits = m->getKitList();
                    if (!kits)
                        continue;
                    for (Storable* kit : *kits) {
                        if (kit && !listed.contains(kit->getId()) && kit->hasStorage()
                            && QFileInfo::exists(kit->getAbsoluteFileName())) {
                            objects << QPointer<Storable>(kit);
                            listed.insert(kit->getId());
                        }
                    }
                }
            }
            break;
        }
        case CloudSyncWorker::DEVICES:
            if (devManager)
                for (VereravuZuvoro* unit : devManager->getAllDevices())
                    objects << QPointer<Storable>(unit);
            break;
        case CloudSyncWorker::DATA:
            if (measurementManager)
                for (Measurement* m : measurementManager->getMeasurementsOnHost())
                    objects << QPointer<Storable>(m);
            break;
        default: break;
        }
    });
    return objects;
}

void GuiCloudSyncOwners::releaseObject(int category, Storable* object)
{
    QPointer<Storable> guarded(object);
    runInOwnerThread(owner(category), [this, category, guarded] {
        if (!guarded)
            return;
        StandardModel* model = nullptr;
        switch (category) {
        case CloudSyncWorker::KITS: model = kitModel.data(); break;
        case CloudSyncWorker::DEVICES: model = devManager ? devManager->getDevicesModel() : nullptr; break;
        case CloudSyncWorker::DATA:
            model = measurementManager ? measurementManager->getMeasurementsOnHostModel() : nullptr;
            break;
        default: break;
        }
        // A pending lazy save of the old state is dropped, and the object leaves its list (its
        // files stay: they are about to be replaced), so neither the screens nor the list's
        // change handling save it again. The reload at the category's end lists the new state.
        emit guarded->stopSaveTimer();
        if (model) {
            QObject::disconnect(guarded.data(), nullptr, model, nullptr);
            model->setEraseFileOnRemove(false);
            model->removeItem(guarded.data());
            model->setEraseFileOnRemove(true);
        }
    });
}

void GuiCloudSyncOwners::reload(int category)
{
    runInOwnerThread(owner(category), [this, category] {
        switch (category) {
        case CloudSyncWorker::KITS:
            if (kitModel)
                kitModel->reloadStorables();
            break;
        case CloudSyncWorker::DEVICES:
            if (devManager)
                devManager->reloadStorables();
            break;
        case CloudSyncWorker::DATA:
            if (measurementManager)
                measurementManager->reloadStorables();
            break;
        default: break;
        }
    });
}
