import QtQuick 2.15
import TrackEnum 1.0

// "Magnetometer earth referenced": the compensated magnetic field turned with the unit and in the
// earth's frame (microtesla, so drawn at scale 1).
OrientationPlot3 {
    title: qsTr("Magnetometer earth referenced")
    valueScale: 1
    sensorTracks: [TrackIDs.MAG_X_COMP, TrackIDs.MAG_Y_COMP, TrackIDs.MAG_Z_COMP]
    earthTracks: [TrackIDs.MAG_X_EARTH_REF, TrackIDs.MAG_Y_EARTH_REF, TrackIDs.MAG_Z_EARTH_REF]
}
