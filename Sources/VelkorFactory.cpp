/*
 * Builds tracks, track lists, kit models and set-up controllers for callers that know neither the
 * edition nor the worker thread. Tracks and lists go to the thread held in an atomic pointer that
 * registerWorkerThread() fills, so registration has to come before the first construction. Kit
 * models and set-up controllers are picked by a switch on the selected app and are not moved here.
 */
#include "VelkorFactory.h"

#include "Controller/SetupController.h"
#include "Controller/SetupControllerDalt.h"
#include "Controller/SetupControllerDori.h"
#include "Controller/SetupControllerMirvo.h"
#include "Datalayer/DaltKitModel.h"
#include "Datalayer/KevroKitModel.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/MirvoKitModel.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QCoreApplication>
#include <QDebug>

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

std::atomic<VelkorFactory*> VelkorFactory::m_Instance { nullptr };

VelkorFactory::VelkorFactory()
    : QObject(nullptr)
{
}

// Double-checked creation: the first load lets later calls skip the mutex, and the second, under
// the lock, catches a factory that another thread made while this one waited.
VelkorFactory* VelkorFactory::instance()
{
    VelkorFactory* factory = m_Instance.load();
    if (factory)
        return factory;
    static QMutex creationMutex;
    QMutexLocker l(&creationMutex);
    factory = m_Instance.load();
    if (!factory) {
        factory = new VelkorFactory;
        // Installed before the pointer is stored, so a thread that gets the factory without the
        // lock also finds the track creator in place.
        Track::setTrackCreator(&VelkorFactory::constructTrackFromID);
        m_Instance.store(factory);
    }
    return factory;
}

void VelkorFactory::registerWorkerThread(QThread* thread, QString name)
{
    // Qt names the system thread when it starts, so this has to run before start(). Null is
    // accepted and leaves no worker registered.
    if (thread)
        thread->setObjectName(name);
    workerThread.store(thread);
}

Track* VelkorFactory::constructTrackFromID(Track::TrackIDs id)
{
    VelkorFactory* factory = instance();
    Track* track = Track::constructFromID(id);
    // Constructed here, in the calling thread, so this thread may hand it over.
    track->moveToThread(factory->getWorkerThread());
    return track;
}

TrackList* VelkorFactory::constructTrackList(quint64 deviceSerial, quint64 measurementId)
{
    VelkorFactory* factory = instance();
    auto* list = new TrackList(deviceSerial, measurementId);
    // With no worker registered this would be moveToThread(nullptr), and the list would process no
    // events, queued calls and timers included.
    list->moveToThread(factory->getWorkerThread());
    return list;
}

KitModel* VelkorFactory::getKitModel(bool isKitInMeasurement, DevicesModel* devModel,
                                     MeasurementController* measurementController)
{
    KitModel* model = nullptr;
    switch (VelkorHelper::getSelectedApp()) {
    case VelkorHelper::TELBANE:
        model = new DoriKitModel(devModel, measurementController, isKitInMeasurement, nullptr);
        break;
    case VelkorHelper::MIRVO:
        model = new MirvoKitModel(devModel, measurementController, isKitInMeasurement, nullptr);
        break;
    case VelkorHelper::DALT:
        model = new DaltKitModel(devModel, measurementController, isKitInMeasurement, nullptr);
        break;
    case VelkorHelper::KEVRO:
    case VelkorHelper::QUENTOR:
        model = new KevroKitModel(devModel, measurementController, isKitInMeasurement, nullptr);
        break;
    // An app without a case is logged and leaves model null, which the check after the switch
    // turns into the base KitModel.
    default:
        qCCritical(vkData).noquote() << " KitModel for selected app not defined, returning default Kit model";
        break;
    }
    if (!model)
        model = new KitModel(devModel, measurementController, isKitInMeasurement, nullptr);
    if (vkThreading().isDebugEnabled())
        qCDebug(vkThreading).nospace().noquote() << " VelkorFactory::getKitModel " << QThread::currentThread()
                                                  << " result thread: " << model->thread()
                                                  << " gui thread is: "
                                                  << (QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
    return model;
}

// KEVRO and QUENTOR have a kit model case but none here: they get the base controller, without a
// log entry.
SetupController* VelkorFactory::getSetupController(DeviceManager* devManager,
                                                   MeasurementController* measurementController)
{
    switch (VelkorHelper::getSelectedApp()) {
    case VelkorHelper::MIRVO:
        return new SetupControllerMirvo(devManager, measurementController);
    case VelkorHelper::DALT:
        return new SetupControllerDalt(devManager, measurementController);
    case VelkorHelper::TELBANE:
        return new SetupControllerDori(devManager, measurementController);
    default:
        return new SetupController(devManager, measurementController);
    }
}
