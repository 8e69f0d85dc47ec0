// The data reset of the bedside monitor: everything below the data folder goes and the program
// starts anew with an empty bed measurement.

#include "HospitalController.h"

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
        return;
    }
    qDebug().noquote() << " Removing all data in " + folder + " and restarting.";

    // Nothing may write below the folder any more: the sensor, the timers, a running save or
    // reprocessing end, and the measurement lets go of its data without saving them.
    stopped = true;
    stopBedSensor();
    for (QTimer* timer : { secondTimer, sampleNumberTimer, saveTimer, pingTimer }) {
        if (timer)
            timer->stop();
    }
    waitForPeriodicSave();
    stopProcessAllData();
    if (activeMeasurement)
        activeMeasurement->unloadAllData();

    SystemCommandRunner* runner = SystemCommandRunner::instance();
    const SystemCommandRunner::Result removed =
        runner->run(QStringLiteral("rm"), { QStringLiteral("-r"), QStringLiteral("-f"), QStringLiteral("--"), folder },
                    kRemoveTimeoutMs);
    if (!removed.ok())
        qWarning().noquote() << " The data folder could not be removed completely: " + folder;
    if (!runner->startDetached(VelkorHelper::getBinary(), {}))
        qWarning().noquote() << " The program could not be started again.";
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}
