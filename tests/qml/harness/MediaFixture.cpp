/*
 * Builds a small AVI file byte by byte, so that a test gets a video without a ready-made one.
 * makeClip() paints the frames, stores each as a JPEG and wraps them in nested RIFF chunks, from
 * the header fields outwards to the file chunk. All frames are encoded before any header is
 * filled, because the headers carry the size of the largest one. Nothing is kept between calls,
 * and a second clip of the same name replaces the first.
 */
#include "MediaFixture.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>
#include <QVector>

namespace {

// Shifts the value instead of copying its memory, so the lowest byte comes first on any host: 0x10
// becomes 10 00 00 00.
void putU32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void putU16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

// A RIFF chunk: four-character code, little-endian size, data, padded to an even length.
QByteArray chunk(const char* code, const QByteArray& data)
{
    QByteArray out(code, 4);
    putU32(out, quint32(data.size()));
    out.append(data);
    // The size written above leaves the pad byte out: 5 bytes of data give the size 5 and a chunk
    // of 8 + 5 + 1 = 14 bytes.
    if (data.size() % 2)
        out.append('\0');
    return out;
}

QByteArray list(const char* type, const QByteArray& data)
{
    // The type code is part of the list's data, so its four bytes count in the chunk size.
    return chunk("LIST", QByteArray(type, 4) + data);
}

} // namespace

MediaFixture::MediaFixture(QObject* parent)
    : QObject(parent)
{
}

bool MediaFixture::mediaServiceAvailable() const
{
    const QDir plugins(QLibraryInfo::location(QLibraryInfo::PluginsPath) + QStringLiteral("/mediaservice"));
    // A missing plugin folder lists no files and so also gives false.
    return !plugins.entryList({QStringLiteral("*.so")}, QDir::Files).isEmpty();
}

QString MediaFixture::makeClip(const QString& name, int frames, int fps) const
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    // The name becomes part of a path, so separators and dots are refused. A rate of at least 1
    // also keeps the division by fps below valid.
    if (!plain.match(name).hasMatch() || frames < 1 || frames > 10000 || fps < 1 || fps > 120)
        return QString();
    const int width = 160;
    const int height = 120;

    QVector<QByteArray> jpegs;
    quint32 largest = 0;
    for (int f = 0; f < frames; ++f) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(20, 20, 40));
        QPainter painter(&image);
        // The bar moves 4 pixels a frame and starts again at the left edge with frame 40 (160 %
        // 160 = 0).
        painter.fillRect((f * 4) % width, 0, 16, height, QColor(240, 200, 40));
        // The painter has to let go of the image before it is saved.
        painter.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPG", 80))
            return QString();
        largest = qMax(largest, quint32(jpeg.size()));
        jpegs.append(jpeg);
    }

    QByteArray avih;
    // Whole microseconds only: 30 fps gives 33333. The exact rate is in the stream header, as rate
    // over scale.
    putU32(avih, quint32(1000000 / fps)); // microseconds per frame
    putU32(avih, largest * quint32(fps)); // maximum bytes per second
    putU32(avih, 0);                      // padding granularity
    putU32(avih, 0x10);                   // has an index
    putU32(avih, quint32(frames));
    putU32(avih, 0);                      // initial frames
    putU32(avih, 1);                      // streams
    putU32(avih, largest);                // suggested buffer size
    putU32(avih, width);
    putU32(avih, height);
    for (int i = 0; i < 4; ++i)
        putU32(avih, 0);

    QByteArray strh("vidsMJPG", 8);
    putU32(strh, 0);                      // flags
    putU16(strh, 0);                      // priority
    putU16(strh, 0);                      // language
    putU32(strh, 0);                      // initial frames
    putU32(strh, 1);                      // scale
    putU32(strh, quint32(fps));           // rate: fps frames per second
    putU32(strh, 0);                      // start
    putU32(strh, quint32(frames));        // length in frames
    putU32(strh, largest);                // suggested buffer size
    putU32(strh, 0xFFFFFFFF);             // quality: default
    putU32(strh, 0);                      // sample size: varies
    putU16(strh, 0);
    putU16(strh, 0);
    putU16(strh, width);
    putU16(strh, height);

    QByteArray strf;
    // The length of this structure in bytes, this field included.
    putU32(strf, 40);
    putU32(strf, width);
    putU32(strf, height);
    putU16(strf, 1);                      // planes
    putU16(strf, 24);                     // bits per pixel
    strf.append("MJPG", 4);
    putU32(strf, quint32(width * height * 3));
    for (int i = 0; i < 4; ++i)
        putU32(strf, 0);

    const QByteArray header = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));

    // Frame chunks, and the index whose offsets count from the "movi" code.
    QByteArray movi;
    QByteArray index;
    for (const QByteArray& jpeg : qAsConst(jpegs)) {
        // Taken before the frame is appended, so it points at the start of the frame's own chunk.
        // The first frame is at 4; after a JPEG of 1001 bytes the second is at 4 + 8 + 1001 + 1 =
        // 1014.
        const quint32 offset = quint32(4 + movi.size());
        movi.append(chunk("00dc", jpeg));
        index.append("00dc", 4);
        putU32(index, 0x10);              // key frame
        putU32(index, offset);
        putU32(index, quint32(jpeg.size()));
    }

    const QByteArray body = QByteArray("AVI ", 4) + header + list("movi", movi) + chunk("idx1", index);
    const QString path = QDir::homePath() + QLatin1Char('/') + name + QStringLiteral(".avi");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(chunk("RIFF", body)) < 0)
        return QString();
    file.close();
    return QUrl::fromLocalFile(path).toString();
}
