import QtQuick 2.15

// "Accelerometer earth referenced": the acceleration turned with the unit and in the earth's frame.
OrientationPlot3 {
    title: qsTr("Accelerometer earth referenced")
    valueScale: 5
}
