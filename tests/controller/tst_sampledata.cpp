// The sample-data import: an archive of stored measurements beside the program is unpacked into
// the data folder through the checked extractor and the host list is reloaded; a missing archive
// is only logged, and an archive with an entry leading out of the data folder changes nothing.
#include "Controller/MeasurementController.h"
#include "Datalayer/Measurement.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Zips the files below `folder` with their relative paths, plus extra entries (name, content),
// with Python's zipfile module.
bool makeArchive(const QString& archive, const QString& folder, const QStringList& extraNames = {})
{
    const QString script = QStringLiteral(
        "import os, sys, zipfile\n"
        "archive, folder = sys.argv[1], sys.argv[2]\n"
        "with zipfile.ZipFile(archive, 'w') as z:\n"
        "    for root, dirs, files in os.walk(folder):\n"
        "        for f in files:\n"
        "            p = os.path.join(root, f)\n"
        "            z.write(p, os.path.relpath(p, folder))\n"
        "    for name in sys.argv[3:]:\n"
        "        z.writestr(name, b'x')\n");
    QProcess python;
    python.start("/usr/bin/python3", QStringList { "-c", script, archive, folder } + extraNames);
    return python.waitForFinished(30000) && python.exitCode() == 0;
}

// The storage channel's progress reports, taken in the test's thread: the import reports from a
// pool thread, where a spy would fill its list while the test reads it.
class ProgressReports : public QObject
{
public:
    ProgressReports()
    {
        connect(
            NotificationHub::instance(), &NotificationHub::progressIO, this,
            [this](const QString& text, double value) { reports.append({ text, value }); }, Qt::QueuedConnection);
    }
    QList<QPair<QString, double>> reports;
};

} // namespace

class TestSampleData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { TrackFixtures::freshSessionForCurrentTest(); }

    void importFillsTheDataFolder();
    void missingArchiveIsOnlyLogged();
    void archiveLeadingOutIsRefused();

private:
    // A stored measurement in a session of its own, zipped as it lies below that data folder.
    quint64 storedMeasurementArchive(const QString& archive, const QStringList& extraNames = {})
    {
        TrackFixtures::useFreshSession("source");
        Measurement m(nullptr, Measurement::generateNewMeasurementId());
        m.setLabel("sample");
        m.setStartTime(QDateTime::currentDateTime());
        m.AddTrackFromID(0xa1, Track::MPU9250_ACC_Y_RAW, 0)->addScalarSample(1, 1.0);
        m.saveToDisk();
        m.saveAllTrackLists();
        const quint64 id = m.getMeasurementID();
        const bool zipped = makeArchive(archive, VelkorHelper::getDataPath(), extraNames);
        m.unloadAllData();
        TrackFixtures::useFreshSession("target");
        return zipped ? id : 0;
    }

    TrackFixtures::TrackThread trackThread;
};

void TestSampleData::importFillsTheDataFolder()
{
    const QString archive = VelkorTest::TestEnvironment::instance()->makeTempDir("app") + "/sampledata.zip";
    const quint64 id = storedMeasurementArchive(archive);
    QVERIFY(id != 0);
    MeasurementController controller;
    controller.setSampleDataArchive(archive);
    QCOMPARE(controller.getMeasurementOnHostById(id), nullptr);
    QSignalSpy reloaded(&controller, &MeasurementController::measurementsChanged);
    ProgressReports progress;
    controller.loadSampleData();
    QVERIFY(reloaded.wait(20000));
    QVERIFY(controller.getMeasurementOnHostById(id) != nullptr);
    const auto& reports = progress.reports;
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && reports.last().first == "Ready", 10000);
    // The import and the reload it starts are reported as under way (0), never as failed (-1).
    QCOMPARE(reports.first().first, QString("Importing..."));
    for (const auto& report : reports)
        QVERIFY2(report.second >= 0.0, qPrintable(report.first));
}

void TestSampleData::missingArchiveIsOnlyLogged()
{
    MeasurementController controller;
    controller.setSampleDataArchive(VelkorTest::TestEnvironment::instance()->home() + "/none/sampledata.zip");
    VelkorTest::LogCapture log;
    ProgressReports progress;
    controller.loadSampleData();
    QVERIFY(log.contains("sample data not available!"));
    QCoreApplication::processEvents();
    QVERIFY(progress.reports.isEmpty());
    QVERIFY(QDir(VelkorHelper::getDataPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestSampleData::archiveLeadingOutIsRefused()
{
    const QString archive = VelkorTest::TestEnvironment::instance()->makeTempDir("app") + "/sampledata.zip";
    QVERIFY(storedMeasurementArchive(archive, { "../escaped.zdm" }) != 0);
    MeasurementController controller;
    controller.setSampleDataArchive(archive);
    ProgressReports progress;
    // Emitted by the import's pool thread, so counted in this one.
    int extracted = 0;
    QObject counter;
    connect(&controller, &MeasurementController::extractedSampleData, &counter, [&] { ++extracted; },
            Qt::QueuedConnection);
    controller.loadSampleData();
    const auto& reports = progress.reports;
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && reports.last().second == -1.0
                                 && reports.last().first.startsWith("Sample data not imported"),
                             20000);
    QCOMPARE(extracted, 0);
    QVERIFY(!QFile::exists(VelkorHelper::getDataPath() + "../escaped.zdm"));
    QVERIFY(QDir(VelkorHelper::getDataPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

VELKOR_TEST_GUILESS_MAIN(TestSampleData)
#include "tst_sampledata.moc"
