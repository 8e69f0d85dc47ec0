// Tracks: the "zdst" record byte for byte and at its version gates, the catalogue's hold over
// stored descriptions, scale factors, refusals, and the chunk bookkeeping: capacity, reopening,
// numbering after a reload, requests and their pins, duplicate first samples, unreadable files.
#include "Datalayer/Tracks/LockOrder.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackAppendBatch.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/VectorIndex.h"
#include "TrackFixtures.h"
#include "SafeSaveFile.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"

#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QPointer>
#include <QtTest/QtTest>

#include <memory>

using namespace TrackFixtures;

namespace {

QStringList chunkFileNames(Track* track)
{
    QStringList names;
    for (TrackChunk* c : track->getTrackChunks())
        names.append(c->generateFileName());
    return names;
}

// Reloads a track of measurement 0x1a, unit 0x2b from its file.
std::unique_ptr<Track> reload(Track::TrackIDs id, quint32 capacity)
{
    std::unique_ptr<Track> t(makeTrack(id, capacity));
    t->loadSelfFromDisk();
    // Reading takes the catalogue's capacity; the tests work with small chunks.
    t->setMaxNumberOfSamplesPerChunk(capacity);
    return t;
}

} // namespace

class TestTrack : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        freshSessionForCurrentTest();
    }

    void goldenTrackFile()
    {
        std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_X_RAW, 100));
        t->setTrackWidth(2);
        t->setDownSamplingFactor(1);
        t->addScalarSample(0, 1.0);
        QVERIFY(t->saveToDisk());
        QCOMPARE(t->getAbsoluteFileName(), Track::dataPath() + "1a/2b/1a_2b_110.zdst");
        const QByteArray expected = QByteArray::fromHex(
            "000000000134139b000000011000010102003ff00000000000000000000200670000000c00410063"
            "0063002e0020005800000008004100630063005800000000000000000000001a000000000000002b"
            "000000010000002000310061005f00320062005f003100310030005f0030002e007a006400740063");
        QCOMPARE(readFile(t->getAbsoluteFileName()).toHex(), expected.toHex());
        QVERIFY(QFileInfo::exists(Track::dataPath() + "1a/2b/110/1a_2b_110_0.zdtc"));
    }

    // With no storage folder selected every path of a track is relative: nothing of the working
    // folder is written, erased or removed.
    void withoutStorageTheWorkingFolderIsLeftAlone()
    {
        Helper::getInstance()->setSetting("sessions", QStringList());
        QVERIFY(Track::dataPath().isEmpty());
        QVERIFY(writeFile("1a/2b/110/keep", "x"));
        QVERIFY(writeFile("1a/2b/1a_2b_110.zdst", "y"));
        std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_X_RAW, 2));
        t->addScalarSample(0, 1.0);
        t->addScalarSample(1, 2.0);
        t->addScalarSample(2, 3.0);
        QVERIFY(!t->saveToDisk());
        QVERIFY(!t->eraseFromDisk());
        t->clearSamples();
        QCOMPARE(readFile("1a/2b/110/keep"), QByteArray("x"));
        QCOMPARE(readFile("1a/2b/1a_2b_110.zdst"), QByteArray("y"));
        QCOMPARE(QDir("1a/2b/110").entryList(QDir::Files), QStringList { "keep" });
    }

    void versionGates_data()
    {
        QTest::addColumn<quint64>("version");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("20160612: nothing optional, scan, rewrite") << quint64(20160612) << true;
        QTest::newRow("20170409: components, scan, rewrite") << quint64(20170409) << true;
        QTest::newRow("20180530: ids, scan, rewrite") << quint64(20180530) << true;
        QTest::newRow("20180531: chunk list, kept") << quint64(20180531) << false;
        QTest::newRow("current") << quint64(20190107) << false;
    }
    void versionGates()
    {
        QFETCH(quint64, version);
        QFETCH(bool, rewritten);
        // Two chunk files of the track on storage.
        {
            std::unique_ptr<Track> writer(makeTrack(Track::MPU9250_ACC_X_RAW, 2));
            for (quint32 n = 0; n < 3; ++n)
                writer->addScalarSample(n, n);
            writer->saveAndReleaseData();
        }
        // A track file of that version, whose description differs from the catalogue.
        QByteArray file;
        {
            QDataStream s(&file, QIODevice::WriteOnly);
            s.setVersion(QDataStream::Qt_5_9);
            s << version << qint8(0) << qint32(0x110) << quint16(7) << false << qint8(3) << qint8(5) << 2.0
              << QString("mg") << QString("Old") << QString("OldVar");
            if (version > 20160612)
                s << qint32(0);
            if (version > 20170409)
                s << quint64(0x1a) << quint64(0x2b);
            if (version > 20180530)
                s << qint32(2) << QString("1a_2b_110_0.zdtc") << QString("1a_2b_110_1.zdtc");
        }
        const QString path = Track::dataPath() + "1a/2b/1a_2b_110.zdst";
        QVERIFY(writeFile(path, file));

        // The owner sets the ids; files before 20170410 carry none.
        std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_X_RAW, 2));
        QVERIFY(t->loadSelfFromDisk());
        QCOMPARE(t->getMeasurementId(), quint64(0x1a));
        QCOMPARE(t->getDeviceSerial(), quint64(0x2b));
        // The catalogue's description holds; the unit's settings stay as stored.
        QCOMPARE(t->getLabel(), QString("Acc. X"));
        QCOMPARE(t->getUnit(), QString("g"));
        QCOMPARE(t->getVarName(), QString("AccX"));
        QCOMPARE(t->getScaleFactor(), 1.0);
        QCOMPARE(t->getSigned(), true);
        QCOMPARE(t->getTrackWidth(), quint8(3));
        QCOMPARE(t->getConfigIndex(), quint8(5));
        QCOMPARE(t->getDownSamplingFactor(), quint16(7));
        QCOMPARE(chunkFileNames(t.get()), (QStringList { "1a_2b_110_0", "1a_2b_110_1" }));
        QCOMPARE(t->getNumberOfChunksCounter(), 2u);
        const QByteArray now = readFile(path);
        QCOMPARE(now != file, rewritten);
        if (rewritten)
            QCOMPARE(now.left(8), QByteArray::fromHex("000000000134139b"));
    }

    void scaleFactorFromSamplingMode_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("config");
        QTest::addColumn<double>("scale");
        QTest::newRow("acc xyz, high range") << int(Track::MPU9250_ACC_XYZ_RAW) << 4 << 1.0 / 2048;
        QTest::newRow("acc x, low range") << int(Track::MPU9250_ACC_X_RAW) << 0 << 1.0 / 16384;
        QTest::newRow("acc mpl, mode 7") << int(Track::MPU9250_ACC_X_MPL) << 7 << 1.0;
        QTest::newRow("gyr x, mode 3") << int(Track::MPU9250_GYR_X_RAW) << 3 << 1.0 / 16.4;
        QTest::newRow("gyr xyz, mode 1") << int(Track::MPU9250_GYR_XYZ_RAW) << 1 << 1.0 / 32.8;
        QTest::newRow("fusion") << int(Track::MPU9250_FUS_MAD) << 2 << 1.0 / 65536;
        QTest::newRow("magnetometer: unchanged") << int(Track::MPU9250_MAG_X_RAW) << 3 << -1.0;
    }
    void scaleFactorFromSamplingMode()
    {
        QFETCH(int, id);
        QFETCH(int, config);
        QFETCH(double, scale);
        std::unique_ptr<Track> t(Track::constructFromID(Track::TrackIDs(id)));
        const double before = t->getScaleFactor();
        t->setConfigIndex(quint8(config));
        const double expected = scale < 0 ? before : scale;
        QCOMPARE(t->getScaleFactor(), expected);
        for (VectorIndex* c : t->getVectorIndices())
            QCOMPARE(c->ScaleFactor, expected);
    }

    void constructsSquatJumpTrack()
    {
        std::unique_ptr<Track> t(Track::constructFromID(Track::DSP_SQUAT_JUMP_TIME));
        QVERIFY(qobject_cast<SquatJumpTrack*>(t.get()));
        QCOMPARE(t->postProcessScalarValue(0, 500), 30.65625);
        std::unique_ptr<Track> plain(Track::constructFromID(Track::MPU9250_ACC_X_RAW));
        QVERIFY(!qobject_cast<SquatJumpTrack*>(plain.get()));
    }

    void activityClassText()
    {
        std::unique_ptr<Track> classes(Track::constructFromID(Track::DSP_KEVRO_CLASS_2s));
        const QString name = VelkorHelper::getInstance()->getActivityClassName(3);
        QVERIFY(!name.isEmpty());
        QCOMPARE(classes->getStringRepresentation(3.7), " " + name + " ");
        std::unique_ptr<Track> other(Track::constructFromID(Track::MPU9250_ACC_X_RAW));
        QCOMPARE(other->getStringRepresentation(3.7), QString());
    }

    void refusesIdsOfZero_data()
    {
        QTest::addColumn<quint64>("serial");
        QTest::addColumn<quint64>("measurement");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("message");
        QTest::newRow("serial") << quint64(0) << quint64(0) << 0 << "Track with DeviceSerial 0 was tried to be stored, aborting! ";
        QTest::newRow("measurement") << quint64(5) << quint64(0) << 0x110 << "Track with measurementId 0 was tried to be stored, aborting! ";
        QTest::newRow("track id") << quint64(5) << quint64(6) << 0 << "Track with trackId 0 was tried to be stored, aborting! ";
    }
    void refusesIdsOfZero()
    {
        QFETCH(quint64, serial);
        QFETCH(quint64, measurement);
        QFETCH(int, id);
        QFETCH(QString, message);
        std::unique_ptr<Track> t(makeTrack(Track::TrackIDs(id), 100, measurement, serial));
        t->setTrackId(Track::TrackIDs(id));
        QTest::ignoreMessage(QtCriticalMsg, message.toUtf8().constData());
        QVERIFY(!t->saveToDisk());
        QVERIFY(!QFileInfo::exists(t->getAbsoluteFileName()));
    }

    void chunksFillToCapacityReopenAndContinueNumbering()
    {
        std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_X_RAW, 100));
        for (quint32 n = 0; n < 100; ++n)
            t->addScalarSample(n, n);
        QCOMPARE(t->getTrackChunks().size(), 1);
        TrackChunk* first = t->getTrackChunks().first();
        QCOMPARE(first->getNumberOfSamples(), 100u);
        QVERIFY(QFileInfo::exists(first->getAbsoluteFileName())); // a full chunk is saved at once
        t->addScalarSample(100, 100);
        QCOMPARE(chunkFileNames(t.get()), (QStringList { "1a_2b_110_0", "1a_2b_110_1" }));

        for (quint32 n = 101; n < 150; ++n)
            t->addScalarSample(n, n);
        t->saveAndReleaseData();
        QVERIFY(!t->getCurrentChunk());
        t->addScalarSample(150, 150);
        TrackChunk* reopened = t->getCurrentChunk();
        QCOMPARE(reopened->getChunkNumber(), 1u);
        QCOMPARE(reopened->getNumberOfSamples(), 51u);
        QCOMPARE(reopened->getUsageCount(), 1u); // pinned as the open chunk
        t->saveAndReleaseData();

        // After a reload the last chunk fills up and the next one gets number 2.
        t = reload(Track::MPU9250_ACC_X_RAW, 100);
        QCOMPARE(chunkFileNames(t.get()), (QStringList { "1a_2b_110_0", "1a_2b_110_1" }));
        for (quint32 n = 151; n < 201; ++n)
            t->addScalarSample(n, n);
        QCOMPARE(chunkFileNames(t.get()), (QStringList { "1a_2b_110_0", "1a_2b_110_1", "1a_2b_110_2" }));
        QCOMPARE(t->getTrackChunks().at(1)->getNumberOfSamples(), 100u);
        QCOMPARE(t->getTrackChunks().at(2)->getMinSample(), 200u);
    }

    // Samples collected in a batch reach the track only when stored, and then as single adds in
    // the same order store them: chunks filled and closed alike, a repeated number replaced, a
    // vector of another width kept apart; switching the track stores into the old one first.
    void appendBatchStoresLikeSingleAdds()
    {
        // Runs that go in at once (ascending, above the open chunk's last) and numbers that do
        // not (a repeat, a number below the last, a run cut by a full chunk).
        const QList<QList<quint32>> stores { { 1, 2, 3, 3, 4, 5, 9, 10, 11 }, { 6, 12, 13, 7, 14 } };
        std::unique_ptr<Track> single(makeTrack(Track::K77_POSITION, 4, 0x1a, 0x31));
        std::unique_ptr<Track> batched(makeTrack(Track::K77_POSITION, 4, 0x1a, 0x32));
        TrackAppendBatch batch;
        batch.setTrack(batched.get());
        int i = 0;
        for (const QList<quint32>& numbers : stores) {
            for (quint32 n : numbers) {
                single->addScalarSample(n, 0.5 * i - 2);
                batch.addScalar(n, 0.5 * i - 2);
                ++i;
            }
            if (&numbers == &stores.first()) {
                QCOMPARE(batched->getNumberOfSamples(), 0u);
                QCOMPARE(batch.pendingSamples(), size_t(numbers.size()));
            }
            batch.store();
            QCOMPARE(batch.pendingSamples(), size_t(0));
        }
        QCOMPARE(batched->getScalarSamplePairs(0, 100), single->getScalarSamplePairs(0, 100));
        QCOMPARE(chunkFileNames(batched.get()).size(), chunkFileNames(single.get()).size());
        for (int c = 0; c < single->getTrackChunks().size(); ++c) {
            const TrackChunk* expected = single->getTrackChunks().at(c);
            const TrackChunk* got = batched->getTrackChunks().at(c);
            QCOMPARE(got->getNumberOfSamples(), expected->getNumberOfSamples());
            QCOMPARE(got->getMinSample(), expected->getMinSample());
            QCOMPARE(got->getMaxSample(), expected->getMaxSample());
            QCOMPARE(got->getMinSampleValue(), expected->getMinSampleValue());
            QCOMPARE(got->getMaxSampleValue(), expected->getMaxSampleValue());
        }

        std::unique_ptr<Track> vectors(makeTrack(Track::K77_BED_SENSOR_TRACK_RAW, 100, 0x1a, 0x33));
        const double wide[3] = { 1, 2, 3 };
        const double narrow[2] = { 7, 8 };
        batch.setTrack(vectors.get());
        QCOMPARE(batched->getNumberOfSamples(), 14u - 1u); // number 3 twice
        batch.addVector(1, wide, 3);
        batch.addVector(2, narrow, 2);
        batch.addVector(3, wide, 3);
        batch.setTrack(nullptr); // stores into the vector track
        const auto stored = vectors->getVectorSamplePairs(0, 100);
        QCOMPARE(stored.first, (QList<quint32> { 1, 2, 3 }));
        QCOMPARE(stored.second, (QList<QList<double>> { { 1, 2, 3 }, { 7, 8 }, { 1, 2, 3 } }));
        batch.addScalar(4, 1.0); // no track: nothing collected
        QCOMPARE(batch.pendingSamples(), size_t(0));
    }

    void requestsPinAtMostFourAndReleaseOnlyTheirOwn()
    {
        std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_X_RAW, 10));
        for (quint32 n = 0; n < 61; ++n)
            t->addScalarSample(n, n); // six full chunks and the open seventh
        const QList<TrackChunk*> chunks = t->getTrackChunks();
        QCOMPARE(chunks.size(), 7);
        TrackChunk* open = t->getCurrentChunk();
        QCOMPARE(open, chunks.last());

        QTest::ignoreMessage(QtCriticalMsg, "Data request wanted to load too many track chunks at once.");
        t->requestData(0, 0xFFFFFFFF);
        const QList<quint32> pinned { 1, 1, 1, 1, 0, 0, 1 };
        for (int i = 0; i < chunks.size(); ++i)
            QCOMPARE(chunks.at(i)->getUsageCount(), pinned.at(i));

        Track::DataRequest other = t->pinData(5, 5); // another reader
        QCOMPARE(other.pinnedChunks(), 1);
        t->releaseData(0, 0xFFFFFFFF);
        const QList<quint32> after { 1, 0, 0, 0, 0, 0, 1 };
        for (int i = 0; i < chunks.size(); ++i)
            QCOMPARE(chunks.at(i)->getUsageCount(), after.at(i));
        // A release without a request of its own drops nothing, the writer's pin included.
        t->releaseData(0, 0xFFFFFFFF);
        QCOMPARE(open->getUsageCount(), 1u);
        t->releaseChunk(open);
        QVERIFY(open->hasSamplesInMemory());
        other.release();
        QCOMPARE(chunks.first()->getUsageCount(), 0u);

        // The walk ends at the first chunk whose last sample reaches the second argument.
        t->requestData(30, 15);
        QCOMPARE(chunks.at(1)->getUsageCount(), 1u);
        QCOMPARE(chunks.at(2)->getUsageCount(), 0u);
        t->releaseData(30, 15);
        QCOMPARE(chunks.at(1)->getUsageCount(), 0u);

        // An idle chunk is released and filed as not loaded, and loads again on request.
        t->releaseChunk(chunks.first());
        QVERIFY(!chunks.first()->hasSamplesInMemory());
        QVERIFY(!t->getLoadedTrackChunks().values().contains(chunks.first()));
        Track::DataRequest again = t->pinData(0, 9);
        QVERIFY(chunks.first()->hasSamplesInMemory());
        QCOMPARE(chunks.first()->getScalarSamplePairs(0, 9).first.size(), 10);
    }

    void chunksWithTheSameFirstSampleAreKept()
    {
        std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_X_RAW, 3));
        for (int pass = 0; pass < 2; ++pass) {
            for (quint32 n = 0; n < 3; ++n)
                t->addScalarSample(n, pass * 10 + n);
        }
        t->saveAndReleaseData();
        QCOMPARE(chunkFileNames(t.get()), (QStringList { "1a_2b_110_0", "1a_2b_110_1" }));
        t = reload(Track::MPU9250_ACC_X_RAW, 3);
        const QList<TrackChunk*> chunks = t->getTrackChunks();
        QCOMPARE(chunks.size(), 2);
        QCOMPARE(chunks.at(1)->getScalarSamplePairs(0, 2).second, (QList<double> { 10, 11, 12 }));
    }

    void unreadableChunkKeepsItsNameAndIsNeverOverwritten()
    {
        {
            std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_X_RAW, 3));
            for (quint32 n = 0; n < 5; ++n)
                t->addScalarSample(n, n);
            t->saveAndReleaseData();
        }
        const QString damaged = Track::dataPath() + "1a/2b/110/1a_2b_110_1.zdtc";
        const QByteArray garbage("not a chunk");
        QVERIFY(writeFile(damaged, garbage));

        std::unique_ptr<Track> t = reload(Track::MPU9250_ACC_X_RAW, 3);
        QCOMPARE(chunkFileNames(t.get()), (QStringList { "1a_2b_110_0", "1a_2b_110_1" }));
        t->addScalarSample(5, 5); // the last chunk cannot be reopened: a new number
        QCOMPARE(t->getCurrentChunk()->getChunkNumber(), 2u);
        t->saveAndReleaseData();
        QCOMPARE(readFile(damaged), garbage);
        t = reload(Track::MPU9250_ACC_X_RAW, 3);
        QCOMPARE(chunkFileNames(t.get()), (QStringList { "1a_2b_110_0", "1a_2b_110_2", "1a_2b_110_1" }));
    }

    void unreadableTrackFileFindsItsChunks()
    {
        {
            std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_X_RAW, 3));
            for (quint32 n = 0; n < 6; ++n)
                t->addScalarSample(n, n);
            t->saveAndReleaseData();
        }
        QVERIFY(writeFile(Track::dataPath() + "1a/2b/1a_2b_110.zdst", QByteArray("broken")));
        std::unique_ptr<Track> t = reload(Track::MPU9250_ACC_X_RAW, 3);
        QCOMPARE(chunkFileNames(t.get()), (QStringList { "1a_2b_110_0", "1a_2b_110_1" }));
        t->addScalarSample(6, 6);
        QCOMPARE(t->getCurrentChunk()->getChunkNumber(), 2u);

        // A new track that never read its file does not number over existing chunk files either.
        std::unique_ptr<Track> fresh(makeTrack(Track::MPU9250_ACC_X_RAW, 3));
        fresh->addScalarSample(100, 1);
        QVERIFY(fresh->getCurrentChunk()->getChunkNumber() >= 2u);
    }

    // The state tracks are saved every second while their record changes only with the chunk
    // list: the record file is replaced when its bytes change or the file is gone, not otherwise.
    void unchangedRecordIsNotWrittenAgain()
    {
        QHash<QString, int> commits;
        SafeSaveFile::setFailureInjector([&commits](const QString& fileName) {
            ++commits[QFileInfo(fileName).fileName()];
            return false;
        });
        std::unique_ptr<Track> t(makeTrack(Track::K77_STATE, 4));
        const QString record = QStringLiteral("1a_2b_70f.zdst");
        // A level with a right-hand point that moves on every second, saved each time.
        t->addScalarSample(0, 0.0);
        t->addScalarSample(1, 1.0);
        t->saveAndReleaseData();
        QCOMPARE(commits.value(record), 1);
        for (quint32 n = 2; n < 4; ++n) {
            t->requestData(n - 1, n - 1);
            TrackChunk* chunk = t->removeSample(n - 1);
            QVERIFY(chunk);
            if (chunk != t->getCurrentChunk())
                chunk->saveToDisk();
            t->releaseData(n - 1, n - 1);
            t->addScalarSample(n, 1.0);
            t->saveAndReleaseData();
        }
        QCOMPARE(commits.value(record), 1);
        QVERIFY(commits.value(QStringLiteral("1a_2b_70f_0.zdtc")) >= 3); // the samples did change

        // A new chunk changes the record; a record file removed from outside is written again.
        t->addScalarSample(4, 1.0);
        t->addScalarSample(5, 1.0);
        t->addScalarSample(6, 1.0);
        t->saveAndReleaseData();
        QCOMPARE(commits.value(record), 2);
        QVERIFY(QFile::remove(t->getAbsoluteFileName()));
        QVERIFY(t->saveToDisk());
        QCOMPARE(commits.value(record), 3);
        QVERIFY(t->saveToDisk());
        QCOMPARE(commits.value(record), 3);
        SafeSaveFile::setFailureInjector(nullptr);

        std::unique_ptr<Track> reloaded = reload(Track::K77_STATE, 4);
        QCOMPARE(chunkFileNames(reloaded.get()), (QStringList { "1a_2b_70f_0", "1a_2b_70f_1" }));
        bool exact = false;
        reloaded->requestData(6, 6);
        QCOMPARE(reloaded->getScalarSample(6, &exact, nullptr, 0, Track::Left, nullptr), 1.0);
        QVERIFY(exact);
        reloaded->releaseData(6, 6);
    }

    // Old chunks that are unloaded and idle give up their objects; the track keeps an index
    // entry for each. Counting, lookups, plot windows, requests and the record read the same
    // as before; a chunk comes back from its file when its range is read, and saves the same
    // bytes.
    void oldChunksRetireAndComeBackFromTheirFiles()
    {
        std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_X_RAW, 10));
        // Every chunk stays loaded at first (the writer and readers would give back all but four).
        t->lockChunkRelease();
        for (quint32 n = 0; n < 55; ++n)
            t->addScalarSample(n, 0.5 * n - 7.0); // five full chunks and the open sixth
        QVERIFY(t->saveToDisk());
        const QByteArray record = readFile(t->getAbsoluteFileName());
        const QList<TrackChunk*> chunks = t->getTrackChunks();
        QCOMPARE(chunks.size(), 6);
        const QByteArray chunkTwo = readFile(chunks.at(2)->getAbsoluteFileName());
        const auto everything = t->getScalarSamplePairs(0, 54);
        QCOMPARE(everything.first.size(), 55);
        // What the chunk registry does: release the idle loaded chunks, then retire.
        auto retireIdle = [&t]() {
            for (TrackChunk* c : t->getLoadedTrackChunks())
                t->releaseChunk(c);
            return t->retireIdleChunks(0);
        };

        // Loaded chunks, the open chunk and pinned chunks stay objects.
        QCOMPARE(t->retireIdleChunks(0), 0);
        t->unlockChunkRelease();
        QPointer<TrackChunk> gone(chunks.at(3));
        Track::DataRequest pin = t->pinData(15, 15);
        QCOMPARE(retireIdle(), 4);
        QVERIFY(gone.isNull());
        QCOMPARE(t->retiredChunkCount(), 4);
        QCOMPARE(t->liveChunkCount(), 2);
        pin.release();
        QCOMPARE(retireIdle(), 1);

        QCOMPARE(t->getNumberOfSamples(), 55u);
        QCOMPARE(t->getMinSampleNumber(), 0u);
        QCOMPARE(t->getMaxSampleNumber(), 54u);
        // The record lists the retired chunks as before, byte for byte.
        QVERIFY(QFile::remove(t->getAbsoluteFileName()));
        QVERIFY(t->saveToDisk());
        QCOMPARE(readFile(t->getAbsoluteFileName()).toHex(), record.toHex());

        // A single lookup brings back the one chunk it reads.
        bool exact = false;
        QCOMPARE(t->getScalarSample(23, &exact, nullptr, 0, Track::Left, nullptr), 0.5 * 23 - 7.0);
        QVERIFY(exact);
        QCOMPARE(t->retiredChunkCount(), 4);
        // Ranges and plot windows over retired chunks read the same samples.
        QCOMPARE(t->getScalarSamplePairs(0, 54), everything);
        QCOMPARE(t->retiredChunkCount(), 0);
        QCOMPARE(retireIdle(), 5);
        QList<double> visited;
        t->visitScalarSamples(7, 38, [&visited](const quint32*, const double* values, size_t count) {
            for (size_t i = 0; i < count; ++i)
                visited.append(values[i]);
            return true;
        });
        QCOMPARE(visited, everything.second.mid(7, 32));
        QCOMPARE(retireIdle(), 4);
        QCOMPARE(t->getSampleNumbers(44, 54), everything.first.mid(44));
        QCOMPARE(retireIdle(), 1);
        // A request pins the chunks of its range, from the one holding its start.
        {
            Track::DataRequest request = t->pinData(12, 31);
            QCOMPARE(request.pinnedChunks(), 3);
            QCOMPARE(t->retiredChunkCount(), 2);
        }
        QCOMPARE(retireIdle(), 3);

        // A sample removed from a retired chunk and put back: the chunk saves the same bytes.
        {
            Track::DataRequest request = t->pinData(23, 23);
            TrackChunk* revived = t->removeSample(23);
            QVERIFY(revived);
            QCOMPARE(revived->getChunkNumber(), 2u);
            QCOMPARE(revived->getNumberOfSamples(), 9u);
            revived->AddScalarSample(23, 0.5 * 23 - 7.0);
            QVERIFY(revived->saveToDisk());
            QCOMPARE(readFile(revived->getAbsoluteFileName()).toHex(), chunkTwo.toHex());
        }
        QCOMPARE(retireIdle(), 1);
        t->saveAndReleaseData();
        QCOMPARE(readFile(t->getAbsoluteFileName()).toHex(), record.toHex());

        // The open chunk is reopened after a close, new chunks number on after the retired
        // ones, and a reload reads them all.
        retireIdle();
        for (quint32 n = 55; n < 65; ++n)
            t->addScalarSample(n, 0.5 * n - 7.0);
        QCOMPARE(t->getCurrentChunk()->getChunkNumber(), 6u);
        t->saveAndReleaseData();
        std::unique_ptr<Track> reloaded = reload(Track::MPU9250_ACC_X_RAW, 10);
        QCOMPARE(chunkFileNames(reloaded.get()),
                 (QStringList { "1a_2b_110_0", "1a_2b_110_1", "1a_2b_110_2", "1a_2b_110_3", "1a_2b_110_4",
                                "1a_2b_110_5", "1a_2b_110_6" }));
        QCOMPARE(reloaded->getScalarSamplePairs(0, 54), everything);
        QCOMPARE(reloaded->getNumberOfSamples(), 65u);
    }

    // A released annotation chunk still holds its maps; they are read again only after a load
    // from its file, so the retired chunk gives them up and reads the same maps back.
    void retiredAnnotationChunksReadTheirMapsBack()
    {
        std::unique_ptr<Track> t(makeTrack(Track::USER_TAG_ONE, 2));
        for (quint32 n = 0; n < 5; ++n)
            t->AddVariantMapSample(n * 10, QVariantMap { { "text", QString("tag %1").arg(n) }, { "n", n } });
        t->saveAndReleaseData();
        const auto before = t->getVariantMapSamplePairs(0, 40);
        QCOMPARE(before.first.size(), 5);
        for (TrackChunk* c : t->getLoadedTrackChunks())
            t->releaseChunk(c);
        QCOMPARE(t->retireIdleChunks(0), 2);
        QCOMPARE(t->getNumberOfSamples(), 5u);
        QCOMPARE(t->getVariantMapSamplePairs(0, 40), before);
    }

    void lockOrderIsChecked()
    {
        LockOrder::setChecking(true);
        const quint64 before = LockOrder::violations();
        std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_X_RAW, 4));
        for (quint32 n = 0; n < 10; ++n)
            t->addScalarSample(n, n);
        t->requestData(0, 9);
        t->getTrackChunks().first()->getScalarSample(1, nullptr, nullptr, 0, Track::Left, nullptr);
        t->releaseData(0, 9);
        t->saveAndReleaseData();
        QCOMPARE(LockOrder::violations(), before);

        // A chunk-list lock taken while holding a chunk's sample lock is reported.
        std::unique_ptr<Track> other(makeTrack(Track::MPU9250_ACC_Y_RAW, 4));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Lock order violated"));
        {
            OrderedLocker sample(t->getTrackChunks().first()->getSampleMutex(), LockOrder::ChunkSamples, "test");
            ChunkListLocker list(other.get(), "test");
        }
        QCOMPARE(LockOrder::violations(), before + 1);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestTrack)
#include "tst_track.moc"
