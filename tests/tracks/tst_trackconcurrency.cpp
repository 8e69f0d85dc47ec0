// One track shared by a writer at full speed (single adds, then batches), a reader over long
// ranges and single lookups, a releaser acting as the chunk registry and savers on the thread
// pool; afterwards a reload finds every sample.
// Run under ThreadSanitizer as well (build with -DVELKOR_SANITIZE=thread).
#include "Datalayer/Tracks/LockOrder.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "TrackFixtures.h"
#include "support/TestEnvironment.h"

#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

using namespace TrackFixtures;

// Runs a writer, a reader and a releaser thread on one track while the test thread starts saves in
// the pool, until the writer sets done after its last save. Each sample's value equals its number,
// so the reader can check a read without shared expected data. The workers only count results in
// atomics; the comparisons run in the test thread once the workers are joined. Then the track is
// destroyed and a second one reads the samples back from disk.
class TestTrackConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void writerReaderReleaserAndSaverTogether()
    {
        useFreshSession("concurrency");
        LockOrder::setChecking(true);
        // The counter belongs to the class, not to this track, so it is compared with its earlier
        // value and not with zero.
        const quint64 violationsBefore = LockOrder::violations();
        const quint32 total = 60000;
        const quint32 capacity = 500;
        std::unique_ptr<Track> track(makeTrack(Track::MPU9250_ACC_X_RAW, capacity));
        std::atomic<bool> done { false };
        std::atomic<int> badReads { 0 };
        std::atomic<int> reads { 0 };

        QThread* writer = QThread::create([&] {
            for (quint32 n = 0; n < total;) {
                // Samples 0 to 29999 go in one by one; the other 30000 take 600 batches of 50 and
                // end exactly at total. A batch size that does not divide that half would store
                // samples beyond total and fail the reload check.
                if (n < total / 2) {
                    track->addScalarSample(n, n);
                    ++n;
                } else {
                    // The second half as a page parser stores it: many samples per call.
                    quint32 numbers[50];
                    double values[50];
                    for (quint32 i = 0; i < 50; ++i) {
                        numbers[i] = n + i;
                        values[i] = n + i;
                    }
                    track->addScalarSamples(numbers, values, 50);
                    n += 50;
                }
                if (n % 7000 == 0)
                    track->saveAndReleaseData(); // a writer's batch
            }
            track->saveAndReleaseData();
            done = true;
        });
        QThread* reader = QThread::create([&] {
            QRandomGenerator rng(3);
            while (!done) {
                const QList<TrackChunk*> chunks = track->getTrackChunks();
                if (chunks.size() < 2)
                    continue;
                const int first = int(rng.bounded(chunks.size()));
                const quint32 from = chunks.at(first)->getMinSample();
                const quint32 to = from + 4 * capacity;
                // The request has to live to the end of this pass: its pins raise the usage
                // counts, and the releaser passes over chunks whose count is not zero. The range
                // reaches 2000 numbers past from, four times the chunk capacity.
                Track::DataRequest pins = track->pinData(from, to);
                for (TrackChunk* c : track->getTrackChunks()) {
                    if (c->getUsageCount() == 0 || c->getMaxSample() < from || c->getMinSample() > to)
                        continue;
                    std::vector<quint32> numbers;
                    std::vector<double> values;
                    c->appendScalarRange(from, to, numbers, values);
                    for (size_t i = 0; i < numbers.size(); ++i) {
                        if (values[i] != double(numbers[i]))
                            ++badReads;
                    }
                    bool exact = false;
                    // Only an exact hit is compared, because the pinned range also covers chunks
                    // that do not hold from.
                    const double value = c->getScalarSample(from, &exact, nullptr, 1, Track::Left, nullptr);
                    if (exact && value != double(from))
                        ++badReads;
                    ++reads;
                }
            }
        });
        QThread* releaser = QThread::create([&] {
            while (!done) {
                const auto loaded = track->getLoadedTrackChunks();
                for (TrackChunk* c : loaded) {
                    if (c->getUsageCount() == 0)
                        track->releaseChunk(c);
                }
                QThread::msleep(1);
            }
        });
        writer->start();
        reader->start();
        releaser->start();
        while (!done) {
            QFuture<bool> save = QtConcurrent::run([&] { return track->saveToDisk(); });
            // Waiting keeps one pool save running at a time and ends it before the captured track
            // can go away.
            save.waitForFinished();
            QThread::msleep(2);
        }
        for (QThread* t : { writer, reader, releaser }) {
            QVERIFY(t->wait(120000));
            delete t;
        }
        QCOMPARE(badReads.load(), 0);
        QVERIFY(reads.load() > 0);
        QCOMPARE(LockOrder::violations(), violationsBefore);
        QVERIFY(track->saveToDisk());
        track.reset();

        // A reload finds every sample, each once.
        std::unique_ptr<Track> again(makeTrack(Track::MPU9250_ACC_X_RAW, capacity));
        QVERIFY(again->loadSelfFromDisk());
        // Runs on across chunk borders, so a gap, a duplicate or chunks out of order fail at the
        // first wrong number. The comparison with total at the end catches a missing tail.
        quint32 expected = 0;
        for (TrackChunk* c : again->getTrackChunks()) {
            std::vector<quint32> numbers;
            std::vector<double> values;
            QVERIFY(c->appendScalarRange(0, 0xFFFFFFFF, numbers, values));
            for (size_t i = 0; i < numbers.size(); ++i) {
                QCOMPARE(numbers[i], expected);
                QCOMPARE(values[i], double(expected));
                ++expected;
            }
            c->releaseData();
        }
        QCOMPARE(expected, total);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestTrackConcurrency)
#include "tst_trackconcurrency.moc"
