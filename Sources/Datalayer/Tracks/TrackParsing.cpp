// Parsing the unit's raw samples into a track: the packet parsers call parseAndStoreSample for
// every track a packet carries, in the packet's order, with one running offset.
#include "Track.h"

#include "Communication/Messages/Message.h"
#include "Datalayer/Tracks/TrackBatchParsing.h"
#include "Datalayer/Tracks/VectorIndex.h"

#include <QDebug>

#include <vector>

using TrackBatchParsing::isQuaternionTrack;
using TrackBatchParsing::reorderQuaternion;

// Each case has to leave the offset where the next track of the packet begins, since later tracks
// go on from the same running value.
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
        // The bounds check comes before the cast to int, so mid gets only offsets inside the data.
        // With 100 bytes and the offset at 60, the 40 bytes left are handed on, and the offset
        // still moves by the full blob length.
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
    // A value that could not be read is dropped, so the track gets no sample for this counter.
    const double value = Message::parseScalarValue(ByteWidth, Signed, ScaleFactor, data, offset, &ok);
    if (ok)
        addScalarSample(sampleCounter, postProcessScalarValue(sampleCounter, value));
}

void Track::parseAndStoreVector(quint32 sampleCounter, const QByteArray& data, quint64& offset)
{
    // Held from reading the component list until the sample is stored. AddVectorSample takes the
    // same lock again, so it has to allow nesting within one thread.
    ChunkListLocker l(this, "void Track::parseAndStoreVector(quint32, const QByteArray&, quint64&)");
    // Up to 32 components need no heap allocation per sample; 33 switch to the heap buffer.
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

// The offset comes by value here: unlike parseAndStoreSample, this leaves the caller's position
// where it was.
void Track::parseAndStoreSamples(const quint32* sampleCounters, quint32 count, const QByteArray& data, quint64 offset,
                                 quint64 stride)
{
    TrackBatchParsing::parseAndStore(this, sampleCounters, count, data, offset, stride);
}

void Track::postProcessVectorValue(QList<double>* values)
{
    if (!values || values->size() != 4 || !isQuaternionTrack(TrackId))
        return;
    // reorderQuaternion swaps in place on a plain array, so the list goes through one and is
    // rebuilt.
    double c[4] = { values->at(0), values->at(1), values->at(2), values->at(3) };
    reorderQuaternion(c);
    *values = QList<double> { c[0], c[1], c[2], c[3] };
}
