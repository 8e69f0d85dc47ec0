#pragma once
// The one place where new tracks and track lists get their thread: they are constructed in the
// calling thread and moved to the track worker thread ("TrackThread") before they are handed
// back; nothing is queued and nobody waits. The caller owns what it gets.
//
// The edition's kit models and set-up controller are chosen here as well.

#include "Datalayer/Tracks/Track.h"

#include <QObject>
#include <QString>

#include <atomic>

class DeviceManager;
class DevicesModel;
class KitModel;
class MeasurementController;
class SetupController;
class QThread;
class TrackList;

class VelkorFactory : public QObject
{
    Q_OBJECT
public:
    // The singleton, created on first use. It also becomes the creator of the tracks that the
    // stored-record readers make, so those land in the worker thread too.
    static VelkorFactory* instance();

    // Remembers the track worker thread and names it; the application object starts it.
    void registerWorkerThread(QThread* thread, QString name);
    QThread* getWorkerThread() const { return workerThread.load(); }

    static Track* constructTrackFromID(Track::TrackIDs id);
    static TrackList* constructTrackList(quint64 deviceSerial, quint64 measurementId);

    // A new kit model of the edition in "selectedApp", without parent, owned by the caller. The
    // editions without kits (and, until their models join, the others) get the base model, which
    // lists the kits of the edition's registered kit class.
    Q_INVOKABLE static KitModel* getKitModel(bool isKitInMeasurement, DevicesModel* devModel,
                                             MeasurementController* measurementController);

    // The edition's set-up controller by "selectedApp" (0 raw data, 2 football, 3 running, the
    // others the base class), without parent, owned by the caller.
    static SetupController* getSetupController(DeviceManager* devManager,
                                               MeasurementController* measurementController);

private:
    VelkorFactory();

    static std::atomic<VelkorFactory*> m_Instance;
    std::atomic<QThread*> workerThread { nullptr };
};
