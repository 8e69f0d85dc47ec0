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
// loaded; the writer's new open chunk holds nothing yet.
std::unique_ptr<Track> trackWithClosedChunks(int chunks)
{
    std::unique_ptr<Track> track(makeTrack(Track::MPU9250_ACC_X_RAW, 10));
    for (quint32 n = 0; n < quint32(chunks) * 10; ++n)
        track->addScalarSample(n, n);
    return track;
}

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
