import QtQuick 2.15
import TrackEnum 1.0

// Acceleration turned into the earth's frame.
LineSeriesItem {
    yTitle: "Acceleration [g]"
    yMin: -16
    yMax: 16
    lines: [
        { name: "Acc. X earth", trackId: TrackIDs.ACC_X_EARTH_REF },
        { name: "Acc. Y earth", trackId: TrackIDs.ACC_Y_EARTH_REF },
        { name: "Acc. Z earth", trackId: TrackIDs.ACC_Z_EARTH_REF }
    ]
}
