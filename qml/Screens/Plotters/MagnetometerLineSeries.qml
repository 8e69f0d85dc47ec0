import QtQuick 2.15
import TrackEnum 1.0

// Raw, MPL and compensated magnetic field of the unit, with the raw and compensated magnitude.
LineSeriesItem {
    yTitle: "Magnetic Field [uT]"
    yMin: -100
    yMax: 100
    lines: [
        { name: "Mag. X", trackId: TrackIDs.MPU9250_MAG_X_RAW, vectorTrackId: TrackIDs.MPU9250_MAG_XYZ_RAW, component: 0 },
        { name: "Mag. Y", trackId: TrackIDs.MPU9250_MAG_Y_RAW, vectorTrackId: TrackIDs.MPU9250_MAG_XYZ_RAW, component: 1 },
        { name: "Mag. Z", trackId: TrackIDs.MPU9250_MAG_Z_RAW, vectorTrackId: TrackIDs.MPU9250_MAG_XYZ_RAW, component: 2 },
        { name: "Mag. X MPL", trackId: TrackIDs.MPU9250_MAG_X_MPL, vectorTrackId: TrackIDs.MPU9250_MAG_XYZ_MPL, component: 0 },
        { name: "Mag. Y MPL", trackId: TrackIDs.MPU9250_MAG_Y_MPL, vectorTrackId: TrackIDs.MPU9250_MAG_XYZ_MPL, component: 1 },
        { name: "Mag. Z MPL", trackId: TrackIDs.MPU9250_MAG_Z_MPL, vectorTrackId: TrackIDs.MPU9250_MAG_XYZ_MPL, component: 2 },
        { name: "Mag. X comp", trackId: TrackIDs.MAG_X_COMP },
        { name: "Mag. Y comp", trackId: TrackIDs.MAG_Y_COMP },
        { name: "Mag. Z comp", trackId: TrackIDs.MAG_Z_COMP },
        { name: "Mag. Magnitude", trackId: TrackIDs.DSP_VEC_MAG_MAGNETOMETER },
        { name: "Mag. Magnitude comp", trackId: TrackIDs.DSP_VEC_MAG_COMP_MAGNETOMETER }
    ]
}
