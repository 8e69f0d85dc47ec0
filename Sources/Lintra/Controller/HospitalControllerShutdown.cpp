// The end of the bed measurement: the final save before the program ends, the power goes off or
// the computer reboots. Up to a save interval of bed data would otherwise be lost.

#include "HospitalController.h"

#include "Datalayer/Tracks/TrackList.h"

#include <QDebug>
#include <QThread>

#include <unistd.h>

namespace {
// How long the bed sensor thread may take to end its current exchange.
constexpr unsigned long kSensorThreadStopMs = 10000;
} // namespace

void HospitalController::saveAndStop()
{
    if (stopped)
        return;
    stopped = true;
    stopBedSensor();
    if (secondTimer)
        secondTimer->stop();
    if (sampleNumberTimer)
        sampleNumberTimer->stop();
    if (saveTimer)
        saveTimer->stop();
    if (pingTimer)
        pingTimer->stop();
    waitForPeriodicSave();
    stopProcessAllData();
    if (activeMeasurement) {
        storePendingSamples();
        qDebug().noquote() << " Saving the bed measurement before the end.";
        saveToDisk();
        activeMeasurement->saveToDisk();
    }
    // The saves are complete on storage before the power goes.
    ::sync();
}

void HospitalController::stopBedSensor()
{
    if (!bedSensorThread || !bedSensorThread->isRunning())
        return;
    bedSensorThread->quit();
    if (!bedSensorThread->wait(kSensorThreadStopMs))
        qWarning().noquote() << " Bed sensor thread did not stop in time.";
}

void HospitalController::waitForPeriodicSave()
{
    periodicSave.waitForFinished();
}

void HospitalController::shutdown()
{
    saveAndStop();
    if (!hal || !hal->shutdown()) {
        qWarning().noquote() << " Power-off request failed.";
        resumeAfterFailedPowerCommand(tr("The device could not be switched off. Monitoring goes on."));
    }
}

void HospitalController::restart()
{
    saveAndStop();
    if (!hal || !hal->reboot())
        resumeAfterFailedPowerCommand(tr("The device could not be restarted. Monitoring goes on."));
}

void HospitalController::resumeAfterFailedPowerCommand(const QString& message)
{
    qWarning().noquote() << " " + message;
    emit powerCommandFailed(message);
    if (!stopped)
        return;
    stopped = false;
    // Still waiting for the clock: the wait's next poll is pending and goes on by itself (nothing
    // ran the event loop since the stop).
    if (!activeMeasurement)
        return;
    startMonitoring();
}

void HospitalController::releaseMeasurement()
{
    if (!activeMeasurement)
        return;
    // Nothing pending may outlive its track.
    rawBatch.setTrack(nullptr);
    calibratedBatch.setTrack(nullptr);
    if (evaluation)
        evaluation->setTracks(BedSampleEvaluator::Tracks {});
    // The track lists go with deleteLater() in their thread, after the work queued there; a list
    // whose thread has ended already (the application's shut-down) is deleted here.
    QList<TrackList*> orphans;
    for (const auto& entry : activeMeasurement->getTrackLists()) {
        if (!entry.second->thread() || !entry.second->thread()->isRunning())
            orphans.append(entry.second);
    }
    activeMeasurement->unloadAllData();
    qDeleteAll(orphans);
    delete activeMeasurement;
    activeMeasurement = nullptr;
}
