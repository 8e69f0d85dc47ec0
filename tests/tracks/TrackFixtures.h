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

// The factory's track worker thread of a test: new tracks and track lists are handed to it, as
// to "TrackThread" in the program. start() in initTestCase, stop() in cleanupTestCase.
struct TrackThread
{
    QThread thread;

    void start()
    {
        VelkorFactory::instance()->registerWorkerThread(&thread, "TrackThread");
        thread.start();
    }
    // Ends the thread's event loop (its pending deletions run) and joins it.
    bool stop()
    {
        thread.quit();
        return thread.wait(5000);
    }
};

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

} // namespace TrackFixtures
