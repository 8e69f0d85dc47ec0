import QtQuick 2.15
import TrackEnum 1.0

// Earth-referenced acceleration with the detected toe-offs and impacts.
LineSeriesItem {
    yTitle: "Acceleration [g]"
    yMin: -16
    yMax: 16
    lines: [
        { name: "Acc. X earth", trackId: TrackIDs.ACC_X_EARTH_REF },
        { name: "Acc. Y earth", trackId: TrackIDs.ACC_Y_EARTH_REF },
        { name: "Acc. Z earth", trackId: TrackIDs.ACC_Z_EARTH_REF },
        { name: "ToeOff", trackId: TrackIDs.DSP_GROUND_CONTACT_TOE_OFF },
        { name: "Impact", trackId: TrackIDs.DSP_GROUND_CONTACT_IMPACT }
    ]
}
