#pragma once
// Whole-file reads and writes of the tests' fixtures, and a reading stream over bytes in memory.

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace VelkorTest {

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the bytes as the whole file, creating its folders; false when that failed.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// A reading stream over bytes in a buffer that knows its size, as a file does, in the stored
// records' format (Qt 5.9 data stream, big-endian, doubles of 8 bytes).
struct BufferReader
{
    explicit BufferReader(const QByteArray& bytes)
        : data(bytes)
        , buffer(&data)
    {
        buffer.open(QIODevice::ReadOnly);
        stream.setDevice(&buffer);
        stream.setVersion(QDataStream::Qt_5_9);
        stream.setByteOrder(QDataStream::BigEndian);
        stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    }
    QByteArray data;
    QBuffer buffer;
    QDataStream stream;
};

} // namespace VelkorTest
