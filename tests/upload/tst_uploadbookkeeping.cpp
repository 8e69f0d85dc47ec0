// The upload controller's bookkeeping: waiting uploads of a unit are served newest first, equal
// pairs upload once, a measurement the unit's table does not list leaves the host's record as it
// is, is named as not held by the unit and the next waiting upload starts (against the unit
// simulator); the progress report's overall
// value and speed, the closing "all uploads done" and its reset, and no periodic report before
// the first data page; the chunk registry's extra release passes while data pages arrive.
#include "Datalayer/Tracks/TrackChunkRegistry.h"
#include "Gui/NotificationHub.h"
#include "UploadRig.h"
#include "VelkorHelper.h"

using namespace UploadTest;

namespace {
constexpr quint64 kSerial = 0x5300000000000001ull;

// The controller with its report state in reach.
class InspectedUploads : public UploadController
{
public:
    using UploadController::UploadController;
    using UploadController::activeUploads;
    using UploadController::completedUploads;
    using UploadController::countPageRate;
    using UploadController::pendingUploads;
    using UploadController::reportProgressToGUI;
    using UploadController::speedAverageCounter;
    using UploadController::speedAverageSum;
};
} // namespace

class TestUploadBookkeeping : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { freshSession(0); }

    void waitingUploadsOrder_data()
    {
        QTest::addColumn<QList<int>>("scheduled"); // indexes of recordings; -1: one the unit lacks
        QTest::addColumn<QList<int>>("uploaded");  // in the order uploadDone reports them
        QTest::newRow("newest first") << QList<int> { 0, 1, 2 } << QList<int> { 2, 1, 0 };
        QTest::newRow("equal pairs once") << QList<int> { 1, 1 } << QList<int> { 1 };
        QTest::newRow("not on the unit, then the next") << QList<int> { 0, -1 } << QList<int> { 0 };
    }
    void waitingUploadsOrder()
    {
        QFETCH(QList<int>, scheduled);
        QFETCH(QList<int>, uploaded);
        UploadRig rig;
        rig.addUnit(kSerial, 300);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        QList<quint64> ids;
        for (int i = 0; i < 3; ++i) {
            ids << rig.recordFor(100);
            QVERIFY2(ids.last(), qPrintable(rig.failure));
        }
        // A host measurement of the edition that the unit never recorded.
        const quint64 missing = 0x7e57;
        rig.measurements.addMeasurementOnHost(missing);
        QVERIFY(rig.measurements.getMeasurementOnHostById(missing));

        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        QSignalSpy aborted(rig.upload.get(), &UploadController::uploadAborted);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
        rig.upload->uploadMatFromDevice(kSerial);
        for (int index : scheduled)
            rig.upload->scheduleUpload(kSerial, index < 0 ? missing : ids.at(index));
        // The round's closing report: every unit delivered, or the one that does not hold a
        // measurement is named (-1, as the others delivered).
        const QString label = VelkorHelper::getInstance()->getDeviceLabel(kSerial);
        const QString notHeld = (label.isEmpty() ? QString::number(kSerial, 16) : label) + " does not hold the measurement";
        const auto closed = [&] {
            for (const QList<QVariant>& args : qAsConst(progress)) {
                if (scheduled.contains(-1) ? args.at(0) == notHeld && args.at(1) == -1.0
                                           : args.at(0) == "all uploads done" && args.at(1) == 1.0)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(closed() && done.size() == uploaded.size(), 60000);
        QList<int> order;
        for (const QList<QVariant>& args : done)
            order << ids.indexOf(args.at(1).toULongLong());
        QCOMPARE(order, uploaded);
        if (scheduled.contains(-1)) {
            QVERIFY(!rig.measurements.getMeasurementOnHostById(missing)->isDeviceUploaded(kSerial));
            QCOMPARE(aborted.size(), 1);
            QCOMPARE(aborted.at(0).at(1).toULongLong(), missing);
        }
        QCOMPARE(rig.upload->numberOfWaitingUploads(), 0);
    }

    void progressReport_data()
    {
        QTest::addColumn<QList<float>>("running");
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<QList<double>>("pageRates");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("speed");
        QTest::newRow("one running at half, one completed") << QList<float> { 0.5f } << 1 << 0 << QList<double> {} << 0.75 << 0.0;
        QTest::newRow("the same with one waiting") << QList<float> { 0.5f } << 1 << 1 << QList<double> {} << 0.5 << 0.0;
        QTest::newRow("three pages, two running") << QList<float> { 0.0f, 0.0f } << 0 << 0
                                                  << QList<double> { 10.9, 11.2, 12.0 } << 0.0 << 22.0;
    }
    void progressReport()
    {
        QFETCH(QList<float>, running);
        QFETCH(int, completed);
        QFETCH(int, waiting);
        QFETCH(QList<double>, pageRates);
        QFETCH(double, progress);
        QFETCH(double, speed);
        InspectedUploads uploads(nullptr, nullptr, nullptr, nullptr);
        quint64 serial = 1;
        for (float p : running)
            uploads.activeUploads.insert(serial++, { 0x10, p, 0 });
        for (int i = 0; i < completed; ++i)
            uploads.completedUploads.insert(serial++, { 0x10, 1.0f, 0 });
        for (int i = 0; i < waiting; ++i)
            uploads.pendingUploads.insert(serial++, 0x11);
        for (double rate : pageRates)
            uploads.countPageRate(rate);
        QSignalSpy report(NotificationHub::instance(), &NotificationHub::progressUpload);
        uploads.reportProgressToGUI();
        QCOMPARE(report.size(), 1);
        QCOMPARE(report.at(0).at(0).toString(), QString("Upload in Progress"));
        QCOMPARE(report.at(0).at(1).toDouble(), progress);
        QCOMPARE(report.at(0).at(2).toDouble(), speed);
    }

    void allUploadsDoneOnceThenEmptyStatistics()
    {
        InspectedUploads uploads(nullptr, nullptr, nullptr, nullptr);
        QVERIFY(!uploads.progressReportRunning());
        uploads.completedUploads.insert(1, { 0x10, 1.0f, 0 });
        uploads.countPageRate(12.0);
        uploads.countPageRate(13.0);
        QSignalSpy report(NotificationHub::instance(), &NotificationHub::progressUpload);
        // A page of a running upload starts the report; a scheduled one does not.
        uploads.scheduleUpload(2, 0x11);
        QVERIFY(!uploads.progressReportRunning());
        QVERIFY(!uploads.chunkReleaseRunning());
        uploads.pendingUploads.clear();
        uploads.uploadPageDone(1, 0x10, 0, 0.5f);
        QVERIFY(uploads.progressReportRunning());
        QTRY_COMPARE(report.size(), 1);
        QCOMPARE(report.at(0).at(0).toString(), QString("all uploads done"));
        QCOMPARE(report.at(0).at(1).toDouble(), 1.0);
        QVERIFY(!uploads.progressReportRunning());
        QVERIFY(!uploads.chunkReleaseRunning());
        QVERIFY(uploads.completedUploads.isEmpty());
        QCOMPARE(uploads.speedAverageCounter, quint64(0));
        QCOMPARE(uploads.speedAverageSum, quint64(0));
        QTest::qWait(3 * UploadController::progressReportIntervalMs);
        QCOMPARE(report.size(), 1);
    }

    // While a round's data pages arrive the chunk registry (without a timer of its own here)
    // makes release passes; they end with the round.
    void chunkReleasePassesWhilePagesArrive()
    {
        InspectedUploads uploads(nullptr, nullptr, nullptr, nullptr);
        TrackChunkRegistry* registry = TrackChunkRegistry::getInstance();
        uploads.activeUploads.insert(1, { 0x10, 0.1f, 0 });
        uploads.uploadPageDone(1, 0x10, 0, 0.2f);
        QVERIFY(uploads.chunkReleaseRunning());
        const quint64 before = registry->getLastRun();
        QTRY_VERIFY(registry->getLastRun() > before);
        uploads.activeUploads.clear();
        uploads.completedUploads.insert(1, { 0x10, 1.0f, 0 });
        QTRY_VERIFY(!uploads.progressReportRunning());
        QVERIFY(!uploads.chunkReleaseRunning());
    }
};

VELKOR_TEST_GUILESS_MAIN(TestUploadBookkeeping)
#include "tst_uploadbookkeeping.moc"
