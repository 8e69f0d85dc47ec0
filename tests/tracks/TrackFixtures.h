#pragma once
// Small fixtures of the track and chunk tests: a storage session in a temporary folder and
// tracks of a chosen capacity.

#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Helper.h"
#include "VelkorFactory.h"
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

namespace TrackFixtures {

using VelkorTest::readFile;
using VelkorTest::writeFile;

// Points the storage session at a fresh folder; returns its path with a trailing "/".
inline QString useFreshSession(const QString& name)
{
    const QString dir = VelkorTest::TestEnvironment::instance()->makeTempDir(name);
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(dir).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    return dir + "/";
}

// Clean settings and a fresh storage session named after the running test function: the
// init() of the storage tests.
inline void freshSessionForCurrentTest()
{
    VelkorTest::TestEnvironment::clearSettings();
    static int session = 0;
    useFreshSession(QTest::currentTestFunction() + QString::number(++session));
}

// A track of the catalogue entry of id, with the given ids and chunk capacity.
inline Track* makeTrack(Track::TrackIDs id, quint32 capacity, quint64 measurement = 0x1a, quint64 serial = 0x2b)
{
    TrackSettings settings = TrackSettings::TrackSettingsFromId(id);
    settings.maxNumberOfSamplesPerChunk = capacity;
    auto* track = new Track(&settings);
    track->setMeasurementId(measurement);
    track->setDeviceSerial(serial);
    return track;
}

// The factory's "TrackThread" for tests that make tracks and track lists through the factory:
// start() in initTestCase, stop() in cleanupTestCase.
class TrackThread
{
public:
    void start()
    {
        VelkorFactory::instance()->registerWorkerThread(&thread, "TrackThread");
        probe = new QObject();
        probe->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, probe, &QObject::deleteLater);
        thread.start();
    }

    // Waits for the pool jobs, then quits and joins the thread; false when it did not end.
    bool stop()
    {
        QThreadPool::globalInstance()->waitForDone();
        thread.quit();
        return thread.wait(60000); // synced saves may take long on a busy disk
    }

    // Deferred deletions of the track thread and of the calling thread have run.
    void settle()
    {
        QMetaObject::invokeMethod(
            probe, []() {}, Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QThread* get() { return &thread; }

private:
    QThread thread;
    QObject* probe = nullptr;
};

} // namespace TrackFixtures
