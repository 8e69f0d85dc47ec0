/*
 * Turns the raw bytes of a page into sample numbers and values and passes them to the track as one
 * batch. The two entry points differ in how the byte position of sample i is found; both hand that
 * rule as a callable to one shared template. The template decodes scalars and vectors into
 * per-thread arrays, while other track types go through the track's own parser one sample at a
 * time.
 */
#include "TrackBatchParsing.h"

#include "Communication/Messages/Message.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/VectorIndex.h"

#include <QDebug>
#include <QQuaternion>

#include <vector>

namespace TrackBatchParsing {

bool isQuaternionTrack(quint32 id)
{
    return id == Track::MPU9250_FUS_Q_DMP || id == Track::MPU9250_FUS_Q_FUS || id == Track::MPU9250_FUS_MAD
        || id == Track::MPU9250_FUS_MAH;
}

// Works in place on four values, which are copied through float precision into the quaternion
// before the first write. Example: (0.5, 0.5, 0.5, 0.5) is already of length 1 and becomes (0.5,
// 0.5, -0.5, -0.5).
void reorderQuaternion(double* c)
{
    const QQuaternion q = QQuaternion(float(c[3]), float(c[2]), float(c[1]), float(c[0])).normalized();
    c[0] = double(q.scalar());
    c[1] = double(q.x());
    c[2] = -double(q.y());
    c[3] = -double(q.z());
}

namespace {

template <typename OffsetOf>
void parseBatch(Track* track, const quint32* sampleCounters, quint32 count, const QByteArray& data, OffsetOf offsetOf)
{
    const TrackType type = track->getType();
    if (type != Scalar && type != Vector) {
        for (quint32 i = 0; i < count; ++i) {
            quint64 at = offsetOf(i);
            track->parseAndStoreSample(sampleCounters[i], data, at);
        }
        return;
    }
    // Scratch arrays of this thread keep their capacity from page to page: no allocation per
    // sample, none per page once they have grown. Nothing below parses again on this thread.
    static thread_local std::vector<quint32> numbers;
    static thread_local std::vector<double> values;
    numbers.clear();
    values.clear();
    const char* bytes = data.constData();
    const quint64 size = quint64(data.size());
    if (type == Scalar) {
        const quint8 width = track->getTrackWidth();
        const bool isSigned = track->getSigned();
        const double scale = track->getScaleFactor();
        for (quint32 i = 0; i < count; ++i) {
            quint64 at = offsetOf(i);
            bool ok = false;
            const double value = Message::parseScalarValue(width, isSigned, scale, bytes, size, at, &ok);
            // A sample that cannot be read adds to neither array, so numbers and values stay in
            // step.
            if (!ok)
                continue;
            numbers.push_back(sampleCounters[i]);
            values.push_back(track->postProcessScalarValue(sampleCounters[i], value));
        }
        track->addScalarSamples(numbers.data(), values.data(), numbers.size());
        return;
    }
    // Stays locked to the end of the function, so the component layout used for decoding still
    // holds when the batch is stored.
    ChunkListLocker l(track, "TrackBatchParsing::parseAndStore");
    const QVector<VectorIndex*>& components = track->getVectorIndices();
    const int width = components.size();
    // The width is checked too, because reorderQuaternion touches exactly four values.
    const bool quaternion = width == 4 && isQuaternionTrack(track->getTrackId());
    for (quint32 i = 0; i < count; ++i) {
        quint64 at = offsetOf(i);
        const size_t first = values.size();
        bool all = true;
        // The parser moves `at` on, so component k + 1 is read where component k ended.
        for (int k = 0; k < width; ++k) {
            const VectorIndex* c = components.at(k);
            bool ok = false;
            values.push_back(Message::parseScalarValue(c->ByteWidth, c->Signed, c->ScaleFactor, bytes, size, at, &ok));
            all = all && ok;
        }
        if (!all) {
            qDebug().noquote() << "Tried to parse vector after end of stream.";
            // Cuts off the incomplete sample. With width 3 and two good samples, first is 6 and
            // the array shrinks back to 6 values, keeping values.size() equal to numbers.size() *
            // width.
            values.resize(first);
            continue;
        }
        if (quaternion)
            reorderQuaternion(values.data() + first);
        numbers.push_back(sampleCounters[i]);
    }
    track->AddVectorSamples(numbers.data(), values.data(), quint32(width), numbers.size());
}

} // namespace

void parseAndStore(Track* track, const quint32* sampleCounters, quint32 count, const QByteArray& data,
                   quint64 offset, quint64 stride)
{
    // Example: offset 8 and stride 20 put sample 3 at byte 68.
    parseBatch(track, sampleCounters, count, data, [offset, stride](quint32 i) { return offset + quint64(i) * stride; });
}

void parseAndStore(Track* track, const quint32* sampleCounters, const quint64* offsets, quint32 count,
                   const QByteArray& data)
{
    parseBatch(track, sampleCounters, count, data, [offsets](quint32 i) { return offsets[i]; });
}

} // namespace TrackBatchParsing
