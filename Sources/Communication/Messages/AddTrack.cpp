/*
 * Packs one track's settings into the command's payload, field after field through one running
 * index.
 */
#include "AddTrack.h"

#include <QDebug>

AddTrack::AddTrack(quint64 deviceSerial, Track::TrackIDs TrackID, quint16 DSF, quint8 visible, quint8 configID)
    : Message(deviceSerial)
    , TrackID(TrackID)
    , DSF(DSF)
    , visible(visible)
    , configID(configID)
{
    qDebug() << "TrackID:" << int(TrackID) << " DSF: " << DSF << " visible: " << visible << " configID "
             << configID;
}

void AddTrack::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<AddTrack>");
    // 8 bytes of serial, 2 of id, 2 of factor and 1 each for visible and configID make 14.
    payLoad.resize(14);
    int index = 0;
    composeUInt64(deviceSerial, index);
    composeUInt16(quint16(TrackID), index);
    composeUInt16(DSF, index);
    composeUInt8(visible, index);
    composeUInt8(configID, index);
}
