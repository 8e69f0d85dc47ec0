// Parsing the unit's raw samples into a track: the packet parsers call parseAndStoreSample for
// every track a packet carries, in the packet's order, with one running offset.
#include "Track.h"

#include "Communication/Messages/Message.h"
#include "Datalayer/Tracks/VectorIndex.h"

#include <QDebug>
#include <QQuaternion>

#include <vector>

namespace {

bool isQuaternionTrack(quint32 id)
{
    return id == Track::MPU9250_FUS_Q_DMP || id == Track::MPU9250_FUS_Q_FUS || id == Track::MPU9250_FUS_MAD
        || id == Track::MPU9250_FUS_MAH;
}

// The unit sends (z, y, x, w); stored is the normalised (w, x, -y, -z).
void reorderQuaternion(double* c)
{
    const QQuaternion q = QQuaternion(float(c[3]), float(c[2]), float(c[1]), float(c[0])).normalized();
    c[0] = double(q.scalar());
    c[1] = double(q.x());
    c[2] = -double(q.y());
    c[3] = -double(q.z());
}

} // namespace

void Track::parseAndStoreSample(quint32 sampleCounter, const QByteArray& data, quint64& offset)
{
    switch (Type) {
    case Scalar:
        parseAndStoreScalar(sampleCounter, data, offset);
        break;
    case Vector:
        parseAndStoreVector(sampleCounter, data, offset);
        break;
    case DoriBlob:
        emit foundBlob(offset < quint64(data.size()) ? data.mid(int(offset), kDoriBlobBytes) : QByteArray());
        offset += kDoriBlobBytes;
        break;
    case VariantMap:
        break;
    }
}

void Track::parseAndStoreScalar(quint32 sampleCounter, const QByteArray& data, quint64& offset)
{
    bool ok = false;
    const double value = Message::parseScalarValue(ByteWidth, Signed, ScaleFactor, data, offset, &ok);
    if (ok)
        addScalarSample(sampleCounter, postProcessScalarValue(sampleCounter, value));
}

void Track::parseAndStoreVector(quint32 sampleCounter, const QByteArray& data, quint64& offset)
{
    ChunkListLocker l(this, "void Track::parseAndStoreVector(quint32, const QByteArray&, quint64&)");
    constexpr int kOnStack = 32;
    const int count = VectorIndices.size();
    double onStack[kOnStack];
    std::vector<double> onHeap;
    double* components = onStack;
    if (count > kOnStack) {
        onHeap.resize(size_t(count));
        components = onHeap.data();
    }
    const char* bytes = data.constData();
    const quint64 size = quint64(data.size());
    bool all = true;
    for (int i = 0; i < count; ++i) {
        const VectorIndex* c = VectorIndices.at(i);
        bool ok = false;
        components[i] = Message::parseScalarValue(c->ByteWidth, c->Signed, c->ScaleFactor, bytes, size, offset, &ok);
        all = all && ok;
    }
    if (!all) {
        qDebug().noquote() << "Tried to parse vector after end of stream.";
        return;
    }
    if (count == 4 && isQuaternionTrack(TrackId))
        reorderQuaternion(components);
    AddVectorSample(sampleCounter, components, quint32(count));
}

void Track::parseAndStoreSamples(const quint32* sampleCounters, quint32 count, const QByteArray& data, quint64 offset,
                                 quint64 stride)
{
    if (Type == Scalar) {
        std::vector<quint32> numbers;
        std::vector<double> values;
        numbers.reserve(count);
        values.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            quint64 at = offset + quint64(i) * stride;
            bool ok = false;
            const double value = Message::parseScalarValue(ByteWidth, Signed, ScaleFactor, data, at, &ok);
            if (!ok)
                continue;
            numbers.push_back(sampleCounters[i]);
            values.push_back(postProcessScalarValue(sampleCounters[i], value));
        }
        addScalarSamples(numbers.data(), values.data(), numbers.size());
        return;
    }
    if (Type != Vector) {
        for (quint32 i = 0; i < count; ++i) {
            quint64 at = offset + quint64(i) * stride;
            parseAndStoreSample(sampleCounters[i], data, at);
        }
        return;
    }
    ChunkListLocker l(this, "void Track::parseAndStoreSamples(const quint32*, quint32, const QByteArray&, quint64, quint64)");
    const int width = VectorIndices.size();
    std::vector<quint32> numbers;
    std::vector<double> components;
    numbers.reserve(count);
    components.reserve(size_t(count) * size_t(width));
    const char* bytes = data.constData();
    const quint64 size = quint64(data.size());
    for (quint32 i = 0; i < count; ++i) {
        quint64 at = offset + quint64(i) * stride;
        const size_t first = components.size();
        bool all = true;
        for (int k = 0; k < width; ++k) {
            const VectorIndex* c = VectorIndices.at(k);
            bool ok = false;
            components.push_back(Message::parseScalarValue(c->ByteWidth, c->Signed, c->ScaleFactor, bytes, size, at, &ok));
            all = all && ok;
        }
        if (!all) {
            qDebug().noquote() << "Tried to parse vector after end of stream.";
            components.resize(first);
            continue;
        }
        if (width == 4 && isQuaternionTrack(TrackId))
            reorderQuaternion(components.data() + first);
        numbers.push_back(sampleCounters[i]);
    }
    AddVectorSamples(numbers.data(), components.data(), quint32(width), numbers.size());
}

void Track::postProcessVectorValue(QList<double>* values)
{
    if (!values || values->size() != 4 || !isQuaternionTrack(TrackId))
        return;
    double c[4] = { values->at(0), values->at(1), values->at(2), values->at(3) };
    reorderQuaternion(c);
    *values = QList<double> { c[0], c[1], c[2], c[3] };
}
