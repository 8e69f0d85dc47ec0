// The flat sample arrays against an ordered map as model, and their stored form against the
// bytes Qt's own data stream writes for the equivalent QMap.
#include "Datalayer/Tracks/ChunkSampleCodec.h"
#include "Datalayer/Tracks/SampleArrays.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDataStream>
#include <QMap>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest/QtTest>

#include <limits>
#include <vector>

class TestSampleArrays : public QObject
{
    Q_OBJECT

private:
    static QByteArray qtBytes(const QMap<quint32, double>& m)
    {
        QByteArray b;
        QDataStream s(&b, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_9);
        s << m;
        return b;
    }
    static QByteArray qtBytes(const QMap<quint32, QList<double>>& m)
    {
        QByteArray b;
        QDataStream s(&b, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_9);
        s << m;
        return b;
    }

    static QByteArray stored(const VectorSamples& arr)
    {
        QByteArray b;
        ChunkSampleCodec::appendVectorMap(b, &arr);
        return b;
    }
    // Reads stored vector samples back; the whole input must be taken.
    static bool readBack(const QByteArray& bytes, VectorSamples& back)
    {
        int pos = 0;
        return ChunkSampleCodec::readVectorMap(bytes, pos, back) && pos == bytes.size();
    }

private slots:
    void scalarOperationsMatchOrderedMap()
    {
        // Mostly ascending numbers with some out-of-order adds, replacements and removals.
        QRandomGenerator rng(42);
        ScalarSamples arr;
        arr.setCapacityHint(500);
        QMap<quint32, double> model;
        for (int i = 0; i < 3000; ++i) {
            const int op = int(rng.bounded(10));
            const quint32 key = op < 6 ? quint32(i) : rng.bounded(quint32(i + 1));
            if (op < 8) {
                const double v = rng.generateDouble();
                arr.insert(key, v);
                model.insert(key, v);
            } else if (op == 8) {
                QCOMPARE(arr.remove(key), model.remove(key) > 0);
            } else if (!model.isEmpty()) {
                arr.removeAt(0);
                model.erase(model.begin());
            }
        }
        QCOMPARE(arr.size(), size_t(model.size()));
        size_t i = 0;
        for (auto it = model.cbegin(); it != model.cend(); ++it, ++i) {
            QCOMPARE(arr.keyAt(i), it.key());
            QCOMPARE(arr.valueAt(i), it.value());
        }
        QCOMPARE(arr.lowerBound(model.lastKey() + 1), arr.size());
    }

    void vectorOperationsMatchOrderedMap()
    {
        QRandomGenerator rng(7);
        VectorSamples arr;
        QMap<quint32, QList<double>> model;
        for (int i = 0; i < 2000; ++i) {
            const int op = int(rng.bounded(10));
            const quint32 key = op < 6 ? quint32(i) : rng.bounded(quint32(i + 1));
            if (op < 8) {
                QList<double> v;
                const int len = int(rng.bounded(5)); // also empty and differing widths
                for (int k = 0; k < len; ++k)
                    v.append(rng.generateDouble());
                arr.insert(key, v);
                model.insert(key, v);
            } else {
                QCOMPARE(arr.remove(key), model.remove(key) > 0);
            }
        }
        QCOMPARE(arr.size(), size_t(model.size()));
        size_t i = 0;
        for (auto it = model.cbegin(); it != model.cend(); ++it, ++i) {
            QCOMPARE(arr.keyAt(i), it.key());
            QCOMPARE(arr.valueAt(i), it.value());
        }
        // The stored form is the data stream's form of the equivalent map, both directions.
        const QByteArray ours = stored(arr);
        QCOMPARE(ours, qtBytes(model));
        VectorSamples back;
        QVERIFY(readBack(ours, back));
        QCOMPARE(back.keys(), arr.keys());
        for (size_t k = 0; k < arr.size(); ++k)
            QCOMPARE(back.valueAt(k), arr.valueAt(k));
    }

    // Whole-number components are held as 32-bit integers until one component is not; each
    // case adds one sample among whole ones, by appending, replacing or inserting in the middle.
    void vectorComponentsKeepTheirExactValue_data()
    {
        QTest::addColumn<QList<double>>("components");
        QTest::addColumn<int>("how"); // 0 append, 1 replace, 2 insert in the middle, 3 a run of two appended at once
        QTest::addColumn<bool>("staysWhole");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int how : { 0, 1, 2, 3 }) {
            const QByteArray h = QByteArray::number(how);
            QTest::newRow("whole, 32-bit limits " + h) << QList<double> { -2147483648.0, 2147483647.0, 0.0, -5.0 } << how << true;
            QTest::newRow("fraction " + h) << QList<double> { 1.0, 0.5 } << how << false;
            QTest::newRow("beyond 32 bits " + h) << QList<double> { 2147483648.0 } << how << false;
            QTest::newRow("below 32 bits " + h) << QList<double> { -2147483649.0 } << how << false;
            QTest::newRow("just above the limit " + h) << QList<double> { 2147483647.5 } << how << false;
            QTest::newRow("negative zero " + h) << QList<double> { -0.0 } << how << false;
            QTest::newRow("not a number " + h) << QList<double> { nan } << how << false;
            QTest::newRow("infinity " + h) << QList<double> { -inf } << how << false;
            QTest::newRow("empty " + h) << QList<double> {} << how << true;
        }
    }
    void vectorComponentsKeepTheirExactValue()
    {
        QFETCH(QList<double>, components);
        QFETCH(int, how);
        QFETCH(bool, staysWhole);
        VectorSamples arr;
        arr.setCapacityHint(16);
        QMap<quint32, QList<double>> model;
        for (quint32 k = 0; k < 10; k += 2) {
            const QList<double> v { double(k) * 1000 - 3, double(-qint32(k)), 8388607.0 };
            arr.insert(k, v);
            model.insert(k, v);
        }
        QVERIFY(arr.holdsWholeNumbers());
        const size_t wholeBytes = arr.residentBytes();
        const quint32 key = how == 0 || how == 3 ? 100 : how == 1 ? 4 : 5;
        if (how == 3) {
            const quint32 keys[2] = { key, key + 7 };
            std::vector<double> run(components.begin(), components.end());
            run.insert(run.end(), components.begin(), components.end());
            arr.appendAscending(keys, run.data(), quint32(components.size()), 2);
            model.insert(key + 7, components);
        } else {
            arr.insert(key, components);
        }
        model.insert(key, components);
        QCOMPARE(arr.holdsWholeNumbers(), staysWhole);
        if (!staysWhole)
            QVERIFY(arr.residentBytes() > wholeBytes);
        // Bit for bit what the data stream writes for the same map (keeps -0.0 and NaN apart).
        const QByteArray ours = stored(arr);
        QCOMPARE(ours, qtBytes(model));
        // A load holds the components in the same form and writes the same bytes again.
        VectorSamples back;
        QVERIFY(readBack(ours, back));
        QCOMPARE(back.holdsWholeNumbers(), staysWhole);
        QCOMPARE(stored(back), ours);
        // Removing the odd sample does not go back, but the remaining values stay exact.
        QVERIFY(arr.remove(key));
        model.remove(key);
        if (how == 3) {
            QVERIFY(arr.remove(key + 7));
            model.remove(key + 7);
        }
        QCOMPARE(stored(arr), qtBytes(model));
    }

    void scalarStoredFormIsQtMapForm()
    {
        QMap<quint32, double> model;
        ScalarSamples arr;
        for (quint32 k : { 0u, 10u, 15u, 20u, 0xFFFFFFFFu }) {
            model.insert(k, k * 0.5 - 3);
            arr.insert(k, k * 0.5 - 3);
        }
        QByteArray ours;
        ChunkSampleCodec::appendScalarMap(ours, &arr);
        QCOMPARE(ours, qtBytes(model));
        ScalarSamples back;
        int pos = 0;
        QVERIFY(ChunkSampleCodec::readScalarMap(ours, pos, back));
        QCOMPARE(back.keys(), arr.keys());
        QCOMPARE(back.values(), arr.values());
        // A null map is stored as an empty one.
        QByteArray empty;
        ChunkSampleCodec::appendScalarMap(empty, nullptr);
        QCOMPARE(empty, qtBytes(QMap<quint32, double>()));
    }

    // The stream writers hand the maps over in blocks: across the block boundaries the bytes are
    // the Qt map form, the same as the whole-map encoders write.
    void streamWritersWriteTheQtMapForm()
    {
        QMap<quint32, double> scalarModel;
        QMap<quint32, QList<double>> vectorModel;
        ScalarSamples scalars;
        VectorSamples vectors;
        for (quint32 k = 0; k < 20000; ++k) {
            scalars.insert(k * 3, k * 0.25 - 7);
            scalarModel.insert(k * 3, k * 0.25 - 7);
            // Whole-number and fractional vectors of varying width.
            const QList<double> v = k % 5 == 0 ? QList<double> { k * 0.5, -1.0 } : QList<double> { double(k), 2.0, -3.0 };
            vectors.insert(k, v);
            vectorModel.insert(k, v);
        }
        auto written = [](auto writeMap) {
            QByteArray b;
            QDataStream s(&b, QIODevice::WriteOnly);
            s.setVersion(QDataStream::Qt_5_9);
            writeMap(s);
            return b;
        };
        const QByteArray scalarBytes = written([&](QDataStream& s) { ChunkSampleCodec::writeScalarMap(s, &scalars); });
        QCOMPARE(scalarBytes, qtBytes(scalarModel));
        const QByteArray vectorBytes = written([&](QDataStream& s) { ChunkSampleCodec::writeVectorMap(s, &vectors); });
        QCOMPARE(vectorBytes, qtBytes(vectorModel));
        QCOMPARE(vectorBytes, stored(vectors));
        QCOMPARE(written([](QDataStream& s) { ChunkSampleCodec::writeScalarMap(s, nullptr); }),
                 qtBytes(QMap<quint32, double>()));
    }

    void duplicatesAndDisorderInFileAreRepaired()
    {
        // Hand-made bytes: count 3, pairs (5, 1.0), (9, 2.0), (5, 3.0) in file order.
        const QByteArray bytes = QByteArray::fromHex("00000003"
                                                     "00000005" "3ff0000000000000"
                                                     "00000009" "4000000000000000"
                                                     "00000005" "4008000000000000");
        ScalarSamples arr;
        int pos = 0;
        QVERIFY(ChunkSampleCodec::readScalarMap(bytes, pos, arr));
        QCOMPARE(arr.keys(), (SampleVector<quint32> { 5, 9 }));
        QCOMPARE(arr.values(), (SampleVector<double> { 1.0, 2.0 }));
    }

    // The scalar map decodes sixteen or four pairs at a time and checks their order in groups;
    // the cases put disorder and duplicates at group, tail and block edges, and numbers on both
    // sides of the sign bit. Both readers (bytes, and a stream read in blocks) must give the repaired
    // map: sorted by number, the first pair of a number in the file wins (as in the case above).
    void scalarMapDecodesAtEveryEdge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<quint32>("top");
        QTest::addColumn<int>("disorderAt"); // pair that swaps numbers with the one before it
        QTest::addColumn<int>("duplicateAt"); // pair that repeats the number before it
        QTest::addColumn<int>("level"); // decoder used: every one this processor runs
        constexpr int kBlock = 21840; // pairs the stream reader decodes per read
        struct Case {
            const char* name;
            int count;
            quint32 top;
            int disorderAt;
            int duplicateAt;
        };
        static const Case kCases[] = {
            { "empty", 0, 100u, -1, -1 },
            { "one", 1, 100u, -1, -1 },
            { "two", 2, 100u, -1, -1 },
            { "three", 3, 100u, -1, -1 },
            { "four", 4, 100u, -1, -1 },
            { "nine, highest number", 9, 0xFFFFFFFFu, -1, -1 },
            { "across the sign bit", 9, 0x80000007u, -1, -1 },
            { "disorder at the first pair", 5, 100u, 1, -1 },
            { "disorder inside a group", 9, 100u, 2, -1 },
            { "disorder between groups", 9, 100u, 4, -1 },
            { "disorder in the tail", 9, 100u, 8, -1 },
            { "disorder across the sign bit", 9, 0x80000007u, 3, -1 },
            { "duplicate between groups", 9, 100u, -1, 4 },
            { "duplicate inside a group", 9, 0xFFFFFFFFu, -1, 1 },
            // Sixteen or eight pairs at a time where the processor allows it, the rest four at a time.
            { "wide groups, disorder at the first pair", 40, 100u, 1, -1 },
            { "wide groups, disorder inside the first", 40, 200u, 7, -1 },
            { "wide groups, disorder between them", 40, 200u, 16, -1 },
            { "wide groups, duplicate between them", 40, 200u, -1, 16 },
            { "wide groups, duplicate at a group's last pair", 40, 0xFFFFFFFFu, -1, 31 },
            { "wide groups, disorder in the rest", 40, 200u, 33, -1 },
            { "wide group across the sign bit", 40, 0x80000020u, -1, -1 },
            { "wide group, disorder across the sign bit", 40, 0x80000020u, 11, -1 },
            { "wide groups, numbers wrapping below zero", 40, 20u, -1, -1 },
            { "eight-pair groups, disorder between them", 40, 200u, 8, -1 },
            { "eight-pair groups, duplicate between them", 40, 200u, -1, 24 },
            { "eight and four pairs, disorder between them", 15, 100u, 8, -1 },
            { "eight and four pairs, duplicate in the rest", 15, 100u, -1, 13 },
            { "several blocks", 2 * kBlock + 7, 0xFFFFFFF0u, -1, -1 },
            { "disorder between blocks", 2 * kBlock + 7, 0xFFFFFFF0u, kBlock, -1 },
            { "duplicate between blocks", 2 * kBlock + 7, 0xFFFFFFF0u, -1, 2 * kBlock },
        };
        static const char* const kLevels[] = { "plain", "ssse3", "avx2", "avx512" };
        for (int level = 0; level <= int(ChunkSampleCodec::machineDecoderLevel()); ++level) {
            for (const Case& c : kCases) {
                QTest::addRow("%s, %s", kLevels[level], c.name)
                    << c.count << c.top << c.disorderAt << c.duplicateAt << level;
            }
        }
    }
    void scalarMapDecodesAtEveryEdge()
    {
        QFETCH(int, count);
        QFETCH(quint32, top);
        QFETCH(int, disorderAt);
        QFETCH(int, duplicateAt);
        QFETCH(int, level);
        ChunkSampleCodec::capDecoderLevel(ChunkSampleCodec::DecoderLevel(level));
        const auto uncap = qScopeGuard([] {
            ChunkSampleCodec::capDecoderLevel(ChunkSampleCodec::DecoderLevel::Avx512);
        });
        // Pairs in file order: numbers descending by 3 from top, as this system writes them.
        auto keys = std::vector<quint32>(size_t(count));
        for (int j = 0; j < count; ++j)
            keys[size_t(j)] = top - 3u * quint32(j);
        if (disorderAt > 0)
            std::swap(keys[size_t(disorderAt) - 1], keys[size_t(disorderAt)]);
        if (duplicateAt > 0)
            keys[size_t(duplicateAt)] = keys[size_t(duplicateAt) - 1];
        QByteArray bytes;
        QMap<quint32, double> model;
        {
            QDataStream w(&bytes, QIODevice::WriteOnly);
            w.setVersion(QDataStream::Qt_5_9);
            w << quint32(count);
            for (int j = 0; j < count; ++j) {
                const double value = j * 0.25 - 7;
                w << keys[size_t(j)] << value;
                if (!model.contains(keys[size_t(j)]))
                    model.insert(keys[size_t(j)], value);
            }
        }
        const SampleVector<quint32> expectedKeys(model.keyBegin(), model.keyEnd());
        const SampleVector<double> expectedValues(model.cbegin(), model.cend());

        ScalarSamples fromBytes;
        int pos = 0;
        QVERIFY(ChunkSampleCodec::readScalarMap(bytes, pos, fromBytes));
        QCOMPARE(pos, bytes.size());
        QCOMPARE(fromBytes.keys(), expectedKeys);
        QCOMPARE(fromBytes.values(), expectedValues);

        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QDataStream r(&device);
        r.setVersion(QDataStream::Qt_5_9);
        ScalarSamples fromStream;
        QVERIFY(ChunkSampleCodec::readScalarMap(r, fromStream));
        QCOMPARE(r.status(), QDataStream::Ok);
        QCOMPARE(fromStream.keys(), expectedKeys);
        QCOMPARE(fromStream.values(), expectedValues);

        // One byte short: both readers refuse and leave the map as it was.
        if (count > 0) {
            const QByteArray cut = bytes.left(bytes.size() - 1);
            ScalarSamples kept;
            kept.insert(1, 1.0);
            pos = 0;
            QVERIFY(!ChunkSampleCodec::readScalarMap(cut, pos, kept));
            QBuffer cutDevice;
            cutDevice.setData(cut);
            QVERIFY(cutDevice.open(QIODevice::ReadOnly));
            QDataStream cr(&cutDevice);
            cr.setVersion(QDataStream::Qt_5_9);
            QVERIFY(!ChunkSampleCodec::readScalarMap(cr, kept));
            QVERIFY(cr.status() != QDataStream::Ok);
            QCOMPARE(kept.keys(), (SampleVector<quint32> { 1 }));
        }
    }

    void damagedBytesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("vector");
        QTest::newRow("scalar count beyond data") << QByteArray::fromHex("ffffffff00000001") << false;
        QTest::newRow("scalar cut in a value") << QByteArray::fromHex("00000001000000053ff0") << false;
        QTest::newRow("scalar no count") << QByteArray::fromHex("0000") << false;
        QTest::newRow("vector count beyond data") << QByteArray::fromHex("7fffffff") << true;
        QTest::newRow("vector list length beyond data") << QByteArray::fromHex("0000000100000005ffffffff") << true;
        QTest::newRow("vector cut in a component") << QByteArray::fromHex("0000000100000005000000023ff0000000000000") << true;
    }
    void damagedBytesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, vector);
        int pos = 0;
        if (vector) {
            VectorSamples arr;
            arr.insert(1, QList<double> { 1.0 });
            QVERIFY(!ChunkSampleCodec::readVectorMap(bytes, pos, arr));
            QCOMPARE(arr.size(), size_t(1));
        } else {
            ScalarSamples arr;
            arr.insert(1, 1.0);
            QVERIFY(!ChunkSampleCodec::readScalarMap(bytes, pos, arr));
            QCOMPARE(arr.size(), size_t(1));
        }
        QCOMPARE(pos, 0);
    }

    void fullArraysHoldOnlyTheirPayload()
    {
        // Growth stops at the capacity: a full chunk's arrays are exactly its payload.
        ScalarSamples arr;
        arr.setCapacityHint(99968);
        for (quint32 i = 0; i < 99968; ++i)
            arr.insert(i, i);
        QCOMPARE(arr.residentBytes(), size_t(99968) * 12);

        // A full chunk of the bed's eight whole-number channels: number, offset and 8 × 4 bytes.
        VectorSamples vec;
        vec.setCapacityHint(99968);
        const double cells[8] = { -8388608, 8388607, 0, 1, -1, 120000, -120000, 42 };
        for (quint32 i = 0; i < 99968; ++i)
            vec.insert(i, cells, 8);
        QCOMPARE(vec.residentBytes(), size_t(99968) * (4 + 8 * 4) + size_t(99969) * 4);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestSampleArrays)
#include "tst_samplearrays.moc"
