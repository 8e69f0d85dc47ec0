import QtQuick 2.15

// "Orientation Projection": the unit's heading from the page's magnetometer orientation.
SingleValue3D {
    id: item
    title: qsTr("Orientation Projection")

    Connections {
        target: item.plotterController
        function onNewMagOrientation(quaternion, magValues, magEarth) { item.newValue(quaternion, magValues, magEarth) }
    }
}
