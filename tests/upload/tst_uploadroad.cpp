// The upload road over the real engine against the unit simulator: a recording of several
// hundred pages (more than one 40-page request, across block boundaries, with a track announced
// but not stored and down-sampled tracks) arrives exactly; and the faults: a unit unplugged in
// the middle of its data pages keeps what was stored, stays not uploaded and completes exactly
// once it is back and uploaded again; a header page without a valid header ends the upload
// before any data page; a refused page read ends it; a unit pulled beside another is named and
// the round ends incomplete; cancelling ends two running uploads; no
// upload leaves a thread behind.
#include "Gui/NotificationHub.h"
#include "UploadRig.h"
#include "VelkorHelper.h"

#include <QThreadPool>

using namespace UploadTest;

namespace {
constexpr quint64 kSerial = 0x5200000000000001ull;
constexpr quint64 kSecondSerial = 0x5200000000000002ull;
constexpr quint32 kSamples = 36000; // about 335 pages

bool hasProgress(const QSignalSpy& spy, const QString& text)
{
    for (const QList<QVariant>& args : spy) {
        if (args.at(0).toString() == text)
            return true;
    }
    return false;
}

bool reportsSuccess(const QSignalSpy& spy)
{
    for (const QList<QVariant>& args : spy) {
        if (args.at(1).toDouble() == 1.0)
            return true;
    }
    return false;
}
} // namespace

class TestUploadRoad : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        trackThread.start();
        // Pool threads end as soon as their work is done, so that the thread counts below show
        // threads left behind, not a pool thread that happened to be idle at one count.
        QThreadPool::globalInstance()->setExpiryTimeout(0);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { freshSession(0); }

    void recordingOfSeveralHundredPagesArrivesExactly()
    {
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial, kSamples);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const quint64 id = rig.recordFor(200);
        QVERIFY2(id, qPrintable(rig.failure));
        const Stored expected = expectedTracks(unit->recorded().value(id));
        QVERIFY(!expected.contains(0x210)); // announced with width 0

        const int threads = runningThreads();
        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        rig.upload->uploadMeasurement(rig.measurements.getMeasurementOnHostById(id));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 120000);
        QVERIFY(unit->requestsOf("<GetFlashPages>") > 8);
        trackThread.settle();
        QTRY_VERIFY2(runningThreads() <= threads, qPrintable(QString("%1 threads, %2 before").arg(runningThreads()).arg(threads)));

        Measurement* stored = rig.reloaded(id);
        QVERIFY(stored);
        QCOMPARE(stored->getSamplingRate(), quint16(100));
        QVERIFY(stored->isDeviceUploaded(kSerial));
        QCOMPARE(storedTracks(id, kSerial), expected);
    }

    void unitUnpluggedMidUploadCompletesOnceBack()
    {
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial, kSamples);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const quint64 id = rig.recordFor(200);
        QVERIFY2(id, qPrintable(rig.failure));
        const Stored expected = expectedTracks(unit->recorded().value(id));
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);

        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        QSignalSpy aborted(rig.upload.get(), &UploadController::uploadAborted);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
        rig.upload->uploadMeasurement(m);
        QTRY_VERIFY_WITH_TIMEOUT(unit->requestsOf("<GetFlashPages>") >= 3, 60000);
        unit->unplug();
        QTRY_COMPARE_WITH_TIMEOUT(aborted.size(), 1, 30000);
        QCOMPARE(aborted.at(0).at(0).toULongLong(), kSerial);
        QCOMPARE(aborted.at(0).at(1).toULongLong(), id);
        QVERIFY(done.isEmpty());
        // The only unit failed: a failure that names it, never a finished upload.
        QTRY_VERIFY(hasProgress(progress, VelkorHelper::getInstance()->getDeviceLabel(kSerial) + " is not connected", -2.0));
        QVERIFY(!reportsSuccess(progress));
        QVERIFY(!m->isDeviceUploaded(kSerial));
        QCOMPARE(rig.upload->numberOfRunningUploads(), 0);
        trackThread.settle();
        // What was stored before the unplug stays, exactly as recorded.
        const Stored partial = storedTracks(id, kSerial);
        QVERIFY(partial.value(0x113).first.size() > 100);
        QVERIFY(partial.value(0x113).first.size() < expected.value(0x113).first.size());
        QString why;
        QVERIFY2(storedIsPartOf(partial, expected, &why), qPrintable(why));

        // Back on the same port name: the same upload completes, no sample twice.
        QVERIFY(unit->plugAgain());
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const int threads = runningThreads();
        rig.upload->uploadMeasurement(m);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 120000);
        QCOMPARE(aborted.size(), 1);
        QVERIFY(m->isDeviceUploaded(kSerial));
        trackThread.settle();
        QTRY_VERIFY2(runningThreads() <= threads, qPrintable(QString("%1 threads, %2 before").arg(runningThreads()).arg(threads)));
        QCOMPARE(storedTracks(id, kSerial), expected);
    }

    // Two units, one pulled during its data pages: the round's final end says which was uploaded
    // and which not, instead of "all uploads done".
    void unitPulledBesideAnotherIsNamedAndTheRoundEndsIncomplete()
    {
        UploadRig rig;
        ThreadedUnit* first = rig.addUnit(kSerial, kSamples);
        rig.addUnit(kSecondSerial, kSamples / 4);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const quint64 id = rig.recordFor(200);
        QVERIFY2(id, qPrintable(rig.failure));
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);
        QCOMPARE(m->getDeviceSerialsInMeasurement().size(), 2);
        const QString pulled = VelkorHelper::getInstance()->getDeviceLabel(kSerial);
        QVERIFY(!pulled.isEmpty());

        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        QSignalSpy aborted(rig.upload.get(), &UploadController::uploadAborted);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
        rig.upload->uploadMeasurement(m);
        QTRY_VERIFY_WITH_TIMEOUT(first->requestsOf("<GetFlashPages>") >= 2, 60000);
        first->unplug();
        QTRY_COMPARE_WITH_TIMEOUT(aborted.size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 120000);
        QCOMPARE(done.at(0).at(0).toULongLong(), kSecondSerial);
        QTRY_VERIFY(!rig.upload->progressReportRunning());
        const QString notConnected = pulled + " is not connected";
        QCOMPARE(progress.last().at(0).toString(),
                 "Upload incomplete\nUploaded: " + VelkorHelper::getInstance()->getDeviceLabel(kSecondSerial)
                     + "\nNot uploaded: " + notConnected);
        QCOMPARE(progress.last().at(1).toDouble(), UploadController::kRoundEndedIncomplete);
        QVERIFY(!reportsSuccess(progress));
        QVERIFY(m->isDeviceUploaded(kSecondSerial));
        QVERIFY(!m->isDeviceUploaded(kSerial));
    }

    void invalidHeaderEndsTheUploadBeforeItsDataPages()
    {
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial, 2000);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const quint64 id = rig.recordFor(200);
        QVERIFY2(id, qPrintable(rig.failure));
        // The header page loses its start pattern.
        unit->call([unit] {
            auto& state = unit->unit->sim.state();
            state.flash.insert(UnitFlash::address(0, 3, 0), QByteArray(64, char(0x11)));
        });
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);
        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        QSignalSpy aborted(rig.upload.get(), &UploadController::uploadAborted);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
        rig.upload->uploadMeasurement(m);
        QTRY_COMPARE_WITH_TIMEOUT(aborted.size(), 1, 30000);
        QCOMPARE(aborted.at(0).at(1).toULongLong(), id);
        QTRY_VERIFY(hasProgress(progress, "all uploads done") || rig.upload->numberOfRunningUploads() == 0);
        // Nothing after the header read: the state queries of other engines may follow, pages not.
        QTest::qWait(300);
        QCOMPARE(unit->requestsOf("<GetFlashPages>"), 0);
        QVERIFY(done.isEmpty());
        QCOMPARE(aborted.size(), 1);
        QVERIFY(hasProgress(progress, VelkorHelper::getInstance()->getDeviceLabel(kSerial), -2.0));
        QVERIFY(!m->isDeviceUploaded(kSerial));
    }

    void refusedPageReadEndsTheUpload()
    {
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial, 2000);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const quint64 id = rig.recordFor(200);
        QVERIFY2(id, qPrintable(rig.failure));
        unit->call([unit] { unit->unit->sim.faults().refuseRangeReadsWith = qint8(-3); });
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);
        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        QSignalSpy aborted(rig.upload.get(), &UploadController::uploadAborted);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
        rig.upload->uploadMeasurement(m);
        QTRY_COMPARE_WITH_TIMEOUT(aborted.size(), 1, 30000);
        QCOMPARE(unit->requestsOf("<GetFlashPages>"), 1);
        QTest::qWait(300);
        QCOMPARE(aborted.size(), 1);
        QVERIFY(done.isEmpty());
        QVERIFY(hasProgress(progress, VelkorHelper::getInstance()->getDeviceLabel(kSerial), -2.0));
        QVERIFY(!m->isDeviceUploaded(kSerial));
        QCOMPARE(rig.upload->numberOfRunningUploads(), 0);
    }

    void cancelEndsTwoRunningUploads()
    {
        UploadRig rig;
        ThreadedUnit* first = rig.addUnit(kSerial, kSamples);
        ThreadedUnit* second = rig.addUnit(kSecondSerial, kSamples);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const quint64 id = rig.recordFor(200);
        QVERIFY2(id, qPrintable(rig.failure));
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);
        QCOMPARE(m->getDeviceSerialsInMeasurement().size(), 2);
        const int threads = runningThreads();
        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        QSignalSpy aborted(rig.upload.get(), &UploadController::uploadAborted);
        rig.upload->uploadMeasurement(m);
        QTRY_VERIFY_WITH_TIMEOUT(first->requestsOf("<GetFlashPages>") >= 1 && second->requestsOf("<GetFlashPages>") >= 1,
                                 60000);
        QCOMPARE(rig.upload->numberOfRunningUploads(), 2);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
        rig.upload->cancelAllUploads(m);
        QCOMPARE(aborted.size(), 2);
        // The user's own abort ends the display once, saying what it kept, with no failure report.
        QCOMPARE(progress.size(), 1);
        const QStringList lines = progress.at(0).at(0).toString().split('\n');
        QCOMPARE(progress.at(0).at(1).toDouble(), UploadController::kRoundEndedIncomplete);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QString("Upload aborted"));
        const QString kept = "Stopped before complete, what was read is kept: ";
        QVERIFY2(lines.at(1).startsWith(kept), qPrintable(lines.at(1)));
        QCOMPARE(QSet<QString>::fromList(lines.at(1).mid(kept.size()).split(", ")),
                 (QSet<QString> { VelkorHelper::getInstance()->getDeviceLabel(kSerial),
                                  VelkorHelper::getInstance()->getDeviceLabel(kSecondSerial) }));
        QCOMPARE(rig.upload->numberOfRunningUploads(), 0);
        QCOMPARE(rig.upload->numberOfWaitingUploads(), 0);
        QVERIFY(done.isEmpty());
        QVERIFY(!m->isDeviceUploaded(kSerial));
        QVERIFY(!m->isDeviceUploaded(kSecondSerial));
        // The units' engines go on: a state query after the cancel is answered.
        QTest::qWait(300);
        QCOMPARE(aborted.size(), 2);
        trackThread.settle();
        QTRY_VERIFY2(runningThreads() <= threads, qPrintable(QString("%1 threads, %2 before").arg(runningThreads()).arg(threads)));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestUploadRoad)
#include "tst_uploadroad.moc"
