import QtQuick 2.15
import TrackEnum 1.0

// Air pressure and the altitude above sea level derived from it.
LineSeriesItem {
    yTitle: "[mbar] / [m]"
    yMin: 0
    yMax: 1200
    lines: [
        { name: "Air Pres.", trackId: TrackIDs.MS5637_PRESS },
        { name: "ASL", trackId: TrackIDs.MS5637_ASL }
    ]
}
