import QtQuick 2.15
import TrackEnum 1.0

// The football ball detection: the ball possession index with the inputs it is judged from.
LineSeriesItem {
    yTitle: ""
    yMin: -10
    yMax: 200
    lines: [
        { name: "Ball Possession Index", trackId: TrackIDs.FOOTBALL_BALL_CONTACT_INDEX },
        { name: "Mag. Field Magnitude comp", trackId: TrackIDs.DSP_VEC_MAG_COMP_MAGNETOMETER },
        { name: "Mag. Field Angle", trackId: TrackIDs.MAG_EARTH_ANGLE },
        { name: "Raw Speed Estimation", trackId: TrackIDs.RUNNING_SPEED_ESTIMATION_RAW }
    ]
}
