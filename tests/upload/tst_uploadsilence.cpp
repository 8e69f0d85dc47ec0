// Uploads with a unit that stops answering, over the real engine against the unit simulator: a
// unit frozen (its thread stopped as a process is by SIGSTOP) or unplugged in its data pages
// ends its part of the upload after one answer time, not after the request's retries, and the
// round ends with a final report that says which units were uploaded and which not (and why);
// the other unit is stored whole, what was read of the silent one stays, not marked uploaded,
// and a later upload completes it. The same through the activity edition's kit upload. The
// "does not answer" notice counts from a request's sending, not from its queueing behind the
// unit's other requests. A user's abort says what it kept.
#include "Datalayer/KevroKit.h"
#include "Datalayer/KitClasses.h"
#include "Gui/NotificationHub.h"
#include "UploadRig.h"
#include "VelkorHelper.h"

using namespace UploadTest;

namespace {

constexpr quint64 kSteady = 0x5600000000000001ull;
constexpr quint64 kSilent = 0x5600000000000002ull;
constexpr quint32 kSamples = 20000; // some 180 pages: more than a few ranges
// The data pages' answer time in these tests; each request is still sent up to 20 times.
constexpr quint32 kPagesAnswerMs = 4000;

QString label(quint64 serial)
{
    return VelkorHelper::getInstance()->getDeviceLabel(serial);
}

QStringList reportTexts(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).toString() + " @" + QString::number(args.at(1).toDouble());
    return out;
}

// The last report of the spy: text and value.
QPair<QString, double> lastReport(const QSignalSpy& spy)
{
    if (spy.isEmpty())
        return {};
    return { spy.last().at(0).toString(), spy.last().at(1).toDouble() };
}

int sampleCount(const Stored& stored)
{
    int n = 0;
    for (const auto& track : stored)
        n += track.first.size();
    return n;
}

} // namespace

class TestUploadSilence : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void silentUnitEndsAfterOneAnswerTime_data();
    void silentUnitEndsAfterOneAnswerTime();
    void noticeCountsFromTheRequestsSending();
    void abortSaysWhatItKept();
};

void TestUploadSilence::silentUnitEndsAfterOneAnswerTime_data()
{
    QTest::addColumn<bool>("kevro");
    QTest::addColumn<bool>("frozen");
    QTest::addColumn<QString>("why");
    QTest::newRow("measurement, frozen") << false << true << "%1 stopped answering";
    QTest::newRow("measurement, unplugged") << false << false << "%1 is not connected";
    QTest::newRow("kevro kit, frozen") << true << true << "%1 stopped answering";
}

void TestUploadSilence::silentUnitEndsAfterOneAnswerTime()
{
    QFETCH(bool, kevro);
    QFETCH(bool, frozen);
    QFETCH(QString, why);
    freshSession(kevro ? VelkorHelper::KEVRO : 0);
    UploadRig rig;
    ThreadedUnit* steady = rig.addUnit(kSteady, kSamples / 4);
    ThreadedUnit* silent = rig.addUnit(kSilent, kSamples);
    QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
    const quint64 id = rig.recordFor(200);
    QVERIFY2(id, qPrintable(rig.failure));
    Measurement* m = rig.measurements.getMeasurementOnHostById(id);
    QVERIFY(m);
    KevroKit kit(0xc1);
    if (kevro) {
        kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, QStringLiteral("Kit C"));
        kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_STOPPED));
        kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QString::number(kSteady, 16));
        kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, QString::number(kSilent, 16));
        QVERIFY(m->copyKitToMeasurement(&kit));
    }
    const Stored expectedSteady = expectedTracks(steady->recorded().value(id));
    const Stored expectedSilent = expectedTracks(silent->recorded().value(id));

    UploadController::Timing timing;
    timing.pagesRetryMs = kPagesAnswerMs;
    rig.upload->setTiming(timing);
    QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
    QSignalSpy aborted(rig.upload.get(), &UploadController::uploadAborted);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
    // A failed check leaves no upload waiting on a frozen unit behind, and what the thawed unit
    // answers to the requests it missed is read before the rig goes (a unit that cannot write
    // its answers would hold up its thread's end).
    const std::unique_ptr<UploadRig, void (*)(UploadRig*)> ending(&rig, [](UploadRig* r) {
        if (!QTest::currentTestFailed())
            return;
        r->upload->cancelAllUploads(nullptr);
        for (ThreadedUnit* unit : qAsConst(r->units))
            unit->thaw();
        QTest::qWait(3000);
    });
    // The silent unit freezes at its second range of data pages: its first 40 pages have come.
    // The unplugged one is then let go and unplugged at once: the unplug, handed to the unit's
    // thread while this thread (the host's) waits for it, comes before any further request
    // (left to a poll of its requests, a unit on a busy machine had sent every page by then).
    silent->freezeOn("<GetFlashPages>", 1);
    if (kevro)
        rig.upload->uploadKevroMeasurement(m, false);
    else
        rig.upload->uploadMeasurement(m);
    QTRY_VERIFY_WITH_TIMEOUT(silent->frozen(), 60000);
    if (!frozen) {
        silent->thaw();
        silent->unplug();
    }

    // One answer time and some: the request's 20 tries would take 80 s.
    QTRY_COMPARE_WITH_TIMEOUT(aborted.size(), 1, 30000);
    QCOMPARE(aborted.at(0).at(0).toULongLong(), kSilent);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    QCOMPARE(done.at(0).at(0).toULongLong(), kSteady);
    QTRY_VERIFY(!rig.upload->progressReportRunning());
    // The round's end is final and says what was uploaded and what not.
    const QString end = QStringList { "Upload incomplete", "Uploaded: " + label(kSteady),
                                      "Not uploaded: " + why.arg(label(kSilent)) }
                            .join('\n');
    QCOMPARE(lastReport(progress), qMakePair(end, UploadController::kRoundEndedIncomplete));
    QVERIFY2(!reportTexts(progress).join('|').contains(" @1"), qPrintable(reportTexts(progress).join('\n')));

    // The steady unit is stored whole; what was read of the silent one stays, not uploaded.
    trackThread.settle();
    QVERIFY(m->isDeviceUploaded(kSteady));
    QCOMPARE(storedTracks(id, kSteady), expectedSteady);
    QVERIFY(!m->isDeviceUploaded(kSilent));
    const Stored partial = storedTracks(id, kSilent);
    QString mismatch;
    QVERIFY2(storedIsPartOf(partial, expectedSilent, &mismatch), qPrintable(mismatch));
    QVERIFY(sampleCount(partial) > 0);
    QVERIFY(sampleCount(partial) < sampleCount(expectedSilent));

    // Back again: a later upload completes it.
    if (frozen) {
        silent->thaw();
    } else {
        QVERIFY(silent->plugAgain());
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
    }
    rig.upload->setTiming(UploadController::Timing());
    progress.clear();
    if (kevro)
        rig.upload->uploadKevroMeasurement(m, true);
    else
        rig.upload->uploadMeasurement(m);
    QTRY_VERIFY_WITH_TIMEOUT(m->isDeviceUploaded(kSilent), 120000);
    QTRY_VERIFY(!rig.upload->progressReportRunning());
    QCOMPARE(lastReport(progress), qMakePair(QString("all uploads done"), 1.0));
    trackThread.settle();
    QCOMPARE(storedTracks(id, kSilent), expectedSilent);
}

// The unit answers every request, only slowly, and the upload's table read waits in its queue
// behind other requests for longer than the notice time: the upload never says the unit does
// not answer.
void TestUploadSilence::noticeCountsFromTheRequestsSending()
{
    freshSession(0);
    UploadRig rig;
    ThreadedUnit* unit = rig.addUnit(kSteady, 2000);
    QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
    const quint64 id = rig.recordFor(200);
    QVERIFY2(id, qPrintable(rig.failure));
    Measurement* m = rig.measurements.getMeasurementOnHostById(id);
    QVERIFY(m);
    unit->call([unit] { unit->unit->sim.faults().answerDelayMs = 250; });
    UploadController::Timing timing;
    timing.silenceNoticeMs = 1000;
    rig.upload->setTiming(timing);

    // Some twenty requests of the unit's state come first: some five seconds of answers.
    for (int i = 0; i < 3; ++i)
        rig.record->requestDeviceState(kSteady);
    QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
    rig.upload->uploadMeasurement(m);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 120000);
    QTRY_VERIFY(!rig.upload->progressReportRunning());
    QVERIFY2(!reportTexts(progress).join('|').contains("does not answer"), qPrintable(reportTexts(progress).join('\n')));
    QCOMPARE(lastReport(progress), qMakePair(QString("all uploads done"), 1.0));
}

// Abort while one unit is uploaded and another one runs: the end stays and says what was kept.
void TestUploadSilence::abortSaysWhatItKept()
{
    freshSession(0);
    UploadRig rig;
    rig.addUnit(kSteady, 500);
    // Some twenty ranges of data pages: still running when the user aborts.
    ThreadedUnit* slow = rig.addUnit(kSilent, kSamples * 4);
    QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
    const quint64 id = rig.recordFor(200);
    QVERIFY2(id, qPrintable(rig.failure));
    Measurement* m = rig.measurements.getMeasurementOnHostById(id);
    QVERIFY(m);
    QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
    QSignalSpy aborted(rig.upload.get(), &UploadController::uploadAborted);
    rig.upload->uploadMeasurement(m);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(slow->requestsOf("<GetFlashPages>") >= 2, 60000);
    QVERIFY(!m->isDeviceUploaded(kSilent));
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
    rig.upload->cancelAllUploads(m);
    QCOMPARE(aborted.size(), 1);
    const QString end = QStringList { "Upload aborted", "Uploaded: " + label(kSteady),
                                      "Stopped before complete, what was read is kept: " + label(kSilent) }
                            .join('\n');
    QCOMPARE(progress.size(), 1);
    QCOMPARE(lastReport(progress), qMakePair(end, UploadController::kRoundEndedIncomplete));
    trackThread.settle();
    QVERIFY(sampleCount(storedTracks(id, kSilent)) > 0);
    QVERIFY(!m->isDeviceUploaded(kSilent));
}

VELKOR_TEST_GUILESS_MAIN(TestUploadSilence)
#include "tst_uploadsilence.moc"
