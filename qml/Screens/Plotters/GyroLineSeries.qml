import QtQuick 2.15
import TrackEnum 1.0

// Raw and MPL rotation rates of the unit.
LineSeriesItem {
    yTitle: "Rotation [°/s]"
    yMin: -2000
    yMax: 2000
    lines: [
        { name: "Gyr. X", trackId: TrackIDs.MPU9250_GYR_X_RAW, vectorTrackId: TrackIDs.MPU9250_GYR_XYZ_RAW, component: 0 },
        { name: "Gyr. Y", trackId: TrackIDs.MPU9250_GYR_Y_RAW, vectorTrackId: TrackIDs.MPU9250_GYR_XYZ_RAW, component: 1 },
        { name: "Gyr. Z", trackId: TrackIDs.MPU9250_GYR_Z_RAW, vectorTrackId: TrackIDs.MPU9250_GYR_XYZ_RAW, component: 2 },
        { name: "Gyr. X MPL", trackId: TrackIDs.MPU9250_GYR_X_MPL, vectorTrackId: TrackIDs.MPU9250_GYR_XYZ_MPL, component: 0 },
        { name: "Gyr. Y MPL", trackId: TrackIDs.MPU9250_GYR_Y_MPL, vectorTrackId: TrackIDs.MPU9250_GYR_XYZ_MPL, component: 1 },
        { name: "Gyr. Z MPL", trackId: TrackIDs.MPU9250_GYR_Z_MPL, vectorTrackId: TrackIDs.MPU9250_GYR_XYZ_MPL, component: 2 }
    ]
}
