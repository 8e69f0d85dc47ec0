import QtQuick 2.15
import TrackEnum 1.0

// The relative joint angles of the goniometry: foot to shin and shin to upper leg (pitch and roll).
LineSeriesItem {
    yTitle: "Angle [°]"
    yMin: -180
    yMax: 180
    lines: [
        { name: "Foot/Shin", trackId: TrackIDs.DSP_GONIO_YAW },
        { name: "Shin/Upper leg", trackId: TrackIDs.DSP_GONIO_PITCH },
        { name: "Shin/Upper leg", trackId: TrackIDs.DSP_GONIO_ROLL }
    ]
}
