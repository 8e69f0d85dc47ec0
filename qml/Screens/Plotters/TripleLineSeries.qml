import QtQuick 2.15
import TrackEnum 1.0

// Three tracks of the unit on one axis; the embedding screen chooses tracks, names, y title and
// range (the raw acceleration from -16 to 16 unless told otherwise).
LineSeriesItem {
    property int trackID_1: TrackIDs.MPU9250_ACC_X_RAW
    property int trackID_2: TrackIDs.MPU9250_ACC_Y_RAW
    property int trackID_3: TrackIDs.MPU9250_ACC_Z_RAW
    property string name_1: "Acc. X"
    property string name_2: "Acc. Y"
    property string name_3: "Acc. Z"

    yTitle: "Acceleration [g]"
    yMin: -16
    yMax: 16
    lines: [
        { name: name_1, trackId: trackID_1 },
        { name: name_2, trackId: trackID_2 },
        { name: name_3, trackId: trackID_3 }
    ]
}
