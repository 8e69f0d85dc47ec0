#pragma once
// Ties a video file to a measurement with a time offset. Stored inside the measurement's record;
// the owning measurement saves itself on persistenChanged().

#include <QDataStream>
#include <QObject>
#include <QUrl>

class VideoMapping : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString videoFileName READ getVideoFileName NOTIFY videoFileNameChanged)
    Q_PROPERTY(QUrl videoUrl READ getVideoUrl NOTIFY videoUrlChanged)
    Q_PROPERTY(int offset READ getOffset WRITE setOffset NOTIFY offsetChanged)
public:
    VideoMapping(QObject* parent = nullptr, quint64 measurementId = 0, QUrl url = QUrl());

    qint32 getOffset() const { return offset; }
    Q_INVOKABLE QUrl getVideoUrl() const { return VideoUrl; }
    // The file name of the URL's local path, without folder; empty for a URL that is not a local file.
    QString getVideoFileName() const;
    quint64 getMeasurementId() const { return measurementId; }

    // Set the value; on a change emit persistenChanged() and the property's notify signal.
    void setOffset(const qint32& value);
    void setVideoUrl(const QUrl& url);

    friend QDataStream& operator<<(QDataStream& stream, const VideoMapping& mapping);
    friend QDataStream& operator>>(QDataStream& stream, VideoMapping& mapping);

signals:
    void persistenChanged();
    void videoFileNameChanged();
    void videoUrlChanged();
    void offsetChanged();

private:
    QUrl VideoUrl;
    qint32 offset = 0;
    quint64 measurementId = 0;
};

// Record: version (quint64), measurement id (quint64), URL (encoded byte array), offset (qint32).
QDataStream& operator<<(QDataStream& stream, const VideoMapping& mapping);
QDataStream& operator<<(QDataStream& stream, const VideoMapping* mapping);
// Fills the mapping only when the whole record was read.
QDataStream& operator>>(QDataStream& stream, VideoMapping& mapping);
// Makes a new mapping (no parent) and fills it; the caller owns it and checks the stream status.
QDataStream& operator>>(QDataStream& stream, VideoMapping*& mapping);
