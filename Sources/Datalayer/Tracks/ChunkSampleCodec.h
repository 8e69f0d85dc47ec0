#pragma once
// Stored form of a chunk's three sample maps. The file holds them exactly as a Qt 5.9 data
// stream writes QMap<quint32, double>, QMap<quint32, QList<double>> and
// QMap<quint32, QVariantMap>: a 32-bit count, then the (number, value) pairs from the highest
// number down. The scalar and vector maps are encoded and decoded in one block each instead
// of value by value, which keeps saving and loading a full chunk close to a plain file copy.

#include "SampleArrays.h"

#include <QByteArray>
#include <QDataStream>

namespace ChunkSampleCodec {

// Decoders of the scalar map, slowest first; all read the same bytes to the same arrays.
enum class DecoderLevel { Plain, Ssse3, Avx2, Avx512 };
// The fastest one this processor runs; it is used unless capped.
DecoderLevel machineDecoderLevel();
// Uses no decoder above level from now on (tests and benchmarks compare the levels).
void capDecoderLevel(DecoderLevel level);

// Append the bytes of the map; a null map is written as an empty one.
void appendScalarMap(QByteArray& out, const ScalarSamples* samples);
void appendVectorMap(QByteArray& out, const VectorSamples* samples);
void writeVariantMapMap(QDataStream& stream, const VariantMapSamples* samples);
// The same bytes written to a stream through a small block, without a copy of the whole map.
void writeScalarMap(QDataStream& stream, const ScalarSamples* samples);
void writeVectorMap(QDataStream& stream, const VectorSamples* samples);

// Read a map from raw bytes starting at pos (advanced past it). False when the bytes run
// short or a count is larger than the bytes left could hold; out is then left untouched.
bool readScalarMap(const QByteArray& in, int& pos, ScalarSamples& out);
bool readVectorMap(const QByteArray& in, int& pos, VectorSamples& out);
// The same from a stream, read in cache-sized blocks; on a damaged record the stream's status
// is set and out is untouched.
bool readScalarMap(QDataStream& stream, ScalarSamples& out);
bool readVariantMapMap(QDataStream& stream, VariantMapSamples& out);

} // namespace ChunkSampleCodec
