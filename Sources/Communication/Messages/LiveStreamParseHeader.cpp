/*
 * Collects raw chunks until the inherited search finds a recording header in them, then marks
 * itself done. The buffer is filled, searched and trimmed under one lock. The overridden hooks
 * decide which measurement id is reported and add the tracks' common down-sampling factor.
 */
#include "LiveStreamParseHeader.h"

#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include <numeric>

LiveStreamParseHeader::LiveStreamParseHeader(quint64 deviceSerial, quint64 liveId)
    : ParseHeader(deviceSerial)
    , liveMeasurementId(liveId)
{
    commandToken = QByteArrayLiteral("<LiveStreamParseHeader>");
    responseToken = commandToken;
    responseTokenNOK = commandToken;
}

void LiveStreamParseHeader::BeforeComposeHook() {}

quint32 LiveStreamParseHeader::downSamplingMultiple(const QList<parsedTrack>& tracks)
{
    quint64 multiple = 1;
    for (const parsedTrack& track : tracks) {
        // Tracks without data and factors of 0 or 1 do not change the result, and skipping 0 keeps
        // it out of the lcm.
        if (track.dataWidth == 0 || track.downSampling <= 1)
            continue;
        // Factors 2, 3 and 4 give 2, then 6, then 12.
        multiple = std::lcm(multiple, quint64(track.downSampling));
        // Factors that no sample numbering could follow: keep the largest one alone.
        if (multiple > 0xFFFFu)
            multiple = track.downSampling;
    }
    return quint32(multiple);
}

quint64 LiveStreamParseHeader::reportedMeasurementId(quint64 headerId) const
{
    // Zero means that no live measurement was given, so the header's own id stands.
    if (liveMeasurementId == 0)
        return headerId;
    if (headerId != liveMeasurementId)
        qCDebug(vkLive).noquote() << " stream header of unit " + QString::number(deviceSerial, 16)
                + " names measurement " + QString::number(headerId, 16) + ", reported under the live measurement "
                + QString::number(liveMeasurementId, 16);
    return liveMeasurementId;
}

void LiveStreamParseHeader::validHeaderHook()
{
    emit streamHeaderFound(headerSerial, reportedMeasurementId(measurementID), downSamplingMultiple(parsedTracks));
}

bool LiveStreamParseHeader::tryToParseStream(const QByteArray& data)
{
    // Later chunks are ignored, so one object reports at most one found header.
    if (isDone)
        return false;
    bool found = false;
    {
        QMutexLocker lock(&bufferMutex);
        // Joining the chunks lets a header split between two of them be found.
        MessageDataBuffer.append(data);
        found = FindAndParseStaticHeaders(MessageDataBuffer);
        if (found)
            isDone = true;
        // The bound applies after the search: a long chunk is searched whole.
        if (MessageDataBuffer.size() > maxStreamDataBufferSize)
            MessageDataBuffer.remove(0, MessageDataBuffer.size() - maxStreamDataBufferSize);
        if (found)
            qDebug() << " Stream header parsed successfully";
    }
    qCDebug(vkThreading) << " try parse stream in thread: " << QThread::currentThread();
    return found;
}
