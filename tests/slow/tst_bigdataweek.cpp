// Test 11 at its full volume: a whole week at 64 samples per second for the hip and backpack unit
// of a kit (6 x 38,707,200 acceleration samples and 302,400 heart-rate samples), stored and
// counted.

#include "kitcases/KitCaseRig.h"

#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Test/TestBigDataProcessing.h"

using namespace KitCaseTest;

// Runs the big-data test case through the kit runner, then checks the stored tracks here by their
// sample counts and highest sample numbers, not by their values.
class TestBigDataWeek : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
        SetupTest::freshSession(VelkorHelper::KEVRO, 600000);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void wholeWeekStored()
    {
        // Checked first, so that a smaller volume fails here and not after the long run: 7 x
        // 86,400 s x 64 = 38,707,200.
        QCOMPARE(TestBigDataProcessing::samplesPerChannel(), 38707200u);
        KitRunner k;
        k.kit(QStringLiteral("Anna"), QStringLiteral("a1"), QStringLiteral("b1"));
        QCOMPARE(runTest(&k.runner, TestCase::TcBigDataKevro, 3000000), int(TestCase::RESULT_PASS));
        const QList<Measurement*> made = measurementsLabelled(k.rig.measurements, "KEVRO Testcase BigData");
        QCOMPARE(made.size(), 1);

        quint64 total = 0;
        // The serials given to the kit above as the texts a1 and b1, here as hexadecimal numbers.
        for (quint64 serial : { quint64(0xa1), quint64(0xb1) }) {
            TrackList* list = made.at(0)->getTrackListConst(serial);
            QVERIFY(list);
            for (quint16 id : { 272, 273, 274 }) {
                Track* track = list->getTrackById(id, false);
                QVERIFY(track);
                QCOMPARE(track->getNumberOfSamples(), 38707200u);
                // Sample numbers start at 0, so 38,707,200 samples without a gap end at
                // 38,707,199.
                QCOMPARE(track->getMaxSampleNumber(), 38707199u);
                total += track->getNumberOfSamples();
            }
        }
        // The list can be used unchecked, as the loop above has already verified it for this
        // serial.
        Track* heartRate = made.at(0)->getTrackListConst(0xa1)->getTrackById(1552, false);
        QVERIFY(heartRate);
        QCOMPARE(heartRate->getNumberOfSamples(), 302400u);
        // One sample per 128 numbers: 38,707,200 / 128 = 302,400, the last at 302,399 x 128 =
        // 38,707,072.
        QCOMPARE(heartRate->getMaxSampleNumber(), 38707072u);
        total += heartRate->getNumberOfSamples();
        QCOMPARE(total, quint64(232545600));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestBigDataWeek)
#include "tst_bigdataweek.moc"
