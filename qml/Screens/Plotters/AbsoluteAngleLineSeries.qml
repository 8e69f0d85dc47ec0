import QtQuick 2.15
import TrackEnum 1.0

// The absolute goniometry angles about x and y.
LineSeriesItem {
    yTitle: "Angle [°]"
    yMin: -180
    yMax: 180
    lines: [
        { name: "Angle X", trackId: TrackIDs.DSP_GONIO_X },
        { name: "Angle Y", trackId: TrackIDs.DSP_GONIO_Y }
    ]
}
