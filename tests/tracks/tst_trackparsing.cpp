// Raw sample parsing into tracks: widths, sign and scale, reads past the end, the counts clamp,
// squat-jump heights, quaternion reorder and normalisation, vectors cut short, blobs and map
// tracks, and the payload readers underneath.
#include "Communication/Messages/Message.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackBatchParsing.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Datalayer/Tracks/VectorIndex.h"
#include "TrackFixtures.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace TrackFixtures;

namespace {

// Starts from the settings of the id and overrides sign, scale and capacity, so a test controls
// how raw bytes become values. Squat-jump time needs its own class, because what it stores is a
// height worked out from the parsed time.
std::unique_ptr<Track> scalarTrack(Track::TrackIDs id, quint8 width, bool isSigned, double scale)
{
    TrackSettings settings = TrackSettings::TrackSettingsFromId(id);
    settings.Signed = isSigned;
    settings.ScaleFactor = scale;
    settings.maxNumberOfSamplesPerChunk = 100;
    std::unique_ptr<Track> track(id == Track::DSP_SQUAT_JUMP_TIME ? new SquatJumpTrack(&settings)
                                                                  : new Track(&settings));
    // The width is set on the finished track rather than in the settings. scalarValue() also
    // passes widths that no field can have, such as 0 and 6.
    track->setTrackWidth(width);
    track->setMeasurementId(0x1a);
    track->setDeviceSerial(0x2b);
    return track;
}

// Every stored sample of the track's open chunk.
QPair<QList<quint32>, QList<double>> scalars(Track* track)
{
    // A track that has stored nothing has no current chunk, so null becomes an empty result and
    // the tests can compare without a check of their own. Samples in chunks that are already full
    // are not included.
    TrackChunk* chunk = track->getCurrentChunk();
    return chunk ? chunk->getScalarSamplePairs(0, 0xFFFFFFFF) : QPair<QList<quint32>, QList<double>>();
}

QPair<QList<quint32>, QList<QList<double>>> vectors(Track* track)
{
    // As in scalars(), a missing chunk counts as no samples.
    TrackChunk* chunk = track->getCurrentChunk();
    return chunk ? chunk->getVectorSamplePairs(0, 0xFFFFFFFF) : QPair<QList<quint32>, QList<QList<double>>>();
}

// Raw component values written big-endian with the track's component widths.
QByteArray componentBytes(Track* track, const QList<qint64>& raw)
{
    // The raw list must not be longer than the track's list of components, since each value looks
    // up its own width by position.
    QByteArray out;
    for (int i = 0; i < raw.size(); ++i) {
        const int width = track->getVectorIndices().at(i)->ByteWidth;
        // Runs from the highest byte down. The cast to quint64 keeps the two's complement bits of
        // negative values: -2 in a component of two bytes becomes ff fe.
        for (int b = width - 1; b >= 0; --b)
            out += char((quint64(raw.at(i)) >> (8 * b)) & 0xFF);
    }
    return out;
}

} // namespace

// Most tests go through parseAndStoreSample() and then look at three things: the stored sample,
// its number and how far the offset has moved. The offset matters because a caller uses it to find
// the next value in the same packet.
class TestTrackParsing : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row too, not just once per test function.
    void init()
    {
        freshSessionForCurrentTest();
    }

    void scalarValue_data()
    {
        QTest::addColumn<quint8>("width");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::addColumn<quint64>("end");
        QTest::newRow("1 signed") << quint8(1) << true << 1.0 << QByteArray::fromHex("80") << quint64(0) << true << -128.0 << quint64(1);
        QTest::newRow("1 unsigned") << quint8(1) << false << 1.0 << QByteArray::fromHex("80") << quint64(0) << true << 128.0 << quint64(1);
        // The scale is applied after the sign is settled: fffe is -2 when signed, times 0.5 gives
        // -1. Unsigned, in the next row, it is 65534, which gives 32767.
        QTest::newRow("2 signed, scale 0.5") << quint8(2) << true << 0.5 << QByteArray::fromHex("fffe") << quint64(0) << true << -1.0 << quint64(2);
        QTest::newRow("2 unsigned, scale 0.5") << quint8(2) << false << 0.5 << QByteArray::fromHex("fffe") << quint64(0) << true << 32767.0 << quint64(2);
        // Three bytes have no integer type of their own, so the sign has to be carried into the
        // upper byte by hand. Without that, fffffe would read as 16777214, as in the unsigned row.
        QTest::newRow("3 signed is sign-extended") << quint8(3) << true << 1.0 << QByteArray::fromHex("fffffe") << quint64(0) << true << -2.0 << quint64(3);
        QTest::newRow("3 unsigned") << quint8(3) << false << 1.0 << QByteArray::fromHex("fffffe") << quint64(0) << true << 16777214.0 << quint64(3);
        // Reading starts at byte 1, past the leading 00, and ends at 1 + 4 = 5.
        QTest::newRow("4 signed after an offset") << quint8(4) << true << 1.0 << QByteArray::fromHex("0080000000") << quint64(1) << true << -2147483648.0 << quint64(5);
        QTest::newRow("4 unsigned 256") << quint8(4) << false << 1.0 << QByteArray::fromHex("00000100") << quint64(0) << true << 256.0 << quint64(4);
        // Five-byte fields are unsigned even if the track is marked as signed: the top bit counts
        // as 2 to the power of 39, 549755813888.
        QTest::newRow("5 is never negative") << quint8(5) << true << 1.0 << QByteArray::fromHex("8000000000") << quint64(0) << true << 549755813888.0 << quint64(5);
        QTest::newRow("5 all ones") << quint8(5) << true << 1.0 << QByteArray::fromHex("ffffffffff") << quint64(0) << true << 1099511627775.0 << quint64(5);
        QTest::newRow("8 signed") << quint8(8) << true << 2.0 << QByteArray::fromHex("ffffffffffffffff") << quint64(0) << true << -2.0 << quint64(8);
        // Four bytes of data from offset 1 leave three, one too few. A failed read gives 0.0 and
        // leaves the index where it was.
        QTest::newRow("4 with 3 bytes left") << quint8(4) << true << 1.0 << QByteArray::fromHex("00010203") << quint64(1) << false << 0.0 << quint64(1);
        QTest::newRow("offset beyond the data") << quint8(1) << true << 1.0 << QByteArray::fromHex("01") << quint64(70) << false << 0.0 << quint64(70);
        // Six bytes are present, so it is the width that is refused here and not a lack of data.
        QTest::newRow("width 6 is not a field") << quint8(6) << true << 1.0 << QByteArray::fromHex("010203040506") << quint64(0) << false << 0.0 << quint64(0);
        QTest::newRow("width 0 is not a field") << quint8(0) << true << 1.0 << QByteArray::fromHex("01") << quint64(0) << false << 0.0 << quint64(0);
    }
    void scalarValue()
    {
        QFETCH(quint8, width);
        QFETCH(bool, isSigned);
        QFETCH(double, scale);
        QFETCH(QByteArray, bytes);
        QFETCH(quint64, start);
        QFETCH(bool, ok);
        QFETCH(double, value);
        QFETCH(quint64, end);

        quint64 index = start;
        // Starts as the opposite of the expected result, so the reader has to write the flag in
        // both cases.
        bool readOk = !ok;
        QCOMPARE(Message::parseScalarValue(width, isSigned, scale, bytes, index, &readOk), value);
        QCOMPARE(readOk, ok);
        QCOMPARE(index, end);

        // The track stores exactly what the reader gives, under the packet's sample number.
        std::unique_ptr<Track> track = scalarTrack(Track::MPU9250_ACC_X_RAW, width, isSigned, scale);
        // A second offset from the same start: the track must move it exactly as the reader moved
        // its index, including not at all on failure.
        quint64 offset = start;
        track->parseAndStoreSample(42, bytes, offset);
        QCOMPARE(offset, end);
        const auto stored = scalars(track.get());
        if (ok) {
            QCOMPARE(stored.first, QList<quint32> { 42 });
            QCOMPARE(stored.second, QList<double> { value });
        } else {
            // A failed read stores nothing. The reader's 0.0 must not end up in the track as if it
            // had been measured.
            QVERIFY(stored.first.isEmpty());
        }
    }

    void integerReaders()
    {
        // The first five bytes are 2 to the power of 32, one more than 32 bits can hold, so a
        // reader that dropped the top byte would give 0.
        const QByteArray bytes = QByteArray::fromHex("0100000000ff");
        quint64 i = 0;
        bool ok = false;
        QCOMPARE(Message::parseUnsigned5Bytes(bytes, i, &ok), quint64(4294967296));
        QVERIFY(ok);
        QCOMPARE(i, quint64(5));
        QCOMPARE(Message::parseUInt8(bytes, i, &ok), quint8(0xff));
        QCOMPARE(i, quint64(6));
        // The index is now at the end of the data. The reader returns 0 and reports the failure
        // through the flag.
        QCOMPARE(Message::parseUInt8(bytes, i, &ok), quint8(0));
        QVERIFY(!ok);
        i = 0;
        QCOMPARE(Message::parseUInt16(bytes, i, &ok), quint16(0x0100));
        // Zero is a genuine value here, made of three zero bytes, so the index moving from 2 to 5
        // is what shows that the read took place.
        QCOMPARE(Message::parseUInt24(bytes, i, &ok), quint32(0));
        QCOMPARE(i, quint64(5));
        const QByteArray seven = QByteArray::fromHex("01020304050607");
        i = 0;
        ok = true;
        // Seven bytes are one short for 64 bits. The index stays at 0, which lets the 32-bit read
        // below start from the first byte.
        QCOMPARE(Message::parseUInt64(seven, i, &ok), quint64(0));
        QVERIFY(!ok);
        QCOMPARE(i, quint64(0));
        // The flag is optional; null is accepted.
        QCOMPARE(Message::parseUInt32(seven, i, nullptr), quint32(0x01020304));
        QCOMPARE(i, quint64(4));
    }

    void scalarPostProcessing_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("stored");
        // Counts: raw halves.
        QTest::newRow("counts above 1000 clamp") << int(Track::DSP_KEVRO_COUNTS_Y_TARGET) << QByteArray::fromHex("000007d1") << 1000.0;
        QTest::newRow("counts of 1000 pass") << int(Track::DSP_KEVRO_COUNTS_Z_TARGET) << QByteArray::fromHex("000007d0") << 1000.0;
        QTest::newRow("counts below pass") << int(Track::DSP_KEVRO_COUNTS_X_TARGET) << QByteArray::fromHex("000007ce") << 999.0;
        // The same bytes as in the first row, but on a track that isn't one of the targets, so
        // 1000.5 is stored as it is.
        QTest::newRow("other counts are not clamped") << int(Track::DSP_KEVRO_COUNTS_Y) << QByteArray::fromHex("000007d1") << 1000.5;
        // Raw 1000 times 0.5 is 500 ms of flight. The height of a jump is g * t * t / 8: 9.81 *
        // 0.25 / 8 = 0.3065625 m, stored as 30.65625 cm.
        QTest::newRow("squat jump 500 ms") << int(Track::DSP_SQUAT_JUMP_TIME) << QByteArray::fromHex("000003e8") << 30.65625;
    }
    void scalarPostProcessing()
    {
        QFETCH(int, id);
        QFETCH(QByteArray, bytes);
        QFETCH(double, stored);
        std::unique_ptr<Track> track = scalarTrack(Track::TrackIDs(id), 4, false, 0.5);
        // Two rows store 1000.0, but only the one ending in d1 was clamped and logs a message.
        // Expecting it for the other would fail the test.
        if (stored == 1000.0 && bytes.endsWith(char(0xd1)))
            QTest::ignoreMessage(QtDebugMsg, " wrong counts value from target!");
        quint64 offset = 0;
        track->parseAndStoreSample(3, bytes, offset);
        QCOMPARE(offset, quint64(4));
        QCOMPARE(scalars(track.get()).second, QList<double> { stored });
    }

    void quaternions_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QList<qint64>>("raw");
        QTest::addColumn<QList<double>>("stored");
        const qint64 one = 65536; // the fused quaternions' scale is 1/65536
        // The parsed vector is 0, 0, 0, 2. Its last component moves to the front as w, and
        // dividing by the length 2 gives 1.
        QTest::newRow("w from the fourth component, normalised")
            << int(Track::MPU9250_FUS_MAD) << QList<qint64> { 0, 0, 0, 2 * one } << QList<double> { 1, 0, 0, 0 };
        // The length is already 1, since four times 0.25 is 1, so this row shows only the new
        // order and the signs.
        QTest::newRow("x, y and z from the third, second and first; y and z negated")
            << int(Track::MPU9250_FUS_MAH) << QList<qint64> { one / 2, one / 2, one / 2, one / 2 }
            << QList<double> { 0.5, 0.5, -0.5, -0.5 };
        // A length of 0 can't be divided by, so the vector has to come through as zeros and not as
        // NaN.
        QTest::newRow("zero stays zero") << int(Track::MPU9250_FUS_MAD) << QList<qint64> { 0, 0, 0, 0 }
                                         << QList<double> { 0, 0, 0, 0 };
    }
    void quaternions()
    {
        QFETCH(int, id);
        QFETCH(QList<qint64>, raw);
        QFETCH(QList<double>, stored);
        std::unique_ptr<Track> track(makeTrack(Track::TrackIDs(id), 100));
        track->setConfigIndex(0);
        const QByteArray bytes = componentBytes(track.get(), raw);
        quint64 offset = 0;
        track->parseAndStoreSample(9, bytes, offset);
        QCOMPARE(offset, quint64(bytes.size()));
        const auto samples = vectors(track.get());
        QCOMPARE(samples.first, QList<quint32> { 9 });
        QCOMPARE(samples.second.first().size(), 4);
        // Normalising involves a square root and a division, so the components are compared within
        // a tolerance instead of exactly.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(qAbs(samples.second.first().at(i) - stored.at(i)) < 1e-6, qPrintable(QString::number(i)));

        // The list form does the same on parsed values.
        QList<double> values;
        // postProcessVectorValue() works on values that are already scaled and changes the list in
        // place. The scaling that parsing does is therefore done by hand here.
        for (qint64 r : raw)
            values.append(double(r) / 65536.0);
        track->postProcessVectorValue(&values);
        for (int i = 0; i < 4; ++i)
            QVERIFY(qAbs(values.at(i) - stored.at(i)) < 1e-6);
    }

    void vectorsAndCutShortVectors()
    {
        std::unique_ptr<Track> track(makeTrack(Track::MPU9250_ACC_XYZ_RAW, 100));
        track->setConfigIndex(7); // scale 1
        // With scale 1 the stored values equal the raw ones, and -2 shows that the components are
        // read as signed.
        const QByteArray full = componentBytes(track.get(), { 1, -2, 3 });
        const int firstWidth = track->getVectorIndices().at(0)->ByteWidth;
        quint64 offset = 0;
        track->parseAndStoreSample(1, full, offset);
        QCOMPARE(offset, quint64(full.size()));
        QCOMPARE(vectors(track.get()).second, (QList<QList<double>> { { 1, -2, 3 } }));

        // The second component runs past the end: nothing stored, the first one was read.
        const QByteArray cut = full.left(firstWidth + 1);
        offset = 0;
        QTest::ignoreMessage(QtDebugMsg, "Tried to parse vector after end of stream.");
        track->parseAndStoreSample(2, cut, offset);
        // The offset stops after the component that was read and does not go back to 0. After a
        // failed vector it is neither the start nor the end of the value.
        QCOMPARE(offset, quint64(firstWidth));
        QCOMPARE(vectors(track.get()).first, QList<quint32> { 1 });
        // Other vectors are stored as parsed.
        QList<double> untouched { 1, 2, 3, 4 };
        // Four values on an acceleration track stay in place: the quaternion treatment depends on
        // the track, not on the length of the list.
        track->postProcessVectorValue(&untouched);
        QCOMPARE(untouched, (QList<double> { 1, 2, 3, 4 }));
    }

    // A page parsed in batches must store exactly what sample-by-sample parsing stores: the
    // same chunks (numbers, bounds, counts, capacity reached mid-batch), the same samples, with
    // numbers out of order and repeated, and a last sample cut short by the end of the page.
    void pageBatchStoresWhatSingleSamplesStore_data()
    {
        QTest::addColumn<int>("id");
        // The numbers of a row must add up to 20, the number of packets, because each call
        // continues where the last one stopped.
        QTest::addColumn<QList<int>>("batches"); // samples per call
        QTest::addColumn<bool>("offsetsGiven");   // each sample's offset instead of a stride
        QTest::newRow("scalar, batches across chunk ends") << int(Track::MS5637_PRESS) << QList<int> { 3, 9, 1, 7 } << false;
        // At four samples per chunk, a single call for the whole page has to close and open chunks
        // several times while it runs.
        QTest::newRow("scalar, one batch") << int(Track::MS5637_PRESS) << QList<int> { 20 } << false;
        QTest::newRow("vector, batches across chunk ends") << int(Track::MPU9250_ACC_XYZ_RAW) << QList<int> { 2, 11, 7 } << false;
        QTest::newRow("quaternion, one batch") << int(Track::MPU9250_FUS_MAD) << QList<int> { 20 } << false;
        // Blobs are passed on by signal instead of being stored, so for them the comparison rests
        // on the emitted signals.
        QTest::newRow("blob, per sample") << int(Track::DW1000_TOA_PAYLOAD) << QList<int> { 5, 15 } << false;
        QTest::newRow("scalar, offsets given") << int(Track::MS5637_PRESS) << QList<int> { 3, 9, 1, 7 } << true;
        QTest::newRow("vector, offsets given") << int(Track::MPU9250_ACC_XYZ_RAW) << QList<int> { 2, 11, 7 } << true;
        QTest::newRow("blob, offsets given") << int(Track::DW1000_TOA_PAYLOAD) << QList<int> { 20 } << true;
    }
    void pageBatchStoresWhatSingleSamplesStore()
    {
        QFETCH(int, id);
        QFETCH(QList<int>, batches);
        QFETCH(bool, offsetsGiven);
        std::unique_ptr<Track> single(makeTrack(Track::TrackIDs(id), 4, 0x51));
        std::unique_ptr<Track> batched(makeTrack(Track::TrackIDs(id), 4, 0x52));
        for (Track* t : { single.get(), batched.get() }) {
            t->setConfigIndex(0);
            // Only scalar tracks get a fixed width; the others keep the one from their own
            // settings, and the packet layout follows from it.
            if (t->getType() == Scalar)
                t->setTrackWidth(4);
        }
        // Packets of a 4-byte sample number, this track's value and 3 bytes of another track.
        const quint64 width = quint64(single->getTrackWidth());
        // For a scalar of four bytes this is 4 + 4 + 3 = 11, so the values start at 4, 15, 26 and
        // so on.
        const quint64 stride = 4 + width + 3;
        // 14 comes before 13, 15 appears twice, and 5 arrives after 23, far below the chunk that
        // is open by then.
        const QList<quint32> numbers { 10, 11, 12, 14, 13, 15, 15, 16, 20, 21, 22, 23, 5, 24, 25, 26, 27, 28, 30, 31 };
        // Each byte depends on both its packet and its place in it, so reading one packet or one
        // byte off gives other values. The first scalar value is 45, 56, 67, 78. The number fields
        // hold the same pattern: real sample numbers are passed separately.
        QByteArray page;
        for (int i = 0; i < numbers.size(); ++i)
            for (quint64 b = 0; b < stride; ++b)
                page += char((i * 37 + int(b) * 11 + 1) & 0xFF);
        page.chop(int(width) - 1); // the last value runs past the end
        QSignalSpy singleBlobs(single.get(), &Track::foundBlob);
        QSignalSpy batchedBlobs(batched.get(), &Track::foundBlob);
        for (int i = 0; i < numbers.size(); ++i) {
            // The offset is worked out anew for each packet, skipping the number field, so the
            // result of one parse can't shift the next.
            quint64 offset = quint64(i) * stride + 4;
            single->parseAndStoreSample(numbers.at(i), page, offset);
        }
        // The batch calls take a pointer into the numbers, so they need to lie in one contiguous
        // block that outlives the loop.
        std::vector<quint32> counters(numbers.begin(), numbers.end());
        int done = 0;
        for (int n : batches) {
            if (offsetsGiven) {
                std::vector<quint64> offsets;
                // The offsets cover only this batch and are indexed from 0, while the numbers are
                // taken from position done. For scalars, a batch starting at packet 3 begins with
                // offset 3 * 11 + 4 = 37.
                for (int i = done; i < done + n; ++i)
                    offsets.push_back(quint64(i) * stride + 4);
                TrackBatchParsing::parseAndStore(batched.get(), counters.data() + done, offsets.data(), quint32(n), page);
            } else {
                // Here the track gets only the offset of the batch's first value and finds the
                // others by adding the stride.
                batched->parseAndStoreSamples(counters.data() + done, quint32(n), page, quint64(done) * stride + 4, stride);
            }
            done += n;
        }
        // Makes sure that the batches covered the whole list; otherwise the two tracks would not
        // have been given the same samples.
        QCOMPARE(done, numbers.size());

        QCOMPARE(batchedBlobs.count(), singleBlobs.count());
        // Compares the arguments too, so the blobs must match in content and order, not just in
        // number.
        for (int i = 0; i < singleBlobs.count(); ++i)
            QCOMPARE(batchedBlobs.at(i), singleBlobs.at(i));
        const QList<TrackChunk*> a = single->getTrackChunks();
        const QList<TrackChunk*> b = batched->getTrackChunks();
        QCOMPARE(b.size(), a.size());
        // Two empty lists would compare as equal. This makes sure that tracks which store samples
        // really filled several chunks.
        if (single->getType() != DoriBlob)
            QVERIFY(a.size() > 3);
        for (int i = 0; i < a.size(); ++i) {
            QCOMPARE(b.at(i)->getChunkNumber(), a.at(i)->getChunkNumber());
            QCOMPARE(b.at(i)->getMinSample(), a.at(i)->getMinSample());
            QCOMPARE(b.at(i)->getMaxSample(), a.at(i)->getMaxSample());
            QCOMPARE(b.at(i)->getNumberOfSamples(), a.at(i)->getNumberOfSamples());
            QCOMPARE(b.at(i)->getScalarSamplePairs(0, 0xFFFFFFFF), a.at(i)->getScalarSamplePairs(0, 0xFFFFFFFF));
            QCOMPARE(b.at(i)->getVectorSamplePairs(0, 0xFFFFFFFF), a.at(i)->getVectorSamplePairs(0, 0xFFFFFFFF));
        }
        // Either both tracks have an open chunk or neither has. A failed QCOMPARE leaves the
        // function, so the pointers used below are valid for both.
        QCOMPARE(batched->getCurrentChunk() != nullptr, single->getCurrentChunk() != nullptr);
        if (single->getCurrentChunk()) {
            QCOMPARE(batched->getCurrentChunk()->getNumberOfSamples(), single->getCurrentChunk()->getNumberOfSamples());
            QCOMPARE(scalars(batched.get()), scalars(single.get()));
            QCOMPARE(vectors(batched.get()), vectors(single.get()));
        }
    }

    void blobsAndMaps()
    {
        std::unique_ptr<Track> blob(makeTrack(Track::DW1000_TOA_PAYLOAD, 100));
        QSignalSpy found(blob.get(), &Track::foundBlob);
        QByteArray packet(70, '\0');
        // Each byte holds its own position, so a blob taken from the wrong place shows up in the
        // comparison.
        for (int i = 0; i < packet.size(); ++i)
            packet[i] = char(i);
        quint64 offset = 2;
        blob->parseAndStoreSample(5, packet, offset);
        // A blob takes 63 bytes: 2 + 63 = 65.
        QCOMPARE(offset, quint64(65));
        QCOMPARE(found.count(), 1);
        QCOMPARE(found.at(0).at(0).toByteArray(), packet.mid(2, 63));
        // Fewer bytes than a blob: the rest is handed on and the offset still skips 63.
        blob->parseAndStoreSample(6, packet, offset);
        // 65 + 63 = 128, well beyond the 70 bytes of the packet. The offset may thus point past
        // the end, and whoever uses it next has to cope with that.
        QCOMPARE(offset, quint64(128));
        QCOMPARE(found.at(1).at(0).toByteArray(), packet.mid(65));
        blob->parseAndStoreSample(7, packet, offset);
        QCOMPARE(offset, quint64(191));
        // Starting behind the end, there is nothing to hand on, yet the signal still comes, with
        // an empty array. Receivers must expect that.
        QVERIFY(found.at(2).at(0).toByteArray().isEmpty());
        // Three blobs were parsed and no chunk was opened: the signal is the only way they leave
        // the track.
        QCOMPARE(blob->getCurrentChunk(), static_cast<TrackChunk*>(nullptr));

        std::unique_ptr<Track> tags(makeTrack(Track::USER_TAG_ONE, 100));
        offset = 3;
        tags->parseAndStoreSample(5, packet, offset);
        // Map samples are not read from raw packets. The call takes no bytes, so the offset stays
        // at 3, and nothing is stored.
        QCOMPARE(offset, quint64(3));
        QCOMPARE(tags->getCurrentChunk(), static_cast<TrackChunk*>(nullptr));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestTrackParsing)
#include "tst_trackparsing.moc"
