import QtQuick 2.15
import TrackEnum 1.0

// Raw and MPL acceleration of the unit.
LineSeriesItem {
    yTitle: "Acceleration [g]"
    yMin: -16
    yMax: 16
    lines: [
        { name: "Acc. X", trackId: TrackIDs.MPU9250_ACC_X_RAW },
        { name: "Acc. Y", trackId: TrackIDs.MPU9250_ACC_Y_RAW },
        { name: "Acc. Z", trackId: TrackIDs.MPU9250_ACC_Z_RAW },
        { name: "Acc. X MPL", trackId: TrackIDs.MPU9250_ACC_X_MPL },
        { name: "Acc. Y MPL", trackId: TrackIDs.MPU9250_ACC_Y_MPL },
        { name: "Acc. Z MPL", trackId: TrackIDs.MPU9250_ACC_Z_MPL }
    ]
}
