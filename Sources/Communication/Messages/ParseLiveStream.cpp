/*
 * Gathers the raw chunks of a live stream in MessageDataBuffer and turns the complete packets in
 * it into samples. tryToParseStream appends a chunk under bufferMutex and runs
 * FindAndParsePackets, which hands each packet's data to parsePacketLocked, then trims the buffer
 * and updates the totals. The session offset and the header's tracks are changed under the track
 * map lock, which a pass also holds, so set both before the packets they apply to arrive.
 */
#include "ParseLiveStream.h"

#include "Log/LoggingCategories.h"
#include "TsanAnnotations.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

ParseLiveStream::ParseLiveStream(quint64 deviceSerial, quint64 measurementId)
    : ParseDataStream(deviceSerial, measurementId)
{
    commandToken = QByteArrayLiteral("<ParseLiveStream>");
    responseToken = commandToken;
    responseTokenNOK = commandToken;
}

// Nothing to compose: the tokens are already set in the constructor.
void ParseLiveStream::BeforeComposeHook() {}

void ParseLiveStream::setSessionOffset(quint32 offset)
{
    // Blocks while a pass runs, so a new offset counts from the next chunk on.
    AnnotatedLocker<QMutex> lock(&trackMapLock());
    setSampleNumberOffset(offset);
}

void ParseLiveStream::setHeaderTracks(const QList<quint16>& trackIds)
{
    AnnotatedLocker<QMutex> lock(&trackMapLock());
    setPositionTracks(trackIds);
}

quint32 ParseLiveStream::sessionOffset()
{
    AnnotatedLocker<QMutex> lock(&trackMapLock());
    return getSampleNumberOffset();
}

bool ParseLiveStream::tryToParseStream(const QByteArray& data)
{
    // A stopped stream takes nothing more, also from the chunk that still reaches it.
    if (isDone)
        return false;
    QMutexLocker lock(&bufferMutex);
    MessageDataBuffer.append(data);
    qCDebug(vkLive).noquote() << QString::number(deviceSerial, 16) << "\t message buffer size after appending: "
                              << MessageDataBuffer.size();
    FindAndParsePackets();
    return false;
}

// Takes the track map lock while the caller holds bufferMutex; code that holds the track map lock
// must therefore not wait for bufferMutex, or both threads could block each other.
void ParseLiveStream::FindAndParsePackets()
{
    const bool trace = vkLive().isDebugEnabled();
    const bool plainTrace = QLoggingCategory::defaultCategory()->isDebugEnabled();
    qCDebug(vkThreading) << " FindAndParsePackets in thread: " << QThread::currentThread();
    if (trace)
        qCDebug(vkLive).noquote() << QString::number(deviceSerial, 16) << "\t message buffer size before parsing: "
                                  << MessageDataBuffer.size();
    quint16 parsed = 0;
    quint16 failed = 0;
    bool lastResult = false;
    // Everything before `consumed` belongs to a packet found (or precedes one): it goes at the
    // end of the pass in one removal. Scanning on from a packet's end is the same as removing
    // it and restarting at the buffer's start.
    int consumed = 0;
    {
        AnnotatedLocker<QMutex> mapLock(&trackMapLock());
        const QByteArray& buffer = MessageDataBuffer;
        const int size = buffer.size();
        const char* bytes = buffer.constData();
        int i = 0;
        // The two start bytes and the length must all be there; a shorter rest stays in the buffer
        // for the next chunk.
        while (i + 2 < size) {
            if (quint8(bytes[i]) == kStart1 && quint8(bytes[i + 1]) == kStart2) {
                const int n = quint8(bytes[i + 2]);
                if (trace)
                    qCDebug(vkLive).noquote() << " found AA55 at " << i << ", length is: " << n;
                // With i = 0 and n = 10 the data fills bytes 3 to 12, BB is at 13, 66 at 14, and
                // the scan goes on at 15 (n + 5). If the end bytes are absent or differ, the scan
                // moves on by one byte only.
                if (i + n + 4 < size && quint8(bytes[i + n + 3]) == kEnd1 && quint8(bytes[i + n + 4]) == kEnd2) {
                    if (plainTrace)
                        qDebug().noquote() << " found BB66 at " << i + n + 3;
                    if (trace)
                        qCDebug(vkLive).noquote() << QString::number(deviceSerial, 16) << "\t packet start at " << i
                                                  << " packet length: " << n;
                    lastResult = parsePacketLocked(buffer, quint64(i + 3), n);
                    if (lastResult)
                        ++parsed;
                    else
                        ++failed;
                    i += n + 5;
                    consumed = i;
                    continue;
                }
            }
            ++i;
        }
    }
    if (consumed > 0)
        MessageDataBuffer.remove(0, consumed);
    // Only the newest unparsed bytes wait for the next chunk.
    if (MessageDataBuffer.size() > maxStreamDataBufferSize)
        MessageDataBuffer.remove(0, MessageDataBuffer.size() - maxStreamDataBufferSize);
    parsedTotal += parsed;
    failedTotal += failed;
    if (trace)
        qCDebug(vkLive).noquote() << QString::number(deviceSerial, 16) << "\t message buffer size after parsing: "
                                  << MessageDataBuffer.size() << " packet found? " << (lastResult ? "true" : "false")
                                  << " packets parsed: " << parsed << " packets error: " << failed;
    // Emitted once per pass, even when no packet was found, and with bufferMutex still held by
    // tryToParseStream.
    emit PacketComplete();
}
