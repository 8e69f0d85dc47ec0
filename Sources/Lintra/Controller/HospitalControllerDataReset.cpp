// The data reset of the bedside monitor: everything below the data folder goes and the program
// starts anew with an empty bed measurement.

#include "HospitalController.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/MeasurementsModel.h"
#include "Helper.h"
#include "SystemCommandRunner.h"
#include "VelkorHelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kRemoveTimeoutMs = 120000;

// A caller that starts the program again itself names the exit code that asks for it in
// VELKOR_RESTART_EXIT_CODE (1 to 255): the demo's script, which keeps its simulated bed and
// service for the next run and ends it with Ctrl-C. A copy started by the program itself would
// run outside that caller's reach. 0 when unset: the program starts its copy itself.
int callerRestartExitCode()
{
    bool ok = false;
    const int code = qEnvironmentVariableIntValue("VELKOR_RESTART_EXIT_CODE", &ok);
    return ok && code > 0 && code < 256 ? code : 0;
}
} // namespace

QString HospitalController::checkedDataFolder()
{
    const QString base = Helper::getInstance()->getBasePath();
    if (base.isEmpty())
        return QString();
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    const QFileInfo data(QDir::cleanPath(VelkorHelper::getDataPath()));
    // A link named "Data" would lead the removal elsewhere: only the real folder qualifies.
    if (canonicalBase.isEmpty() || canonicalBase == QStringLiteral("/") || data.isSymLink() || !data.isDir())
        return QString();
    const QString canonicalData = data.canonicalFilePath();
    if (canonicalData != QDir(canonicalBase).filePath(QStringLiteral("Data")))
        return QString();
    return canonicalData;
}

void HospitalController::deleteAllData()
{
    const QString folder = checkedDataFolder();
    if (folder.isEmpty()) {
        qWarning().noquote() << " Data reset refused: the data folder " + VelkorHelper::getDataPath()
                + " is not the folder Data below the storage base.";
        emit powerCommandFailed(tr("The data were not deleted: the data folder is not where it belongs. "
                                   "Monitoring goes on."));
        return;
    }
    qDebug().noquote() << " Removing all data in " + folder + " and restarting.";

    // Nothing may write below the folder any more: the sensor, the timers, a running save or
    // reprocessing end, and the measurement goes with its pending samples unsaved.
    const bool wasMeasuring = activeMeasurement != nullptr;
    stopped = true;
    stopBedSensor();
    for (QTimer* timer : { secondTimer, sampleNumberTimer, saveTimer, pingTimer }) {
        if (timer)
            timer->stop();
    }
    waitForPeriodicSave();
    stopProcessAllData();
    dropMeasurement();

    SystemCommandRunner* runner = SystemCommandRunner::instance();
    const SystemCommandRunner::Result removed =
        runner->run(QStringLiteral("rm"), { QStringLiteral("-r"), QStringLiteral("-f"), QStringLiteral("--"), folder },
                    kRemoveTimeoutMs);
    if (!removed.ok())
        qWarning().noquote() << " The data folder could not be removed completely: " + folder;
    if (const int code = callerRestartExitCode()) {
        qInfo().noquote() << " The program ends with exit code " + QString::number(code)
                + " for its caller to start it again.";
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [code]() { QCoreApplication::exit(code); }, Qt::QueuedConnection);
        return;
    }
    if (runner->startDetached(VelkorHelper::getBinary(), {})) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
        return;
    }

    // Ending now would leave the bed unwatched until someone starts the program: this one goes
    // on, with a new empty measurement.
    const QString message = removed.ok()
        ? tr("The data were deleted, but the program could not be started again. Monitoring goes on.")
        : tr("The data could not be deleted completely, and the program could not be started again. "
             "Monitoring goes on.");
    qWarning().noquote() << " " + message;
    emit powerCommandFailed(message);
    stopped = false;
    if (wasMeasuring)
        startMeasurement();
    else
        pollStart();
}

void HospitalController::dropMeasurement()
{
    if (!activeMeasurement)
        return;
    // Nothing pending is stored, and nothing keeps a track of the measurement.
    rawBatch.discard();
    calibratedBatch.discard();
    rawBatch.setTrack(nullptr);
    calibratedBatch.setTrack(nullptr);
    if (evaluation) {
        evaluation->discardPending();
        evaluation->setTracks(BedSampleEvaluator::Tracks {});
    }
    if (measurementManager)
        measurementManager->getMeasurementsOnHostModel()->deleteMeasurement(
            activeMeasurement->getMeasurementIDString());
    releaseMeasurement();
    unbindTracks();
    emit measurementChanged();
}
