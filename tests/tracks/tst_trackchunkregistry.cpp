// The chunk registry: which idle chunks a release pass unloads (oldest first, at least three
// kept, pinned and recently used ones kept, nothing in the football edition, nothing of a
// locked track), the retiring of chunks that stay unloaded, its registrations and their weak
// handles, its own thread and timer, and tracks and chunks created and destroyed while passes
// run (run under AddressSanitizer too).
#include "Datalayer/Tracks/ChunkRegistryLink.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackChunkRegistry.h"
#include "TrackFixtures.h"
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <vector>

using namespace TrackFixtures;

namespace {

// A track with `chunks` full chunks of 10 samples each, all closed (unpinned) and filed as
// loaded; the writer's new open chunk holds nothing yet. (Written under the release lock: a
// writer gives back chunks itself beyond Track::kMaxLoadedChunks, and these tests look at what
// a pass does.)
std::unique_ptr<Track> trackWithClosedChunks(int chunks)
{
    std::unique_ptr<Track> track(makeTrack(Track::MPU9250_ACC_X_RAW, 10));
    track->lockChunkRelease();
    for (quint32 n = 0; n < quint32(chunks) * 10; ++n)
        track->addScalarSample(n, n);
    track->unlockChunkRelease();
    return track;
}

double storedValue(quint32 n)
{
    return n * 0.25 - 7.0;
}

// The most chunks a track held in memory, watched by the reader while it reads.
struct HeldWatch
{
    Track* track;
    int most = 0;
    void look()
    {
        most = std::max({ most, track->getLoadedTrackChunks().size(), track->residentChunkCount() });
    }
};

QList<TrackChunk*> chunksInOrder(Track* track)
{
    QList<TrackChunk*> out = track->getTrackChunks();
    std::sort(out.begin(), out.end(),
              [](TrackChunk* a, TrackChunk* b) { return a->getMinSample() < b->getMinSample(); });
    return out;
}

void deliverQueuedCalls()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Ends the registry's thread and deletes the registry in it. A queued deleteLater posted just
// before quit() can be left undelivered when the loop exits; the thread's own finish delivers
// the deferred delete, and the registry's destructor drops the announcements still queued to it.
void stopRegistryThread(TrackChunkRegistry* registry, QThread& thread)
{
    QPointer<TrackChunkRegistry> alive(registry);
    QObject::connect(&thread, &QThread::finished, registry, &QObject::deleteLater);
    thread.quit();
    QVERIFY(thread.wait(60000));
    QVERIFY(alive.isNull());
}

} // namespace

class TestTrackChunkRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        freshSessionForCurrentTest();
    }

    void releasePass_data()
    {
        QTest::addColumn<int>("chunks");
        QTest::addColumn<int>("pinned");
        QTest::addColumn<int>("usedRecently");
        QTest::addColumn<int>("edition");
        QTest::addColumn<QList<int>>("released");
        QTest::newRow("five idle: the two oldest go") << 5 << -1 << -1 << 0 << QList<int> { 0, 1 };
        QTest::newRow("four idle, oldest pinned: the second oldest goes") << 4 << 0 << -1 << 0 << QList<int> { 1 };
        QTest::newRow("oldest used 400 ms ago stays") << 4 << -1 << 0 << 0 << QList<int> { 1 };
        QTest::newRow("three loaded: all stay") << 3 << -1 << -1 << 0 << QList<int> {};
        QTest::newRow("football edition releases nothing") << 5 << -1 << -1 << 2 << QList<int> {};
        QTest::newRow("edition read from its low 8 bits") << 5 << -1 << -1 << 0x102 << QList<int> {};
    }
    void releasePass()
    {
        QFETCH(int, chunks);
        QFETCH(int, pinned);
        QFETCH(int, usedRecently);
        QFETCH(int, edition);
        QFETCH(QList<int>, released);
        Helper::getInstance()->setSetting("selectedApp", edition);
        VelkorTest::FakeClock clock;
        TrackChunkRegistry registry;
        ChunkRegistryLink::setReceiver(&registry);

        std::unique_ptr<Track> track = trackWithClosedChunks(chunks);
        deliverQueuedCalls();
        QCOMPARE(registry.loadedTrackNames(), QStringList { track->generateFileName() });
        const QList<TrackChunk*> ordered = chunksInOrder(track.get());
        QCOMPARE(ordered.size(), chunks);

        clock.advanceMs(600);
        if (pinned >= 0)
            ordered.at(pinned)->lockExternal();
        if (usedRecently >= 0) {
            ordered.at(usedRecently)->lockExternal();
            ordered.at(usedRecently)->unlockExternal();
        }
        clock.advanceMs(400);
        registry.checkLoadedChunks();
        QCOMPARE(registry.getLastRun(), quint64(clock.nowMs()));

        for (int i = 0; i < ordered.size(); ++i) {
            const bool gone = !ordered.at(i)->hasSamplesInMemory();
            QVERIFY2(gone == released.contains(i), qPrintable(QString("chunk %1").arg(i)));
        }
        QCOMPARE(track->getLoadedTrackChunks().size(), chunks - released.size());
        if (pinned >= 0)
            ordered.at(pinned)->unlockExternal();
        // A released chunk loads itself again when it is read.
        if (!released.isEmpty()) {
            const quint32 first = ordered.at(released.first())->getMinSample();
            track->requestData(first, first);
            QVERIFY(ordered.at(released.first())->hasSamplesInMemory());
            track->releaseData(first, first);
        }
        ChunkRegistryLink::setReceiver(nullptr);
    }

    // A chunk released by one pass and still unloaded at the next gives up its object and its
    // registry entry; the track counts and reads it as before and makes it again from its file.
    void idleUnloadedChunksAreRetiredByTheNextPass()
    {
        Helper::getInstance()->setSetting("selectedApp", 5);
        VelkorTest::FakeClock clock;
        TrackChunkRegistry registry;
        ChunkRegistryLink::setReceiver(&registry);
        std::unique_ptr<Track> track = trackWithClosedChunks(6);
        deliverQueuedCalls();
        QPointer<TrackChunk> oldest(chunksInOrder(track.get()).first());
        clock.advanceMs(1000);
        registry.checkLoadedChunks();
        QCOMPARE(track->getLoadedTrackChunks().size(), 3);
        QCOMPARE(track->retiredChunkCount(), 0);
        QVERIFY(!oldest.isNull());

        clock.advanceMs(1000);
        registry.checkLoadedChunks();
        QCOMPARE(track->retiredChunkCount(), 3);
        QVERIFY(oldest.isNull());
        deliverQueuedCalls();
        const QStringList names = registry.registeredChunkNames();
        for (const char* gone : { "1a_2b_110_0", "1a_2b_110_1", "1a_2b_110_2" })
            QVERIFY2(!names.contains(gone), gone);
        QVERIFY(names.contains("1a_2b_110_5"));
        QCOMPARE(track->getNumberOfSamples(), 60u);
        QCOMPARE(track->getMinSampleNumber(), 0u);

        const QPair<QList<unsigned int>, QList<double>> first = track->getScalarSamplePairs(0, 29);
        QCOMPARE(first.first.size(), 30);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(first.second.at(i), double(first.first.at(i)));
        QCOMPARE(track->retiredChunkCount(), 0);
        deliverQueuedCalls();
        QVERIFY(registry.registeredChunkNames().contains("1a_2b_110_0"));
        ChunkRegistryLink::setReceiver(nullptr);
    }

    void writersOpenChunkIsNeverReleased()
    {
        VelkorTest::FakeClock clock;
        TrackChunkRegistry registry;
        ChunkRegistryLink::setReceiver(&registry);
        std::unique_ptr<Track> track = trackWithClosedChunks(4);
        track->addScalarSample(40, 40.0); // files the open chunk as loaded
        TrackChunk* open = track->getCurrentChunk();
        // Even without the writer's pin the open chunk keeps its unsaved samples.
        open->unlockExternal();
        deliverQueuedCalls();
        clock.advanceMs(10000);
        registry.checkLoadedChunks();
        QVERIFY(open->hasSamplesInMemory());
        QCOMPARE(track->getLoadedTrackChunks().size(), 3);
        open->lockExternal();
        ChunkRegistryLink::setReceiver(nullptr);
    }

    void lockedTrackIsSkipped()
    {
        VelkorTest::FakeClock clock;
        TrackChunkRegistry registry;
        ChunkRegistryLink::setReceiver(&registry);
        std::unique_ptr<Track> track = trackWithClosedChunks(5);
        deliverQueuedCalls();
        clock.advanceMs(1000);
        track->lockChunkRelease();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("is locked for chunk releases\\.$"));
        registry.checkLoadedChunks();
        QCOMPARE(track->getLoadedTrackChunks().size(), 5);
        track->unlockChunkRelease();
        registry.checkLoadedChunks();
        QCOMPARE(track->getLoadedTrackChunks().size(), 3);
        ChunkRegistryLink::setReceiver(nullptr);
    }

    void registrationsAndWeakHandles()
    {
        TrackChunkRegistry registry;
        ChunkRegistryLink::setReceiver(&registry);
        std::unique_ptr<Track> track = trackWithClosedChunks(2);
        deliverQueuedCalls();
        QVERIFY(registry.registeredChunkNames().contains("1a_2b_110_0"));
        QVERIFY(registry.registeredChunkNames().contains("1a_2b_110_1"));
        QCOMPARE(registry.loadedTrackNames(), QStringList { "1a_2b_110" });

        // The track's destructor removes it at once; its chunks leave with the queued calls.
        track.reset();
        QVERIFY(registry.loadedTrackNames().isEmpty());
        deliverQueuedCalls();
        QVERIFY(registry.registeredChunkNames().isEmpty());

        // Registrations still queued when their track and chunks are destroyed are dropped.
        std::unique_ptr<Track> shortLived = trackWithClosedChunks(3);
        shortLived.reset();
        deliverQueuedCalls();
        QVERIFY(registry.loadedTrackNames().isEmpty());
        QVERIFY(registry.registeredChunkNames().isEmpty());
        registry.checkLoadedChunks();
        registry.checkAllChunks();

        QTest::ignoreMessage(QtDebugMsg, "BIG NOPE 2");
        registry.registerChunk(nullptr);
        QTest::ignoreMessage(QtDebugMsg, " BIG NOPE");
        registry.registerLoadedChunk(nullptr, nullptr);
        QTest::ignoreMessage(QtDebugMsg, " TrackChunk gets unregistered :nothing_here");
        registry.unregisterChunk("nothing_here");
        ChunkRegistryLink::setReceiver(nullptr);
    }

    // A long track read back in windows from a thread that runs no event loop, with a registry
    // whose pass never runs and a clock that stands still: the reader gives back what it no
    // longer holds as it reads on, so the chunks in memory stay within the bound all along, and
    // every value read is the one stored. Ranges, spans, single lookups and pinned requests (the
    // exporter's way) alike.
    void windowedReadHoldsBoundedChunks_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("ranges") << "ranges";
        QTest::newRow("spans") << "spans";
        QTest::newRow("lookups") << "lookups";
        QTest::newRow("pinned requests") << "requests";
    }
    void windowedReadHoldsBoundedChunks()
    {
        QFETCH(QString, reader);
        Helper::getInstance()->setSetting("selectedApp", 5);
        VelkorTest::FakeClock clock;
        TrackChunkRegistry registry; // no thread: its pass never runs
        ChunkRegistryLink::setReceiver(&registry);
        constexpr quint32 kCapacity = 50;
        constexpr quint32 kTotal = 60 * kCapacity;
        {
            std::unique_ptr<Track> writer(makeTrack(Track::MPU9250_ACC_X_RAW, kCapacity));
            for (quint32 n = 0; n < kTotal; ++n)
                writer->addScalarSample(n, storedValue(n));
            writer->saveAndReleaseData();
            // The writer kept no more than the bound either.
            QVERIFY(writer->residentChunkCount() <= Track::kMaxLoadedChunks);
        }
        std::unique_ptr<Track> track(makeTrack(Track::MPU9250_ACC_X_RAW, kCapacity));
        QVERIFY(track->loadSelfFromDisk());
        QCOMPARE(track->getNumberOfSamples(), kTotal);
        QCOMPARE(track->residentChunkCount(), 0);

        HeldWatch watch { track.get() };
        std::vector<quint32> numbers;
        std::vector<double> values;
        bool noLoop = false;
        // Windows of 2.4 chunks: a window meets up to four chunks.
        constexpr quint32 kWindow = kCapacity * 12 / 5;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            noLoop = QThread::currentThread()->loopLevel() == 0;
            for (quint32 from = 0; from < kTotal; from += kWindow) {
                const quint32 to = std::min(kTotal, from + kWindow) - 1;
                if (reader == "ranges") {
                    const auto pairs = track->getScalarSamplePairs(from, to);
                    numbers.insert(numbers.end(), pairs.first.begin(), pairs.first.end());
                    values.insert(values.end(), pairs.second.begin(), pairs.second.end());
                } else if (reader == "spans") {
                    track->visitScalarSamples(from, to, [&](const quint32* n, const double* v, size_t count) {
                        watch.look(); // the chunk in hand is loaded and pinned
                        numbers.insert(numbers.end(), n, n + count);
                        values.insert(values.end(), v, v + count);
                        return true;
                    });
                } else if (reader == "lookups") {
                    for (quint32 n = from; n <= to; ++n) {
                        bool exact = false;
                        const double v = track->getScalarSample(n, &exact, nullptr, 0, Track::Left, nullptr);
                        if (exact) {
                            numbers.push_back(n);
                            values.push_back(v);
                        }
                        watch.look();
                    }
                } else {
                    track->requestData(from, to);
                    watch.look(); // the window's chunks pinned and loaded
                    for (unsigned int n : track->getSampleNumbers(from, to)) {
                        bool exact = false;
                        numbers.push_back(n);
                        values.push_back(track->getScalarSample(n, &exact, nullptr, 0, Track::Left, nullptr));
                    }
                    watch.look();
                    track->releaseData(from, to);
                }
                watch.look();
            }
        }));
        thread->start();
        QVERIFY(thread->wait(120000));
        QVERIFY(noLoop);

        QVERIFY2(watch.most <= Track::kMaxLoadedChunks, qPrintable(QString::number(watch.most)));
        QVERIFY(watch.most >= 2);
        QCOMPARE(numbers.size(), size_t(kTotal));
        for (quint32 i = 0; i < kTotal; ++i) {
            QCOMPARE(numbers[i], i);
            QCOMPARE(values[i], storedValue(i));
        }
        ChunkRegistryLink::setReceiver(nullptr);
    }

    // What a track gives back itself: the least recently used of its closed, unpinned, saved
    // chunks beyond the bound; a chunk changed and not saved keeps its samples until it is
    // saved; nothing while the track is locked for releases or in the football edition. A
    // sample removed from a chunk that gave back its samples is removed from them, not lost.
    void givesBackOnlySavedIdleChunks_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("pinned");
        QTest::addColumn<QList<int>>("given");
        // Nine loaded; chunk 0 used last, chunk 8 changed: five of chunks 1 to 7 go.
        QTest::newRow("the least recently used go") << 5 << false << -1 << QList<int> { 1, 2, 3, 4, 5 };
        QTest::newRow("a pinned chunk stays") << 5 << false << 2 << QList<int> { 1, 3, 4, 5, 6 };
        QTest::newRow("locked track keeps all") << 5 << true << -1 << QList<int> {};
        QTest::newRow("football edition keeps all") << 2 << false << -1 << QList<int> {};
    }
    void givesBackOnlySavedIdleChunks()
    {
        QFETCH(int, edition);
        QFETCH(bool, locked);
        QFETCH(int, pinned);
        QFETCH(QList<int>, given);
        Helper::getInstance()->setSetting("selectedApp", edition);
        VelkorTest::FakeClock clock;
        std::unique_ptr<Track> track = trackWithClosedChunks(9);
        const QList<TrackChunk*> ordered = chunksInOrder(track.get());
        QCOMPARE(track->getLoadedTrackChunks().size(), 9);
        // Chunk 0 is used last of all, and chunk 8 has a change not yet saved.
        ordered.at(0)->lockExternal();
        ordered.at(0)->unlockExternal();
        track->requestData(85, 85);
        QVERIFY(track->removeSample(85));
        track->releaseData(85, 85);
        QVERIFY(ordered.at(8)->hasUnsavedChanges());
        if (pinned >= 0)
            ordered.at(pinned)->lockExternal();
        if (locked)
            track->lockChunkRelease();

        QCOMPARE(track->giveBackIdleChunks(nullptr), given.size());
        for (int i = 0; i < ordered.size(); ++i)
            QVERIFY2(ordered.at(i)->hasSamplesInMemory() != given.contains(i), qPrintable(QString::number(i)));
        QCOMPARE(track->getLoadedTrackChunks().size(), 9 - given.size());
        QCOMPARE(track->residentChunkCount(), 9 - given.size());
        if (locked)
            track->unlockChunkRelease();
        if (pinned >= 0)
            ordered.at(pinned)->unlockExternal();

        // Saved, the changed chunk may go as well; a removal from a chunk that gave back its
        // samples reads them first and is saved with them.
        QVERIFY(ordered.at(8)->saveToDisk());
        QVERIFY(!ordered.at(8)->hasUnsavedChanges());
        if (given.contains(1)) {
            track->requestData(15, 15);
            TrackChunk* chunk = track->removeSample(15);
            QCOMPARE(chunk, ordered.at(1));
            QVERIFY(chunk->saveToDisk());
            track->releaseData(15, 15);
        }
        track->saveAndReleaseData();
        std::unique_ptr<Track> reloaded(makeTrack(Track::MPU9250_ACC_X_RAW, 10));
        QVERIFY(reloaded->loadSelfFromDisk());
        QList<unsigned int> expected;
        for (unsigned int n = 0; n < 90; ++n) {
            if (n != 85 && !(n == 15 && given.contains(1)))
                expected.append(n);
        }
        QCOMPARE(reloaded->getSampleNumbers(0, 89), expected);
    }

    void runsPassesInItsOwnThread()
    {
        TrackChunkRegistry* registry = new TrackChunkRegistry;
        registry->setReleaseInterval(20);
        registry->setUnloadChunkTimeLimit(0);
        QThread thread;
        registry->registerWorkerThread(&thread, "TrackChunkRegistry");
        ChunkRegistryLink::setReceiver(registry);
        thread.start();
        QCOMPARE(thread.objectName(), QString("TrackChunkRegistry"));
        QCOMPARE(registry->thread(), &thread);

        std::unique_ptr<Track> track = trackWithClosedChunks(6);
        QTRY_COMPARE(track->getLoadedTrackChunks().size(), 3);
        QVERIFY(registry->getLastRun() > 0);

        track.reset();
        ChunkRegistryLink::setReceiver(nullptr);
        stopRegistryThread(registry, thread);
    }

    // Writers create, fill, reload and destroy tracks in several threads while the registry
    // runs a pass every millisecond with no idle limit.
    void tracksComeAndGoWhilePassesRun()
    {
        TrackChunkRegistry* registry = new TrackChunkRegistry;
        registry->setReleaseInterval(1);
        registry->setUnloadChunkTimeLimit(0);
        QThread registryThread;
        registry->registerWorkerThread(&registryThread, "TrackChunkRegistry");
        ChunkRegistryLink::setReceiver(registry);
        registryThread.start();

        std::atomic<int> failures { 0 };
        std::vector<QThread*> writers;
        for (int w = 0; w < 3; ++w) {
            writers.push_back(QThread::create([w, &failures] {
                for (int round = 0; round < 25; ++round) {
                    std::unique_ptr<Track> track(makeTrack(Track::MPU9250_ACC_X_RAW, 8, 0x1a + w, 0x2b + round % 3));
                    for (quint32 n = 0; n < 80; ++n)
                        track->addScalarSample(n, n);
                    track->saveAndReleaseData();
                    for (quint32 from = 0; from < 80; from += 16) {
                        Track::DataRequest pins = track->pinData(from, from + 15);
                        for (TrackChunk* c : track->getTrackChunks()) {
                            if (c->getUsageCount() > 0 && !c->hasSamplesInMemory())
                                ++failures;
                        }
                    }
                }
            }));
            writers.back()->start();
        }
        for (QThread* t : writers) {
            QVERIFY(t->wait(120000));
            delete t;
        }
        QCOMPARE(failures.load(), 0);
        QTRY_VERIFY(registry->getLastRun() > 0);
        ChunkRegistryLink::setReceiver(nullptr);
        stopRegistryThread(registry, registryThread);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestTrackChunkRegistry)
#include "tst_trackchunkregistry.moc"
