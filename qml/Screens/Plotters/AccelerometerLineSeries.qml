import QtQuick 2.15
import TrackEnum 1.0

// Raw and MPL acceleration of the unit.
LineSeriesItem {
    yTitle: "Acceleration [g]"
    yMin: -16
    yMax: 16
    lines: [
        { name: "Acc. X", trackId: TrackIDs.MPU9250_ACC_X_RAW, vectorTrackId: TrackIDs.MPU9250_ACC_XYZ_RAW, component: 0 },
        { name: "Acc. Y", trackId: TrackIDs.MPU9250_ACC_Y_RAW, vectorTrackId: TrackIDs.MPU9250_ACC_XYZ_RAW, component: 1 },
        { name: "Acc. Z", trackId: TrackIDs.MPU9250_ACC_Z_RAW, vectorTrackId: TrackIDs.MPU9250_ACC_XYZ_RAW, component: 2 },
        { name: "Acc. X MPL", trackId: TrackIDs.MPU9250_ACC_X_MPL, vectorTrackId: TrackIDs.MPU9250_ACC_XYZ_MPL, component: 0 },
        { name: "Acc. Y MPL", trackId: TrackIDs.MPU9250_ACC_Y_MPL, vectorTrackId: TrackIDs.MPU9250_ACC_XYZ_MPL, component: 1 },
        { name: "Acc. Z MPL", trackId: TrackIDs.MPU9250_ACC_Z_MPL, vectorTrackId: TrackIDs.MPU9250_ACC_XYZ_MPL, component: 2 }
    ]
}
