import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import "../../Components/3D"

// Where the unit's x axis points, seen from above: a red dot at the unit's x axis turned by the
// quaternion handed to newValue(), projected on the horizontal plane and scaled to length 10,
// around a white centre dot. An axis pointing straight up or down keeps the last dot.
ResizablePlotterItem {
    id: item
    contentHeight: Units.dp(300)
    // In the page's row of scenes: as tall as the row.
    Layout.fillHeight: true
    plotter: scene

    property real projectionLength: 10
    property vector3d dot: Qt.vector3d(projectionLength, 0, 0)

    // The projected dot of a quaternion (null when the axis has no horizontal part).
    function projection(q) {
        var axis = helper.rotateVectorByQuaternion(Qt.vector3d(1, 0, 0), q)
        var flat = Qt.vector3d(axis.x, axis.y, 0)
        if (flat.length() < 1e-6)
            return null
        return helper.normVectorLength(flat, projectionLength)
    }

    function newValue(q, values, earthValues) {
        var p = projection(q)
        if (p)
            dot = p
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            objectName: "sceneTitle"
            Layout.leftMargin: Units.dp(8)
            text: item.title
            visible: !item.showTitle && text !== ""
        }

        SceneView {
            id: scene
            Layout.fillWidth: true
            Layout.fillHeight: true
            cameraPosition: Qt.vector3d(0, 0, 40)
            cameraCenter: Qt.vector3d(0, 0, 0)
            cameraUp: Qt.vector3d(0, 1, 0)

            Single3DvalueDot { radius: 1; material: scene.materials.white }
            Single3DvalueDot {
                x: item.dot.x
                y: item.dot.y
                z: item.dot.z
                radius: 1
                material: scene.materials.red
            }
        }
    }
}
