// Reprocessing of the stored bed data and the export of the bed measurement. Both work on the
// active measurement as it is (saved first, never replaced by a copy from disk) and on the global
// thread pool, so the sample path keeps running. Each request ends with an I/O progress report of
// the notification hub that the screens show: done (1) or failed with the reason (-1), also when
// it is refused at once.

#include "HospitalController.h"

#include "Controller/MeasurementController.h"
#include "Gui/NotificationHub.h"

#include <QDebug>
#include <QThreadPool>
#include <QtConcurrent>

void HospitalController::processAllData()
{
    if (stopped || !activeMeasurement) {
        qDebug().noquote() << " No bed measurement to process.";
        NotificationHub::instance()->sendProgressIO(tr("No bed data to process yet"), -1.0);
        return;
    }
    if (reprocessor) {
        qDebug().noquote() << " Processing of all data is running, request dropped.";
        NotificationHub::instance()->sendProgressIO(tr("Processing all data is already running"), -1.0);
        return;
    }
    // The walk reads the calibrated track and rewrites the results: nothing stays pending.
    storePendingSamples();
    BedReprocessor::Tracks tracks;
    tracks.calibrated = calibratedDataTrack;
    tracks.occupied = occupiedTrack;
    tracks.summary1s = summary1sTrack;
    tracks.summary60s = summary60sTrack;
    tracks.results = evaluationTracks();
    // The annotation writer reads only members that stay as they are while the reprocessing runs.
    reprocessor = std::make_unique<BedReprocessor>(activeMeasurement, bedSensor->getSerial(), tracks,
                                                   [this](quint32 n, const QVariantMap& a) { insertAnnotation(n, a); });
    NotificationHub::instance()->sendProgressIO(tr("Processing all data"), 2.0);
    BedReprocessor* job = reprocessor.get();
    reprocessRun = QtConcurrent::run(QThreadPool::globalInstance(), [this, job]() {
        // What the live path holds is saved before the stored data are walked (the track locks
        // order this save with the periodic one).
        saveToDisk();
        activeMeasurement->saveToDisk();
        const bool completed = job->run();
        QMetaObject::invokeMethod(this, [this, completed]() { finishProcessAllData(completed); }, Qt::QueuedConnection);
        return completed;
    });
}

void HospitalController::finishProcessAllData(bool completed)
{
    if (!reprocessor)
        return;
    reprocessRun.waitForFinished();
    if (completed) {
        // The samples stored since the walk's last look; no new one arrives meanwhile.
        reprocessor->catchUp();
        qDebug().noquote() << " Relevant movements: " + QString::number(reprocessor->relevantMovements());
        qDebug().noquote() << " Irelevant movements: " + QString::number(reprocessor->irrelevantMovements());
        qDebug().noquote() << " Reason 1 / 2 / 3: " + reprocessor->reasons();
        NotificationHub::instance()->sendProgressIO(tr("Done processing all data"), 1.0);
    } else {
        NotificationHub::instance()->sendProgressIO(tr("Processing all data aborted"), -1.0);
    }
    reprocessor.reset();
}

void HospitalController::stopProcessAllData()
{
    if (!reprocessor)
        return;
    reprocessor->abort();
    reprocessRun.waitForFinished();
    reprocessor.reset();
}

void HospitalController::exportMeasurement()
{
    if (stopped || !activeMeasurement) {
        qDebug().noquote() << " No bed measurement to export.";
        NotificationHub::instance()->sendProgressIO(tr("No bed data to export yet"), -1.0);
        return;
    }
    saveToDiskParallel();
    if (!measurementManager)
        activeMeasurement->Export();
    else if (!measurementManager->exportMeasurement(activeMeasurement))
        NotificationHub::instance()->sendProgressIO(tr("An export is already running"), -1.0);
}
