/*
 * Asks for the current values of a given number of tracks and walks the answer with one running
 * index: the shared sample number first, then an id and a value per track, each signalled as soon
 * as it is read.
 */
#include "GetCurrentValues.h"

#include "Datalayer/Tracks/TrackSettings.h"

#include <QDebug>

GetCurrentValues::GetCurrentValues(quint64 deviceSerial, quint16 numberOfTracks)
    : Message(deviceSerial)
    , numberOfTracks(numberOfTracks)
{
}

void GetCurrentValues::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetCurVal>");
    payLoad.resize(2);
    int index = 0;
    composeUInt16(numberOfTracks, index);
    responseToken = QByteArrayLiteral("<SndCurVal>");
    // 4 bytes of sample number, then 2 of id and 4 of value per track: 3 tracks give 4 + 18 = 22.
    expectedDataLength = 4 + 6 * int(numberOfTracks);
}

bool GetCurrentValues::tryToParseResponseData(const QByteArray& data, int start, int end)
{
    // Only the bytes of this frame: the readers are bounded by the whole array.
    const QByteArray answer = QByteArray::fromRawData(data.constData() + start, end - start);
    // Counts from the start of this frame, since answer begins there; answer shares the bytes of
    // data without copying them.
    quint64 index = 0;
    bool ok = false;
    const quint32 sampleNumber = parseUInt32(answer, index, &ok);
    if (!ok)
        return false;
    for (quint16 n = 0; n < numberOfTracks; ++n) {
        const quint16 trackId = parseUInt16(answer, index, &ok);
        if (!ok)
            return false;
        const TrackSettings settings = TrackSettings::TrackSettingsFromId(Track::TrackIDs(trackId));
        const double value = parseScalarValue(4, settings.Signed, settings.ScaleFactor, answer, index, &ok);
        // A failed read ends the parse, but tracks before this one have already been signalled.
        if (!ok)
            return false;
        qDebug().noquote() << "Serial:" << QString::number(deviceSerial, 16) << " \t\t id: "
                           << QString::number(trackId, 16) << " sample: " << sampleNumber << " value: " << value;
        emit gotCurrentValue(deviceSerial, trackId, sampleNumber, value);
    }
    return true;
}
