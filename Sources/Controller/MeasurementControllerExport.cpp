// The export requests of the screens, one at a time, and the import of the sample-data archive.

#include "MeasurementController.h"

#include "Datalayer/Measurement.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "SafeExtractor.h"
#include "VelkorHelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// Bounds of what the sample-data archive may unpack to.
constexpr qint64 kMaxSampleDataBytes = 4ll << 30;
constexpr int kMaxSampleDataEntries = 1000000;

// An element with no text form becomes an empty string, which the number conversion of a track id
// turns into 0.
QString elementText(const QVariant& element)
{
    return element.canConvert<QString>() ? element.toString() : QString();
}

} // namespace

// Passes two empty sets, which stand for no restriction to certain units or tracks.
bool MeasurementController::exportMeasurement(Measurement* measurement)
{
    if (!measurement)
        return false;
    return startExport(measurement, QSet<quint64>(), QSet<int>());
}

// The two lists are read in different bases: "10" is unit 16 in the first and track 10 in the
// second. Collecting them in sets drops repeated choices.
bool MeasurementController::exportMeasurement(Measurement* measurement, QVariantList devsToExport,
                                              QVariantList tracksToExport)
{
    qDebug() << "about to export devices " << devsToExport << " and tracks " << tracksToExport;
    if (!measurement)
        return false;
    QSet<quint64> devices;
    for (const QVariant& element : qAsConst(devsToExport))
        devices.insert(Helper::quint64FromHexString(elementText(element)));
    QSet<int> tracks;
    for (const QVariant& element : qAsConst(tracksToExport))
        tracks.insert(elementText(element).toInt());
    return startExport(measurement, devices, tracks);
}

bool MeasurementController::startExport(Measurement* measurement, const QSet<quint64>& devices,
                                        const QSet<int>& tracks)
{
    bool idle = false;
    // Test and claim are one atomic step, so only one request can move the flag from false to
    // true. A failed exchange overwrites idle with true, so it must start as false for each
    // request.
    if (!exportRunning.compare_exchange_strong(idle, true)) {
        qDebug().noquote() << " An export is running, request for " + measurement->generateFileName() + " dropped.";
        return false;
    }
    qDebug().noquote() << " Measurement to export: " + measurement->generateFileName();
    // The next export may start once this one has ended, or its measurement is gone.
    auto finished = std::make_shared<QMetaObject::Connection>();
    auto gone = std::make_shared<QMetaObject::Connection>();
    // The connection handles are shared because this lambda is copied into both connections before
    // they are assigned. Whichever signal comes first cuts both, so the later destruction of this
    // measurement cannot clear the flag while another export holds it.
    auto release = [this, finished, gone]() {
        QObject::disconnect(*finished);
        QObject::disconnect(*gone);
        exportRunning = false;
    };
    *finished = connect(measurement, &Measurement::allExportsDone, this, release);
    *gone = connect(measurement, &QObject::destroyed, this, release);
    // Must follow both connects: an export that ends within this call would otherwise leave the
    // flag set and block later requests.
    measurement->Export(devices, tracks);
    return true;
}

QString MeasurementController::getSampleDataArchive() const
{
    if (!sampleDataArchive.isEmpty())
        return sampleDataArchive;
    return QCoreApplication::applicationDirPath() + "/sampledata.zip";
}

void MeasurementController::loadSampleData()
{
    qDebug().noquote() << "Velkor loads sample data";
    const QString archive = getSampleDataArchive();
    if (!QFileInfo(archive).isFile()) {
        qDebug().noquote() << "sample data not available!";
        return;
    }
    // The unique connection keeps repeated imports from adding up to several reloads per archive.
    // The signal is emitted on a pool thread while this object lives in the GUI thread, so the
    // reload is queued there.
    connect(this, &MeasurementController::extractedSampleData, this, &MeasurementController::reloadStorables,
            Qt::UniqueConnection);
    // Reported before the import starts, so that its end always comes after it; at 0, an import
    // under way (-1 is its failure).
    NotificationHub::instance()->sendProgressIO(tr("Importing..."), 0);
    // A second import waits for the first: both unpack into the same folder.
    QFuture<void> previous = sampleDataImport;
    // The lambda holds its own copy of the previous future, as the member is overwritten here. On
    // the first import that future is default-constructed and the wait returns at once.
    sampleDataImport = QtConcurrent::run(QThreadPool::globalInstance(), [this, archive, previous]() mutable {
        previous.waitForFinished();
        extractSampleData(archive);
    });
}

bool MeasurementController::extractSampleData(const QString& archivePath)
{
    SafeExtractor extractor(kMaxSampleDataBytes, kMaxSampleDataEntries);
    if (!extractor.extract(archivePath, VelkorHelper::getDataPath())) {
        qWarning().noquote() << "sample data not imported: " + extractor.message();
        NotificationHub::instance()->sendProgressIO(tr("Sample data not imported: ") + extractor.message(), -1);
        return false;
    }
    // Reached only after a complete extraction, so a refused archive triggers no reload.
    emit extractedSampleData();
    NotificationHub::instance()->sendProgressIO(tr("Ready"), 1);
    qDebug().noquote() << "sample data copied, reloading...";
    return true;
}
