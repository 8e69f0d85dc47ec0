// Track chunks: the "zdtc" record byte for byte and at its version gates, header-only reads,
// the sample searches and ranges, removals with re-filing, release and pins.
#include "Datalayer/Tracks/TrackChunk.h"
#include "TrackFixtures.h"
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

#include <QDataStream>
#include <QFileInfo>
#include <QtEndian>
#include <QtTest/QtTest>

#include <limits>
#include <memory>

using namespace TrackFixtures;

namespace {

// A hand-made record: big-endian fields appended one by one.
struct Bytes
{
    QByteArray b;
    // qToBigEndian fixes the byte order whatever the host is, matching QDataStream's default. Each
    // appender returns *this so that a record can be written as one chain, in file order.
    Bytes& u64(quint64 v)
    {
        char x[8];
        qToBigEndian(v, x);
        b.append(x, 8);
        return *this;
    }
    // Always four bytes: 77 becomes 00 00 00 4d.
    Bytes& u32(quint32 v)
    {
        char x[4];
        qToBigEndian(v, x);
        b.append(x, 4);
        return *this;
    }
    Bytes& u8(quint8 v)
    {
        b.append(char(v));
        return *this;
    }
    // Copies the bit pattern instead of converting the value: 1.0 goes out as 3ff0000000000000,
    // where a cast to quint64 would give the integer 1.
    Bytes& f64(double v)
    {
        quint64 bits;
        memcpy(&bits, &v, 8);
        return u64(bits);
    }
    // Laid out as QDataStream stores a QString: the length in bytes, not characters, then UTF-16
    // with the high byte first. "k" becomes 00 00 00 02 00 6b.
    Bytes& str(const QString& s)
    {
        u32(quint32(s.size() * 2));
        for (QChar c : s) {
            b.append(char(c.unicode() >> 8));
            b.append(char(c.unicode() & 0xff));
        }
        return *this;
    }
};

// Header of a Scalar chunk of measurement 0x1a, unit 0x2b, track 0x110.
Bytes header(quint64 version, quint32 first, quint32 last, quint32 count)
{
    Bytes h;
    // The two doubles are fixed at 1.0 and 3.0, the lowest and highest scalar values that
    // versionGates() appends. The count is whatever the caller passes and is not checked against
    // the samples that follow, so a test can make the header promise data that is not there.
    h.u64(version).u64(0x1a).u64(0x2b).u32(0x110).u32(0).u32(first).u32(last).f64(1.0).f64(3.0).u32(count).u8(0);
    return h;
}

} // namespace

// Most tests build a TrackChunk directly on m_track. The last constructor argument is true for a
// chunk open for writing and false for one that reads its file; readers are given 0xFFFFFFFF as
// first sample number until a load replaces it.
class TestTrackChunk : public QObject
{
    Q_OBJECT

private:
    // Chunks get this as a raw pointer, so a test that needs another capacity must replace the
    // track before it constructs its chunk.
    std::unique_ptr<Track> m_track;

    // A chunk of m_track opened for writing, holding the given scalar samples.
    std::unique_ptr<TrackChunk> writingChunk(const QList<QPair<quint32, double>>& samples, TrackType type = Scalar)
    {
        // The chunk is left as the current, open one, so a test that wants its data released must
        // first call setIsCurrentChunk(false).
        std::unique_ptr<TrackChunk> c(new TrackChunk(m_track.get(), 0, 0, 0, type, 0, 0, false, true));
        for (const auto& s : samples)
            c->AddScalarSample(s.first, s.second);
        return c;
    }

private slots:
    // Qt Test runs this before every test function and every data row, so no row sees the files or
    // settings of another.
    void init()
    {
        VelkorTest::TestEnvironment::clearSettings();
        useFreshSession(QTest::currentTestFunction());
        // The second argument is the chunk capacity. It is far above what the tests here add, so a
        // chunk fills only where a test makes a smaller track.
        m_track.reset(makeTrack(Track::MPU9250_ACC_X_RAW, 99968));
    }
    // The chunks local to a test are gone by the time this runs, so none outlives its track.
    void cleanup() { m_track.reset(); }

    void fileNames_data()
    {
        QTest::addColumn<quint32>("number");
        QTest::addColumn<QString>("relative");
        QTest::newRow("first chunk") << 0u << "Data/1a/2b/113/1a_2b_113_0.zdtc";
        // The ids in the name are hexadecimal but the chunk number is not: chunk 10 ends in _10,
        // not _a.
        QTest::newRow("chunk ten, decimal") << 10u << "Data/1a/2b/113/1a_2b_113_10.zdtc";
    }
    void fileNames()
    {
        QFETCH(quint32, number);
        QFETCH(QString, relative);
        // A null track is enough here because the name is built from the ids alone.
        TrackChunk c(nullptr, 0x1a, 0x2b, 0x113, Scalar, number, 0, false, false);
        // The five characters cut off are the closing "Data/" of the data path, which the expected
        // relative path brings along itself.
        QCOMPARE(c.getAbsoluteFileName(), Track::dataPath().chopped(5) + relative);
        QCOMPARE(c.fileEnding(), QString("zdtc"));
    }

    // Compares with fixed bytes instead of reading the file back, because a change made to writer
    // and reader alike would pass a round trip and still leave existing files unreadable.
    void goldenScalarChunk()
    {
        TrackChunk c(m_track.get(), 0x1a, 0x2b, 0x113, Scalar, 0, 0, false, true);
        c.AddScalarSample(10, 1.5);
        c.AddScalarSample(15, 2.5);
        c.AddScalarSample(20, -1.0);
        QVERIFY(c.saveToDisk());
        const QByteArray expected = QByteArray::fromHex(
            "000000000134139b000000000000001a000000000000002b00000113000000000000000a00000014"
            "bff0000000000000400400000000000000000003000000000300000014bff0000000000000000000"
            "0f40040000000000000000000a3ff8000000000000000000000000000000018680");
        // Compared as hex text so that a mismatch prints readably.
        QCOMPARE(readFile(c.getAbsoluteFileName()).toHex(), expected.toHex());
    }

    // One value is an int and the other a string, so the record covers two different QVariant
    // encodings besides the map layout.
    void goldenMapChunk()
    {
        TrackChunk c(m_track.get(), 0x1a, 0x2b, 0x801, VariantMap, 0, 0, false, true);
        c.AddVariantMapSampleNew(5, QVariantMap { { "a", 1 } });
        c.AddVariantMapSampleNew(9, QVariantMap { { "b", QString("x") } });
        QVERIFY(c.saveToDisk());
        const QByteArray expected = QByteArray::fromHex(
            "000000000134139b000000000000001a000000000000002b00000801000000000000000500000009"
            "7fefffffffffffffffefffffffffffff000000020300000000000000000000000200000009000000"
            "010000000200620000000a0000000002007800000005000000010000000200610000000200000000"
            "0100018680");
        QCOMPARE(readFile(c.getAbsoluteFileName()).toHex(), expected.toHex());
    }

    void versionGates_data()
    {
        QTest::addColumn<quint64>("version");
        QTest::addColumn<int>("mapSamples");
        QTest::addColumn<quint32>("capacity");
        // The file always carries one map sample and capacity 77 when its version has them.
        QTest::newRow("20170927: no map samples, track capacity") << quint64(20170927) << 0 << 500u;
        // The rows sit right at the gates: 20170927 is the last version without map samples,
        // 20171004 the last without a stored capacity, and 20171005 the first that has both.
        QTest::newRow("20171004: map samples, track capacity") << quint64(20171004) << 1 << 500u;
        QTest::newRow("20171005: map samples and capacity") << quint64(20171005) << 1 << 77u;
        QTest::newRow("current") << quint64(20190107) << 1 << 77u;
    }
    void versionGates()
    {
        QFETCH(quint64, version);
        QFETCH(int, mapSamples);
        QFETCH(quint32, capacity);
        // 500 differs from the 77 in the file, so the result shows whether the capacity came from
        // the track or from the record.
        m_track.reset(makeTrack(Track::MPU9250_ACC_X_RAW, 500));
        Bytes f = header(version, 4, 6, 2);
        // Entry count, then number and value pairs: 6 is 3.0 and 4 is 1.0. The getter must still
        // return them in ascending order.
        f.u32(2).u32(6).f64(3.0).u32(4).f64(1.0); // scalar map, highest first
        // One entry for sample 5: a list length of 2, then the two doubles.
        f.u32(1).u32(5).u32(2).f64(7.0).f64(8.0); // vector map
        if (version > 20170927) {
            // One entry for sample 4, holding a map with one key. The value is a streamed
            // QVariant: type id 2 for int, a null flag of 0, then the number 9.
            f.u32(1).u32(4).u32(1).str("k").u32(2).u8(0).u32(9); // {"k": 9}
            if (version > 20171004)
                f.u32(77);
        }
        TrackChunk c(m_track.get(), 0x1a, 0x2b, 0x110, Scalar, 0, 0xFFFFFFFF, false, false);
        // Written under the chunk's own file name, since loadSelfFromDisk() looks there.
        QVERIFY(writeFile(c.getAbsoluteFileName(), f.b));
        QVERIFY(c.loadSelfFromDisk());
        const auto scalars = c.getScalarSamplePairs(0, 0xFFFFFFFF);
        QCOMPARE(scalars.first, (QList<quint32> { 4, 6 }));
        QCOMPARE(scalars.second, (QList<double> { 1.0, 3.0 }));
        QCOMPARE(c.getVectorSamplePairs(0, 0xFFFFFFFF).second, (QList<QList<double>> { { 7.0, 8.0 } }));
        QCOMPARE(c.getVariantMapSamplePairs(0, 0xFFFFFFFF).first.size(), mapSamples);
        QCOMPARE(c.getMaxChunkSamples(), capacity);
        QCOMPARE(c.getMinSample(), 4u);
        // The record holds two scalars, one vector and at times a map sample, yet the answer stays
        // 2: the count comes from the header and is not summed over the sample maps.
        QCOMPARE(c.getNumberOfSamples(), 2u);
    }

    void metadataOnlyReadKnowsHeaderAndNeverWrites()
    {
        TrackChunk writer(m_track.get(), 0x1a, 0x2b, 0x110, Scalar, 0, 0, false, true);
        for (quint32 n : { 3u, 4u, 9u })
            writer.AddScalarSample(n, n);
        QVERIFY(writer.saveToDisk());
        const QByteArray before = readFile(writer.getAbsoluteFileName());

        TrackChunk c(m_track.get(), 0x1a, 0x2b, 0x110, Scalar, 0, 0xFFFFFFFF, false, false);
        // The mode must be set before the load, which decides by it whether to read the samples.
        c.setLoadMode(Storable::MetaDataOnly);
        QVERIFY(c.loadManualFromDisk(c.getAbsoluteFileName()));
        QCOMPARE(c.getMinSample(), 3u);
        QCOMPARE(c.getMaxSample(), 9u);
        QCOMPARE(c.getNumberOfSamples(), 3u);
        QVERIFY(!c.hasSamplesInMemory());
        // Saving reports success but must not touch the file: writing from a chunk that knows only
        // its header would replace three stored samples with none.
        QVERIFY(c.saveToDisk());
        QCOMPARE(readFile(c.getAbsoluteFileName()), before);
        // A removal on samples that are not in memory leaves the header alone.
        c.removeFirstSample();
        QCOMPARE(c.getNumberOfSamples(), 3u);
        QCOMPARE(c.getMinSample(), 3u);
    }

    void addToUnloadedChunkLoadsItFirst()
    {
        {
            TrackChunk writer(m_track.get(), 0x1a, 0x2b, 0x110, Scalar, 0, 0, false, true);
            writer.AddScalarSample(1, 1.0);
            writer.AddScalarSample(2, 2.0);
            QVERIFY(writer.saveToDisk());
        }
        TrackChunk c(m_track.get(), 0x1a, 0x2b, 0x110, Scalar, 0, 0xFFFFFFFF, false, false);
        c.setLoadMode(Storable::MetaDataOnly);
        QVERIFY(c.loadManualFromDisk(c.getAbsoluteFileName()));
        // Samples 1 and 2 are still only on disk here. If the add did not read them first, the
        // save below would leave a file with sample 3 alone.
        c.AddScalarSample(3, 3.0);
        QVERIFY(c.saveToDisk());
        // A fresh chunk, so the numbers come from the file and not from the memory of the chunk
        // that wrote it. It loads itself on the first read.
        TrackChunk reader(m_track.get(), 0x1a, 0x2b, 0x110, Scalar, 0, 0xFFFFFFFF, false, false);
        QCOMPARE(reader.getScalarSamplePairs(0, 10).first, (QList<quint32> { 1, 2, 3 }));
    }

    void unreadableChunkIsNeverSavedOver()
    {
        TrackChunk c(m_track.get(), 0x1a, 0x2b, 0x110, Scalar, 0, 0xFFFFFFFF, false, false);
        // The header is well formed and promises six samples, but the entry count after it is
        // 0x7fffffff with no entries behind it, so the load fails only once it reaches the
        // samples.
        const QByteArray garbage = header(20190107, 0, 5, 6).b + QByteArray::fromHex("7fffffff");
        QVERIFY(writeFile(c.getAbsoluteFileName(), garbage));
        // Must be registered before the call that logs; Qt Test also fails the test if the message
        // never comes, so this checks that the failure is reported.
        QTest::ignoreMessage(QtCriticalMsg, " failed to load chunk!");
        bool exact = true;
        QCOMPARE(c.getScalarSample(1, &exact, nullptr, 0, Track::Left, nullptr), 0.0);
        QVERIFY(exact); // not written on a failed load
        QVERIFY(c.isUnreadable());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Refusing to add a sample"));
        c.AddScalarSample(1, 1.0);
        // The return value is left open; what counts is that the bytes on disk stay as they were.
        c.saveToDisk();
        QCOMPARE(readFile(c.getAbsoluteFileName()), garbage);
    }

    void scalarSearch_data()
    {
        QTest::addColumn<quint32>("number");
        QTest::addColumn<quint32>("distance");
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("inexact");
        QTest::addColumn<quint32>("found"); // 0xDEAD: left untouched
        const int L = Track::Left, R = Track::Right;
        QTest::newRow("20 exact") << 20u << 0u << L << 2.0 << true << false << 20u;
        QTest::newRow("15 left 6") << 15u << 6u << L << 1.0 << false << true << 10u;
        // The distance is exclusive. Sample 10 is 5 away from 15, so a distance of 6 finds it and
        // 5 does not.
        QTest::newRow("15 left 5") << 15u << 5u << L << 0.0 << false << false << 0xDEADu;
        QTest::newRow("15 right 6") << 15u << 6u << R << 2.0 << false << true << 20u;
        QTest::newRow("25 left 6") << 25u << 6u << L << 2.0 << false << true << 20u;
        QTest::newRow("25 right 6") << 25u << 6u << R << 0.0 << false << false << 0xDEADu;
        // The two ends differ: left of the first sample a search to the left still yields that
        // first sample, while right of the last one a search to the right finds nothing.
        QTest::newRow("5 left 6: first sample") << 5u << 6u << L << 1.0 << false << true << 10u;
        QTest::newRow("5 right 6") << 5u << 6u << R << 1.0 << false << true << 10u;
        QTest::newRow("distance 0: exact only") << 11u << 0u << L << 0.0 << false << false << 0xDEADu;
        // 1000 is 980 past sample 20, well within the largest distance.
        QTest::newRow("no limit") << 1000u << 0xFFFFFFFFu << L << 2.0 << false << true << 20u;
    }
    void scalarSearch()
    {
        QFETCH(quint32, number);
        QFETCH(quint32, distance);
        QFETCH(int, direction);
        auto c = writingChunk({ { 10, 1.0 }, { 20, 2.0 } });
        // Both start as true so that a miss, which must leave both false, proves the search wrote
        // them.
        bool exact = true, inexact = true;
        quint32 found = 0xDEAD;
        const double v = c->getScalarSample(number, &exact, &inexact, distance, Track::SearchDirection(direction), &found);
        QTEST(v, "value");
        QTEST(exact, "exact");
        QTEST(inexact, "inexact");
        QTEST(found, "found");
        // A lookup must not leave a pin behind, or the chunk could never be released afterwards.
        QCOMPARE(c->getUsageCount(), 0u);
    }

    // These searches take no direction: between two samples they go to the lower one. The flags
    // carry over from call to call, so the order of the checks matters; the first needs both still
    // true.
    void vectorAndMapSearch()
    {
        TrackChunk c(m_track.get(), 0, 0, 0, Vector, 0, 0, false, true);
        c.AddVectorSample(10, QList<double> { 1, 1 });
        c.AddVectorSample(20, QList<double> { 2, 2 });
        const QList<double> fallback { 9 };
        bool exact = true, inexact = true;
        // Sample 20 is only 5 away, within the distance of 6, yet past the last sample the
        // fallback is returned.
        QCOMPARE(c.getVectorSample(25, &exact, &inexact, 6, fallback), fallback);
        QVERIFY(exact && inexact); // beyond the last sample: flags untouched
        QCOMPARE(c.getVectorSample(15, &exact, &inexact, 6, fallback), (QList<double> { 1, 1 }));
        QVERIFY(!exact && inexact);
        QCOMPARE(c.getVectorSample(15, &exact, &inexact, 5, fallback), fallback);
        QVERIFY(!exact && !inexact);
        QCOMPARE(c.getVectorSample(20, &exact, &inexact, 0, fallback), (QList<double> { 2, 2 }));
        QVERIFY(exact && !inexact);
        QCOMPARE(c.getVectorSample(5, &exact, &inexact, 6, fallback), (QList<double> { 1, 1 }));

        TrackChunk emptyVector(m_track.get(), 0, 0, 0, Vector, 0, 0, false, true);
        // An empty vector chunk answers with an empty list and ignores the fallback, unlike the
        // empty map chunk below. Null flag pointers are accepted by both.
        QCOMPARE(emptyVector.getVectorSample(1, nullptr, nullptr, 9, fallback), QList<double>());
        TrackChunk emptyMap(m_track.get(), 0, 0, 0, VariantMap, 0, 0, false, true);
        const QVariantMap mapFallback { { "x", 1 } };
        QCOMPARE(emptyMap.getVariantMapSample(1, nullptr, nullptr, 9, mapFallback), mapFallback);
    }

    // Both ends of a range are inclusive, and a reversed range is empty rather than swapped.
    void ranges_data()
    {
        QTest::addColumn<quint32>("from");
        QTest::addColumn<quint32>("to");
        QTest::addColumn<QList<quint32>>("numbers");
        QTest::newRow("12..18") << 12u << 18u << QList<quint32> { 15 };
        QTest::newRow("10..20") << 10u << 20u << QList<quint32> { 10, 15, 20 };
        // The upper end is the largest quint32, so a search that looked for to + 1 would wrap to 0
        // and miss everything.
        QTest::newRow("whole range") << 0u << 0xFFFFFFFFu << QList<quint32> { 10, 15, 20 };
        QTest::newRow("single") << 15u << 15u << QList<quint32> { 15 };
        QTest::newRow("reversed") << 20u << 10u << QList<quint32> {};
        QTest::newRow("beyond") << 21u << 0xFFFFFFFFu << QList<quint32> {};
    }
    void ranges()
    {
        QFETCH(quint32, from);
        QFETCH(quint32, to);
        QFETCH(QList<quint32>, numbers);
        auto c = writingChunk({ { 10, 1.0 }, { 15, 1.5 }, { 20, 2.0 } });
        const auto pairs = c->getScalarSamplePairs(from, to);
        QCOMPARE(pairs.first, numbers);
        QCOMPARE(pairs.second.size(), numbers.size());
        // The chunk was filled with number / 10, so 15 must come with 1.5; this ties each value to
        // its own number.
        for (int i = 0; i < numbers.size(); ++i)
            QCOMPARE(pairs.second.at(i), numbers.at(i) / 10.0);
    }

    void addsReportFullAndKeepOneSamplePerNumber()
    {
        m_track.reset(makeTrack(Track::MPU9250_ACC_X_RAW, 5));
        TrackChunk c(m_track.get(), 0, 0, 0, Scalar, 0, 0, false, true);
        for (quint32 i = 1; i <= 4; ++i)
            QVERIFY(!c.AddScalarSample(i, i));
        // The fifth sample reaches the capacity of 5, and the add that fills the chunk is the
        // first to return true.
        QVERIFY(c.AddScalarSample(5, 5));
        // Replacing sample 3 in a full chunk still reports full, but the count stays at 5.
        QVERIFY(c.AddScalarSample(3, 30));
        QCOMPARE(c.getNumberOfSamples(), 5u);
        QCOMPARE(c.getScalarSamplePairs(3, 3).second, QList<double> { 30 });
        // The value range follows every value added, also replaced ones.
        QCOMPARE(c.getMinSampleValue(), 1.0);
        QCOMPARE(c.getMaxSampleValue(), 30.0);
    }

    void removalsRefileInTrack()
    {
        // Through the track, so the chunk is filed under its first sample number.
        for (quint32 n : { 10u, 15u, 20u })
            m_track->addScalarSample(n, n);
        TrackChunk* c = m_track->getCurrentChunk();
        QCOMPARE(m_track->getTrackChunks(), QList<TrackChunk*> { c });
        c->removeFirstSample();
        QCOMPARE(c->getMinSample(), 15u);
        // The loaded chunks are keyed by first sample number, so the entry must move from 10 to
        // 15; left under the old key, the chunk would be looked up in the wrong place.
        QCOMPARE(m_track->getLoadedTrackChunks().keys(), QList<unsigned int> { 15 });
        QCOMPARE(m_track->getTrackChunks(), QList<TrackChunk*> { c });
        // Down to two and then one sample: the filed chunk still moves with its first number.
        c->removeFirstSample();
        QCOMPARE(m_track->getLoadedTrackChunks().keys(), QList<unsigned int> { 20 });
        c->removeSample(20);
        QCOMPARE(c->getNumberOfSamples(), 0u);
        // An emptied chunk keeps the number of its last sample as both minimum and maximum, so
        // only the count tells that it is empty.
        QCOMPARE(c->getMinSample(), 20u);
        QCOMPARE(c->getMaxSample(), 20u);
        c->removeSample(99); // not present: nothing changes
        QCOMPARE(c->getNumberOfSamples(), 0u);
    }

    void releaseRespectsPins()
    {
        // Made before the chunk so that its time stamps come from this clock.
        VelkorTest::FakeClock clock;
        auto c = writingChunk({ { 1, 1.0 } });
        // An open chunk refuses release whatever its pins, which would hide what is tested here.
        c->setIsCurrentChunk(false);
        c->lockExternal();
        // Pins are counted: two locks need two unlocks before the data may go.
        c->lockExternal();
        QVERIFY(!c->releaseData());
        c->unlockExternal();
        clock.set(clock.now().addMSecs(1000));
        c->unlockExternal();
        clock.set(clock.now().addMSecs(250));
        // Idle time runs from the unlock that drops the last pin, at 1000 ms, and not from the
        // first one, so it is 250 and not 1250.
        QCOMPARE(c->countMsSecondsUnneeded(), quint64(250));
        QVERIFY(c->releaseData());
        QVERIFY(!c->hasSamplesInMemory());
        // Unpinning at 0 stays at 0 and stamps the time again.
        c->unlockExternal();
        QCOMPARE(c->getUsageCount(), 0u);
        QCOMPARE(c->countMsSecondsUnneeded(), quint64(0));
    }

    // No pin is held here; being the current chunk is enough to refuse the release.
    void openChunkIsNeverReleased()
    {
        auto c = writingChunk({ { 1, 1.0 } });
        QVERIFY(!c->releaseData());
        QVERIFY(c->hasSamplesInMemory());
    }

    void valueRangeAndSanity()
    {
        // The higher value comes first, so the minimum has to follow a later sample downwards.
        auto c = writingChunk({ { 1, 5.0 }, { 2, 3.0 } });
        QCOMPARE(c->getMinSampleValue(), 3.0);
        QCOMPARE(c->getMaxSampleValue(), 5.0);
        QVERIFY(c->sanityCheck());

        TrackChunk empty0(m_track.get(), 0, 0, 0, Scalar, 0, 0, false, true);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Sanitycheck failed for chunk"));
        QVERIFY(!empty0.sanityCheck()); // 0 + 0 - 1 wraps
        // With 7 as first number the same sum is 7 + 0 - 1 = 6, which does not wrap, so an empty
        // chunk passes.
        TrackChunk empty7(m_track.get(), 0, 0, 0, Scalar, 0, 7, false, true);
        QVERIFY(empty7.sanityCheck());
    }
};

// The .moc include has to follow because the Q_OBJECT class is defined in this .cpp file and not
// in a header.
VELKOR_TEST_GUILESS_MAIN(TestTrackChunk)
#include "tst_trackchunk.moc"
