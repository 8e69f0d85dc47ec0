// Single faults on the reads that open an upload (a unit's measurement table, a recording's
// header page), with a second unit uploading beside it: each upload ends complete with every
// sample stored, or aborted and named as incomplete, within a set time; none stays pending. A unit
// whose table read failed starts over at the next upload.
#include "Gui/NotificationHub.h"
#include "UploadRig.h"
#include "UnitFlashImage.h"
#include "VelkorHelper.h"

using namespace UploadTest;

namespace {
constexpr quint64 kFaulty = 0x5300000000000001ull;
constexpr quint64 kHealthy = 0x5300000000000002ull;
constexpr quint32 kSamples = 2000;
// Every row ends within this: a lost table page is asked again after the table read's 10 s.
constexpr int kSetTimeMs = 60000;

const quint32 kTablePage = UnitFlash::address(0, 1, 0);
const quint32 kHeaderPage = UnitFlash::address(0, 3, 0);

bool reported(const QSignalSpy& spy, quint64 serial)
{
    for (const QList<QVariant>& args : spy) {
        if (args.at(0).toULongLong() == serial)
            return true;
    }
    return false;
}
} // namespace

class TestUploadTable : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { freshSession(0); }

    void singleFault_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("completes");
        QTest::newRow("table page of the wrong length once") << "short table once" << true;
        QTest::newRow("table page of the wrong length always") << "long table always" << false;
        QTest::newRow("table read refused") << "refused table" << false;
        QTest::newRow("table read unanswered once") << "silent table" << true;
        QTest::newRow("header page of the wrong length once") << "short header once" << true;
    }
    void singleFault()
    {
        QFETCH(QString, fault);
        QFETCH(bool, completes);
        UploadRig rig;
        ThreadedUnit* faulty = rig.addUnit(kFaulty, kSamples);
        ThreadedUnit* healthy = rig.addUnit(kHealthy, kSamples);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const quint64 id = rig.recordFor(200);
        QVERIFY2(id, qPrintable(rig.failure));
        const Stored expected = expectedTracks(faulty->recorded().value(id));
        const Stored expectedHealthy = expectedTracks(healthy->recorded().value(id));
        faulty->call([faulty, fault] {
            UnitSimulator::Faults& f = faulty->unit->sim.faults();
            if (fault == "short table once" || fault == "short header once") {
                f.badPageAt = fault == "short table once" ? kTablePage : kHeaderPage;
                f.pageLengthDelta = -1;
            } else if (fault == "long table always") {
                f.badPageAt = kTablePage;
                f.badPageAtKept = true;
                f.pageLengthDelta = 1;
            } else if (fault == "refused table") {
                f.refuseOne = UnitSimulator::Faults::OneRefusal { "<GetFlashPage>", 0, qint8(-3) };
            } else if (fault == "silent table") {
                f.silentPageAt = kTablePage;
            }
        });
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);
        const QString label = VelkorHelper::getInstance()->getDeviceLabel(kFaulty);
        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        QSignalSpy aborted(rig.upload.get(), &UploadController::uploadAborted);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
        rig.upload->uploadMeasurement(m);

        QTRY_VERIFY_WITH_TIMEOUT(reported(done, kHealthy), kSetTimeMs);
        QTRY_VERIFY_WITH_TIMEOUT(reported(done, kFaulty) || reported(aborted, kFaulty), kSetTimeMs);
        // Nothing of the faulty unit is left waiting or running, and the round has closed.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.upload->progressReportRunning(), kSetTimeMs);
        QCOMPARE(rig.upload->numberOfWaitingUploads(), 0);
        QCOMPARE(rig.upload->numberOfRunningUploads(), 0);
        QVERIFY(m->isDeviceUploaded(kHealthy));
        trackThread.settle();
        QCOMPARE(storedTracks(id, kHealthy), expectedHealthy);
        if (completes) {
            QVERIFY(!reported(aborted, kFaulty));
            QVERIFY(m->isDeviceUploaded(kFaulty));
            QCOMPARE(storedTracks(id, kFaulty), expected);
            QVERIFY(hasProgress(progress, "all uploads done", 1.0));
            return;
        }
        QVERIFY(!reported(done, kFaulty));
        QVERIFY(!m->isDeviceUploaded(kFaulty));
        // Named as not uploaded in the round's final end, never reported finished.
        const QString end = progress.last().at(0).toString();
        QCOMPARE(progress.last().at(1).toDouble(), UploadController::kRoundEndedIncomplete);
        QVERIFY2(end.startsWith("Upload incomplete\n") && end.contains("Not uploaded: " + label), qPrintable(end));
        QVERIFY(!hasProgress(progress, "all uploads done", 1.0));

        // The next upload starts over with the table and completes.
        faulty->call([faulty] { faulty->unit->sim.faults() = UnitSimulator::Faults(); });
        const int tableReads = faulty->requestsOf("<GetFlashPage>");
        done.clear();
        rig.upload->uploadMeasurement(m);
        QTRY_VERIFY_WITH_TIMEOUT(reported(done, kFaulty), kSetTimeMs);
        QVERIFY(faulty->requestsOf("<GetFlashPage>") > tableReads);
        QVERIFY(m->isDeviceUploaded(kFaulty));
        trackThread.settle();
        QCOMPARE(storedTracks(id, kFaulty), expected);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestUploadTable)
#include "tst_uploadtable.moc"
