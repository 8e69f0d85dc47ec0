// The bed measurement's reprocessing, export and data reset: reprocessing rebuilds the derived
// tracks and the movement annotations with an algorithm of its own on the pool, leaves the other
// annotations, the single-state tracks, the live algorithm, the GPIO files and the web service
// alone, and the live path resumes after it; the export writes the bed file from the active
// measurement; the data reset removes only the data folder and starts the program again.
#include "BedFeeder.h"
#include "HospitalFixture.h"
#include "support/FakeClock.h"
#include "support/FakeCommandRunner.h"

#include "DefaultSettings.h"
#include "VelkorHelper.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSignalSpy>


using namespace HospitalTest;
using namespace VelkorTest;

namespace {

// Every file below a folder with its content, as one digest.
QByteArray treeDigest(const QString& root)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    for (const QString& f : qAsConst(files)) {
        QFile file(f);
        hash.addData(f.toUtf8());
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
    }
    return hash.result();
}

QList<int> annotationTypes(Measurement* m)
{
    QList<int> types;
    for (const QVariant& a : m->getAnnotationsQml("7b", quint16(Track::USER_TAG_ONE)))
        types.append(a.toMap().value("type").toInt());
    std::sort(types.begin(), types.end());
    return types;
}

} // namespace

class TestBedReprocessing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString error = around.startCase();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        answerTime(*around.peer);
    }
    void cleanupTestCase() { QVERIFY(around.endCase()); }
    void init()
    {
        around.startTest();
        DefaultSettings::setupDefaultSettings();
        runner = std::make_unique<FakeCommandRunner>();
        clock = std::make_unique<FakeClock>();
    }
    void cleanup()
    {
        clock.reset();
        runner.reset();
        around.endTest();
    }

    void reprocessingRebuildsMovementsOnly();
    void exportWritesTheBedFile();
    void dataReset_data();
    void dataReset();

private:
    bool startBed(Bed& bed)
    {
        HospitalController::Timing timing = fastTiming();
        timing.secondMs = 3600000; // the test ticks itself
        // The test feeds the samples. Without further link attempts the sensor thread does not
        // rewrite the power pin's file while the GPIO tree is compared (a plain file here, read
        // empty between its truncation and the write).
        timing.sensor.initPollMsec = 3600000;
        bed.build(timing);
        if (!bed.waitStarted())
            return false;
        bed.controller->handleSensorOnline(true);
        return true;
    }

    BedSurroundings around;
    std::unique_ptr<FakeCommandRunner> runner;
    std::unique_ptr<FakeClock> clock;
};

void TestBedReprocessing::reprocessingRebuildsMovementsOnly()
{
    using Points = QList<QPair<quint32, double>>;
    // Level alarm outputs: a real-time pulse ending during the reprocessing would change the
    // pins without the reprocessing having touched them.
    Helper::getInstance()->setSetting(QStringLiteral("Hospital/AlarmOutPulseLength"), 0);
    Bed bed;
    QVERIFY(startBed(bed));
    HospitalController* c = bed.controller.get();
    Measurement* m = c->getMeasurement();
    Feeder feed { c, clock.get() };
    feed.lieStillThenMoveToTheHead();
    const QList<quint32> relevant = sampleNumbers(bed.track(Track::K77_RELEVANT_MOVEMENTS));
    const QList<quint32> irrelevant = sampleNumbers(bed.track(Track::K77_IRRELEVANT_MOVEMENTS));
    QCOMPARE(relevant.size(), 1);
    QCOMPARE(irrelevant.size(), 1);
    // Annotations of the other kinds: medication, nurse presence and visit, alarm on and off.
    for (int type : { 2, 3, 4, 6, 7 })
        m->insertUserAnnotation(kBedSerial, Track::USER_TAG_ONE, quint32(300 + type), { { "type", type } });
    QCOMPARE(annotationTypes(m), (QList<int> { 0, 1, 2, 3, 4, 6, 7 }));
    // A stale derived value that reprocessing must replace.
    bed.track(Track::K77_FORCE_MEAN)->addScalarSample(c->getCurrentSampleNumber() - 5, 1e9);

    QList<Points> stateTracks;
    const QList<Track::TrackIDs> stateIds { Track::K77_STATE_GREEN, Track::K77_STATE_ORANGE, Track::K77_STATE_RED,
                                            Track::K77_STATE, Track::K77_STATE_BED_EMPTY,
                                            Track::K77_STATE_SYSTEM_ERROR };
    for (Track::TrackIDs id : stateIds)
        stateTracks.append(scalarPoints(bed.track(id)));
    const int mobility = c->getMobilityStateInt();
    const double liveDisplacement = c->getLastRelevantMovement()->property("displacement").toDouble();
    // The live bed's keep-alive posts and output writes still on their way arrive first.
    int requests = -1;
    while (requests != around.peer->requests().size()) {
        requests = around.peer->requests().size();
        QTest::qWait(500);
    }
    const QByteArray gpio = treeDigest(around.sysfs->gpioRoot());

    c->processAllData();
    QVERIFY(c->isProcessingAllData());
    // The sample path goes on meanwhile: its samples are stored, and evaluated by the reprocessing.
    for (int i = 0; i < 40; ++i)
        feed.cycle(kHead, false);
    QTRY_VERIFY_WITH_TIMEOUT(!c->isProcessingAllData(), 30000);

    Track* calibrated = bed.track(Track::K77_BED_SENSOR_TRACK);
    QCOMPARE(bed.track(Track::K77_POSITION)->getNumberOfSamples(), calibrated->getNumberOfSamples());
    QCOMPARE(bed.track(Track::K77_TOTAL_FORCE)->getMaxSampleNumber(), calibrated->getMaxSampleNumber());
    QVERIFY(bed.track(Track::K77_FORCE_MEAN)->getMaxSampleValue(0, 0xFFFFFFFFu) < 1e9);
    QVERIFY(bed.track(Track::K77_MICROACTIVITY_60s)->getNumberOfSamples() > 0);
    QCOMPARE(sampleNumbers(bed.track(Track::K77_RELEVANT_MOVEMENTS)), relevant);
    QCOMPARE(sampleNumbers(bed.track(Track::K77_IRRELEVANT_MOVEMENTS)), irrelevant);
    // Movement annotations rebuilt once each, the others kept.
    QCOMPARE(annotationTypes(m), (QList<int> { 0, 1, 2, 3, 4, 6, 7 }));
    for (int i = 0; i < stateIds.size(); ++i)
        QCOMPARE(scalarPoints(bed.track(stateIds.at(i))), stateTracks.at(i));
    // Nothing of the live bed moved.
    QCOMPARE(c->getMobilityStateInt(), mobility);
    QCOMPARE(c->getLastRelevantMovement()->property("displacement").toDouble(), liveDisplacement);
    QCOMPARE(treeDigest(around.sysfs->gpioRoot()), gpio);
    QTest::qWait(200);
    QCOMPARE(around.peer->requests().size(), requests);
    QCOMPARE(c->getMeasurement(), m);

    // The live path evaluates again.
    feed.cycle(kHead);
    QCOMPARE(bed.track(Track::K77_POSITION)->getMaxSampleNumber(), calibrated->getMaxSampleNumber());

    // What reprocessing wrote is stored.
    bed.end();
    StoredMeasurement stored = reloadBedMeasurement();
    QVERIFY(stored);
    QCOMPARE(sampleNumbers(trackOf(stored.get(), Track::K77_RELEVANT_MOVEMENTS)), relevant);
    QCOMPARE(annotationTypes(stored.get()), (QList<int> { 0, 1, 2, 3, 4, 6, 7 }));
}

void TestBedReprocessing::exportWritesTheBedFile()
{
    Bed bed;
    QVERIFY(startBed(bed));
    HospitalController* c = bed.controller.get();
    Measurement* m = c->getMeasurement();
    Feeder feed { c, clock.get() };
    feed.lieStillThenMoveToTheHead();
    QSignalSpy done(m, &Measurement::allExportsDone);
    c->exportMeasurement();
    QVERIFY(done.wait(30000));
    QCOMPARE(c->getMeasurement(), m);
    const QStringList files = QDir(VelkorHelper::getExportPath()).entryList({ "*.csv" }, QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().startsWith("Mobility_Monitor_"), qPrintable(files.first()));
    QFile f(VelkorHelper::getExportPath() + files.first());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.at(6), QByteArray("SampleNr\tSecond\tDate\tForce Mean [-]\tRelevant Movements [-]\t"
                                     "Irrelevant Movements [-]\t\r"));
    // One row per second of force means plus the two movements between them.
    const quint32 seconds = bed.track(Track::K77_FORCE_MEAN)->getNumberOfSamples();
    QVERIFY(seconds > 80);
    QVERIFY(lines.size() >= 7 + int(seconds));
}

void TestBedReprocessing::dataReset_data()
{
    QTest::addColumn<bool>("dataIsALink");
    QTest::newRow("the data folder") << false;
    QTest::newRow("a link in its place") << true;
}

void TestBedReprocessing::dataReset()
{
    QFETCH(bool, dataIsALink);
    Bed bed;
    QVERIFY(startBed(bed));
    const QString data = QDir::cleanPath(VelkorHelper::getDataPath());
    const QString elsewhere = TestEnvironment::instance()->makeTempDir("elsewhere");
    if (dataIsALink) {
        // The running bed saves into the folder every second and may create a file or folder
        // while it is being removed: try again until the link stands in its place.
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            linked = QDir(data).removeRecursively() && QFile::link(elsewhere, data);
            if (!linked)
                QTest::qWait(100);
        }
        QVERIFY(linked);
    }
    const int before = runner->calls().size();
    bed.controller->deleteAllData();
    QCoreApplication::processEvents(); // the queued end of the program
    const QList<FakeCommandRunner::Call> calls = runner->calls().mid(before);
    if (dataIsALink) {
        QVERIFY(calls.isEmpty());
        return;
    }
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).argv(), (QStringList { "rm", "-r", "-f", "--", QFileInfo(data).canonicalFilePath() }));
    QCOMPARE(calls.at(1).argv(), QStringList { QCoreApplication::applicationFilePath() });
    QCOMPARE(calls.at(1).timeoutMs, -1);
    // Nothing is written below the data folder after the removal, also not by the end.
    const QByteArray left = treeDigest(data);
    bed.end();
    QCOMPARE(treeDigest(data), left);
}

VELKOR_TEST_GUILESS_MAIN(TestBedReprocessing)
#include "tst_bedreprocessing.moc"
