// Track-level sample operations: single lookups with direction, distance and flags, searches
// across a gap between chunks, ranges, min/max with "no sample", counts and bounds, single
// components of vectors, removals, clearing and the repair of overlapping chunks.
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "TrackFixtures.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QtTest/QtTest>

#include <memory>

using namespace TrackFixtures;

// The search direction is a data column in scalarLookup_data(). Qt Test keeps columns by meta
// type, so the enum is declared as one here.
Q_DECLARE_METATYPE(Track::SearchDirection)

namespace {

// Each sample's value is its number times 1.5, so a test can work out the expected value from the
// number it expects to find. The capacity is the number of samples a chunk takes before the next
// one is opened.
std::unique_ptr<Track> scalarTrackWith(const QList<quint32>& numbers, quint32 capacity = 100)
{
    std::unique_ptr<Track> track(makeTrack(Track::MPU9250_ACC_X_RAW, capacity));
    for (quint32 n : numbers)
        track->addScalarSample(n, n * 1.5);
    return track;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data() fills the rows for the slot of
// the same name, which reads them with QFETCH.
class TestTrackLookup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows of one
    // table don't share a session set up by an earlier row.
    void init()
    {
        freshSessionForCurrentTest();
    }

    void scalarLookup_data()
    {
        QTest::addColumn<QList<quint32>>("samples");
        QTest::addColumn<quint32>("capacity");
        QTest::addColumn<quint32>("asked");
        QTest::addColumn<quint32>("distance");
        QTest::addColumn<Track::SearchDirection>("direction");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("inexact");
        QTest::addColumn<quint32>("found"); // 0: none

        const QList<quint32> one { 10, 20, 1000 };
        // The distance is exclusive. From 15 to 10 is 5, so a limit of 6 finds the sample and a
        // limit of 5 in the next row does not. The same holds to the right with 20.
        QTest::newRow("15 left within 6 takes 10") << one << 100u << 15u << 6u << Track::Left << false << true << 10u;
        QTest::newRow("15 left within 5 finds none") << one << 100u << 15u << 5u << Track::Left << false << false << 0u;
        QTest::newRow("15 right within 6 takes 20") << one << 100u << 15u << 6u << Track::Right << false << true << 20u;
        QTest::newRow("15 right within 5 finds none") << one << 100u << 15u << 5u << Track::Right << false << false << 0u;
        // An exact hit needs no distance at all, and it sets only the exact flag, not the inexact
        // one.
        QTest::newRow("20 is exact") << one << 100u << 20u << 0u << Track::Right << true << false << 20u;
        QTest::newRow("below the first chunk, left") << one << 100u << 5u << 100u << Track::Left << false << false << 0u;
        // Sample 10 is only 5 away and the limit is 100, yet nothing is found: a number below the
        // first chunk has no chunk to search, whatever the direction.
        QTest::newRow("below the first chunk, right") << one << 100u << 5u << 100u << Track::Right << false << false << 0u;
        // The distance is 1003 - 1000 = 3, which is below 4. To the right there is nothing left,
        // so the next row finds none.
        QTest::newRow("beyond the last sample, left within 4") << one << 100u << 1003u << 4u << Track::Left << false << true << 1000u;
        QTest::newRow("beyond the last sample, right") << one << 100u << 1003u << 4u << Track::Right << false << false << 0u;

        // Two chunks: 98, 99 and 200, 201 (capacity 2).
        const QList<quint32> gap { 98, 99, 200, 201 };
        // 150 lies between the chunks. To the left, 150 - 99 = 51 is below 60, so the last sample
        // of the earlier chunk is taken.
        QTest::newRow("gap: left at 150 within 60 takes 99") << gap << 2u << 150u << 60u << Track::Left << false << true << 99u;
        // 200 is only 50 away and would be within the limit, but a search to the right does not go
        // on into the following chunk.
        QTest::newRow("gap: right at 150 stays in its chunk") << gap << 2u << 150u << 60u << Track::Right << false << false << 0u;
        QTest::newRow("gap: exact in the second chunk") << gap << 2u << 200u << 0u << Track::Left << true << false << 200u;
    }
    void scalarLookup()
    {
        QFETCH(QList<quint32>, samples);
        QFETCH(quint32, capacity);
        QFETCH(quint32, asked);
        QFETCH(quint32, distance);
        QFETCH(Track::SearchDirection, direction);
        QFETCH(bool, exact);
        QFETCH(bool, inexact);
        QFETCH(quint32, found);
        std::unique_ptr<Track> track = scalarTrackWith(samples, capacity);
        // The lookup then runs on saved and released chunks, so it has to get hold of their data
        // itself. The usage counts at the end check that it lets go again.
        track->saveAndReleaseData();

        // Both flags start as true, so in rows that expect false the lookup must really write
        // them, also when it finds nothing.
        bool isExact = true;
        bool isInexact = true;
        quint32 foundNumber = 0;
        const double value = track->getScalarSample(asked, &isExact, &isInexact, distance, direction, &foundNumber);
        QCOMPARE(isExact, exact);
        QCOMPARE(isInexact, inexact);
        // The found number is compared only on a hit. Without one, the result to rely on is the
        // value 0.0 together with two false flags, since 0.0 alone could also be a stored value.
        if (exact || inexact) {
            QCOMPARE(foundNumber, found);
            QCOMPARE(value, found * 1.5);
        } else {
            QCOMPARE(value, 0.0);
        }
        // A lookup leaves no pin behind.
        for (TrackChunk* c : track->getTrackChunks())
            QCOMPARE(c->getUsageCount(), 0u);
    }

    void vectorAndMapLookups()
    {
        std::unique_ptr<Track> track(makeTrack(Track::MPU9250_ACC_XYZ_RAW, 100));
        track->AddVectorSample(10, QList<double> { 1, 2, 3 });
        // Integer lists are accepted as well as doubles, and they are read back as doubles.
        track->AddVectorSample(1000, QList<int> { 4, 5, 6 });
        const QList<double> fallback { -1 };
        bool exact = false;
        bool inexact = false;
        QCOMPARE(track->getVectorSample(1000, &exact, &inexact, 0, fallback), (QList<double> { 4, 5, 6 }));
        QVERIFY(exact);
        // No direction is given, and the default reaches back to the smaller number: 13 - 10 = 3,
        // which is below 4.
        QCOMPARE(track->getVectorSample(13, &exact, &inexact, 4, fallback), (QList<double> { 1, 2, 3 }));
        QVERIFY(inexact);
        // Beyond the last sample the vector lookup returns the fallback although 1000 is only 3
        // away. The scalar lookup to the left takes the last sample in the same situation.
        QCOMPARE(track->getVectorSample(1003, nullptr, nullptr, 4, fallback), fallback);
        QCOMPARE(track->getVectorSample(5, nullptr, nullptr, 100, fallback), fallback);
        const auto pairs = track->getVectorSamplePairs(0, 2000);
        QCOMPARE(pairs.first, (QList<unsigned int> { 10, 1000 }));

        // One component: missing ones are 0.0; an index beyond the vector is ignored.
        track->AddVectorSample(7, quint8(2), 1.5);
        // Number 7 did not exist yet, so writing component 2 creates the sample with all three
        // components. It also comes in after 1000, out of order.
        QCOMPARE(track->getVectorSample(7, nullptr, nullptr, 0, fallback), (QList<double> { 0, 0, 1.5 }));
        track->AddVectorSample(7, quint8(0), 9.0);
        // Writing to an existing sample changes just the one component: 1.5 from the earlier call
        // is still there.
        QCOMPARE(track->getVectorSample(7, nullptr, nullptr, 0, fallback), (QList<double> { 9, 0, 1.5 }));
        track->AddVectorSample(7, quint8(3), 4.0);
        QCOMPARE(track->getVectorSample(7, nullptr, nullptr, 0, fallback), (QList<double> { 9, 0, 1.5 }));

        std::unique_ptr<Track> tags(makeTrack(Track::USER_TAG_ONE, 100));
        tags->AddVariantMapSample(5, QVariantMap { { "tag", "start" } });
        QCOMPARE(tags->getVariantMapSample(5, nullptr, nullptr, 0, QVariantMap()).value("tag").toString(),
                 QString("start"));
        QCOMPARE(tags->getSampleNumbers(0, 10), QList<unsigned int> { 5 });
        // With distance 0 only an exact number counts, so asking for 50 returns the fallback map
        // passed in by the caller.
        QVERIFY(tags->getVariantMapSample(50, nullptr, nullptr, 0, QVariantMap { { "none", 1 } }).contains("none"));
    }

    void rangesCountsAndBounds()
    {
        std::unique_ptr<Track> empty(makeTrack(Track::MPU9250_ACC_X_RAW, 3));
        // An empty track reports 0 for both bounds. The bounds alone therefore can't tell it from
        // a track whose only sample is number 0; the count can.
        QCOMPARE(empty->getNumberOfSamples(), 0u);
        QCOMPARE(empty->getMinSampleNumber(), 0u);
        QCOMPARE(empty->getMaxSampleNumber(), 0u);
        QVERIFY(empty->getScalarSamplePairs(0, 100).first.isEmpty());

        // With three samples per chunk this gives 1, 3, 5, then 7, 9, 11, then 13 alone, so the
        // ranges below have to join results from several chunks.
        std::unique_ptr<Track> track = scalarTrackWith({ 1, 3, 5, 7, 9, 11, 13 }, 3);
        track->saveAndReleaseData();
        QCOMPARE(track->getScalarSamplePairs(5, 5).first, QList<unsigned int> { 5 });
        // The bounds need not be stored numbers, and they are inclusive when they are, as the
        // range 5 to 5 shows. Here 5 comes from the first chunk and 7, 9, 11 from the second.
        QCOMPARE(track->getScalarSamplePairs(4, 12).first, (QList<unsigned int> { 5, 7, 9, 11 }));
        QCOMPARE(track->getScalarSamplePairs(0, 0xFFFFFFFF).second.size(), 7);
        QVERIFY(track->getScalarSamplePairs(10, 5).first.isEmpty());
        QVERIFY(track->getScalarSamplePairs(14, 20).first.isEmpty());
        QCOMPARE(track->getSampleNumbers(12, 100), QList<unsigned int> { 13 });
        QCOMPARE(track->getNumberOfSamples(), 7u);
        QCOMPARE(track->getMinSampleNumber(), 1u);
        QCOMPARE(track->getMaxSampleNumber(), 13u);
        // The invalid range left the lock free for other threads.
        QVERIFY(track->getChunkListMutex()->tryLock());
        // A successful tryLock() holds the mutex, so it must be given back before the track is
        // used further and destroyed.
        track->getChunkListMutex()->unlock();
        // Every chunk was unpinned after reading.
        for (TrackChunk* c : track->getTrackChunks())
            QCOMPARE(c->getUsageCount(), 0u);
    }

    void minAndMax_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        // With all values below zero, a maximum that started its search at 0 would wrongly give 0
        // instead of -1.
        QTest::newRow("negative samples") << QList<double> { -3, -1 } << true << -3.0 << -1.0;
        QTest::newRow("mixed") << QList<double> { 2, -5, 7 } << true << -5.0 << 7.0;
        QTest::newRow("empty range") << QList<double> {} << false << 0.0 << 0.0;
    }
    void minAndMax()
    {
        QFETCH(QList<double>, values);
        QFETCH(bool, found);
        QFETCH(double, min);
        QFETCH(double, max);
        std::unique_ptr<Track> track(makeTrack(Track::MPU9250_ACC_X_RAW, 100));
        // If the range were ignored, 99.0 would turn up as the maximum. It also means that the
        // "empty range" row tests a track that has samples, just none from 10 to 20.
        track->addScalarSample(500, 99.0); // outside the range
        for (int i = 0; i < values.size(); ++i)
            track->addScalarSample(quint32(10 + i), values.at(i));
        // The flags start as the opposite of what is expected, so a call that never writes them
        // fails the comparison.
        bool hasMin = !found;
        bool hasMax = !found;
        QCOMPARE(track->getMinSampleValue(10, 20, &hasMin), min);
        QCOMPARE(track->getMaxSampleValue(10, 20, &hasMax), max);
        QCOMPARE(hasMin, found);
        QCOMPARE(hasMax, found);
        // ignoreMessage() also fails the test if the message does not appear, so the logging of a
        // reversed range is checked along with its result of 0.0.
        QTest::ignoreMessage(QtDebugMsg, " Range for getMinSampleValue invalid");
        QCOMPARE(track->getMinSampleValue(20, 10), 0.0);
    }

    void removals()
    {
        std::unique_ptr<Track> track = scalarTrackWith({ 1, 2, 3, 4, 5, 6 }, 3);
        // Requested here and released with the same range after the removals, so the two calls
        // must stay paired.
        track->requestData(0, 10);
        // The return value is the chunk that lost the sample. 5 belongs to the second chunk, 4 to
        // 6, whose lower bound stays 4.
        TrackChunk* second = track->removeSample(5);
        QVERIFY(second);
        QCOMPARE(second->getMinSample(), 4u);
        // A number that isn't stored gives null, both above the last sample and below the first.
        QCOMPARE(track->removeSample(50), static_cast<TrackChunk*>(nullptr));
        QCOMPARE(track->removeSample(0), static_cast<TrackChunk*>(nullptr));
        // The range is inclusive: 2 and 3 leave the first chunk and 4 leaves the second, so two
        // chunks are reported. With 5 already gone, 1 and 6 remain.
        const QSet<TrackChunk*> touched = track->removeSamples(2, 4);
        QCOMPARE(touched.size(), 2);
        QVERIFY(track->removeSamples(4, 2).isEmpty());
        track->releaseData(0, 10);
        QCOMPARE(track->getScalarSamplePairs(0, 10).first, (QList<unsigned int> { 1, 6 }));
    }

    void clearSamplesRemovesTheChunkFolder()
    {
        std::unique_ptr<Track> track = scalarTrackWith({ 1, 2, 3, 4, 5, 6, 7 }, 3);
        // Saving first creates the chunk folder; without it the check after clearing would prove
        // nothing.
        track->saveAndReleaseData();
        QVERIFY(QFileInfo::exists(track->chunkFolder()));
        track->clearSamples();
        QVERIFY(!QFileInfo::exists(track->chunkFolder()));
        QCOMPARE(track->getNumberOfSamples(), 0u);
        QVERIFY(track->getTrackChunks().isEmpty());
        QCOMPARE(track->getCurrentChunk(), static_cast<TrackChunk*>(nullptr));
        // The track takes samples again, numbered from the first chunk.
        track->addScalarSample(2, 1.0);
        track->saveAndReleaseData();
        QCOMPARE(track->getNumberOfSamples(), 1u);
        // The final 0 in the name shows that chunk numbering starts over. The seven samples before
        // clearing had filled three chunks.
        QVERIFY(QFileInfo::exists(track->chunkFolder() + "/1a_2b_110_0.zdtc"));
    }

    void sanitizeTrimsOverlapsOnly()
    {
        // Chunk 0 holds 93..102, chunk 1 starts at 100: an overlap of 101 and 102.
        std::unique_ptr<Track> track(makeTrack(Track::MPU9250_ACC_X_RAW, 10));
        for (quint32 n = 93; n <= 102; ++n)
            track->addScalarSample(n, n);
        // The first loop stored ten samples, which is the capacity, so this 100 opens a new chunk
        // instead of replacing the 100 in the full one.
        for (quint32 n = 100; n <= 105; ++n)
            track->addScalarSample(n, n);
        track->saveAndReleaseData();
        // The count is of samples removed: 101 and 102 leave chunk 0, while their copies in chunk
        // 1 stay.
        QCOMPARE(track->sanitizeSamples(), 2u);
        const QList<TrackChunk*> chunks = track->getTrackChunks();
        QCOMPARE(chunks.size(), 2);
        // Number 100 stays in both chunks. One shared number at the border is not treated as an
        // overlap.
        QCOMPARE(chunks.at(0)->getMaxSample(), 100u);
        QCOMPARE(chunks.at(1)->getMinSample(), 100u);
        // Saved: a reload sees the repaired chunk.
        std::unique_ptr<Track> reloaded(makeTrack(Track::MPU9250_ACC_X_RAW, 10));
        QVERIFY(reloaded->loadSelfFromDisk());
        // Chunk 0 gives 93 to 100, eight samples, and chunk 1 gives 100 to 102, three more. The
        // shared 100 is therefore returned twice.
        QCOMPARE(reloaded->getScalarSamplePairs(93, 102).first.size(), 8 + 3);
        // Repairing is stable: a second pass over the repaired chunks finds nothing more to
        // remove.
        QCOMPARE(reloaded->sanitizeSamples(), 0u);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestTrackLookup)
#include "tst_tracklookup.moc"
