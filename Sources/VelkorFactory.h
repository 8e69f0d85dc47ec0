#pragma once
// The one place where new tracks and track lists get their thread: they are constructed in the
// calling thread and moved to the track worker thread ("TrackThread") before they are handed
// back; nothing is queued and nobody waits. The caller owns what it gets.
//
// The edition's kit models and set-up controller are chosen here as well once those classes
// exist; until then the application object builds none.

#include "Datalayer/Tracks/Track.h"

#include <QObject>
#include <QString>

#include <atomic>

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

private:
    VelkorFactory();

    static std::atomic<VelkorFactory*> m_Instance;
    std::atomic<QThread*> workerThread { nullptr };
};
