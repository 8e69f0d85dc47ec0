#pragma once
// Adds a channel the unit samples: channel id, downsampling factor, visible flag and
// configuration index, behind the unit's serial. Answered with "<OK>".

#include "Communication/Messages/Message.h"
#include "Datalayer/Tracks/Track.h"

class AddTrack : public Message
{
    Q_OBJECT

public:
    AddTrack(quint64 deviceSerial, Track::TrackIDs TrackID, quint16 DSF, quint8 visible, quint8 configID);

    void BeforeComposeHook() override;

    Track::TrackIDs getTrackID() const { return TrackID; }
    quint16 getDownsampling() const { return DSF; }
    bool getIsVisible() const { return visible != 0; }
    quint8 getConfigIndex() const { return configID; }

private:
    Track::TrackIDs TrackID;
    quint16 DSF;
    quint8 visible;
    quint8 configID;
};
