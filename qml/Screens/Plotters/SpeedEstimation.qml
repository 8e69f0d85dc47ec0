import QtQuick 2.15
import TrackEnum 1.0

// The running speed estimated from the unit's motion.
LineSeriesItem {
    yTitle: "Speed [m/s]"
    yMin: 0
    yMax: 12
    lines: [ { name: "Speed Estimation", trackId: TrackIDs.RUNNING_SPEED_ESTIMATION } ]
}
