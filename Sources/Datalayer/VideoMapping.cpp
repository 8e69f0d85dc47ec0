/*
 * Holds the link between one measurement and its video file, and turns it into a stored record and
 * back. The setters ignore an equal value; otherwise they store first and signal afterwards, with
 * persistenChanged last, so a slot that saves reads the new state. The stream operators write and
 * read the fields in the same order, and reading emits no signals.
 */
#include "VideoMapping.h"

#include "Datalayer/StoredStream.h"

#include <QFileInfo>

VideoMapping::VideoMapping(QObject* parent, quint64 measurementId, QUrl url)
    : QObject(parent)
    , VideoUrl(std::move(url))
    , measurementId(measurementId)
{
}

QString VideoMapping::getVideoFileName() const
{
    if (!VideoUrl.isLocalFile())
        return QString();
    return QFileInfo(VideoUrl.toLocalFile()).fileName();
}

void VideoMapping::setOffset(const qint32& value)
{
    if (offset == value)
        return;
    offset = value;
    emit offsetChanged();
    emit persistenChanged();
}

void VideoMapping::setVideoUrl(const QUrl& url)
{
    if (VideoUrl == url)
        return;
    const QString oldName = getVideoFileName();
    VideoUrl = url;
    emit videoUrlChanged();
    // Compared with the name taken before the assignment: moving run.mp4 from one folder to
    // another changes the URL but not the name.
    if (getVideoFileName() != oldName)
        emit videoFileNameChanged();
    emit persistenChanged();
}

QDataStream& operator<<(QDataStream& stream, const VideoMapping& mapping)
{
    StoredStream::writeVersion(stream);
    stream << mapping.measurementId;
    StoredStream::writeUrl(stream, mapping.VideoUrl);
    stream << mapping.offset;
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const VideoMapping* mapping)
{
    return stream << *mapping;
}

QDataStream& operator>>(QDataStream& stream, VideoMapping& mapping)
{
    quint64 version = 0;
    quint64 measurementId = 0;
    QUrl url;
    qint32 offset = 0;
    // The version only has to be consumed here; no field below depends on it.
    StoredStream::readVersion(stream, version);
    stream >> measurementId;
    StoredStream::readUrl(stream, url);
    stream >> offset;
    if (StoredStream::ok(stream)) {
        mapping.measurementId = measurementId;
        mapping.VideoUrl = url;
        mapping.offset = offset;
    }
    return stream;
}

QDataStream& operator>>(QDataStream& stream, VideoMapping*& mapping)
{
    mapping = new VideoMapping(nullptr, 0, QUrl());
    return stream >> *mapping;
}
