import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import TrackEnum 1.0
import "../../Components/3D"
import "SceneSamples.js" as SceneSamples
import "../../Components/3D/Geometry.js" as Geometry

// The unit's orientation and a sensor vector at the cursor: the unit model turned by its
// orientation, coordinate dots, and up to four crosses 50 apart: the orientation and its inverse
// on the left (off by default), the sensor values turned with the unit and the earth-referenced
// values unturned on the right (on by default), arrow lengths scaled by `valueScale`.
ResizablePlotterItem {
    id: item
    contentHeight: Units.dp(300)
    // In the page's row of scenes: as tall as the row.
    Layout.fillHeight: true
    plotter: scene

    property real valueScale: 10
    property bool showOrientationCrosses: false
    property bool showValueCrosses: true
    property int quaternionTrack: TrackIDs.DSP_QUAT_MADGWICK
    property var sensorTracks: [TrackIDs.MPU9250_ACC_X_RAW, TrackIDs.MPU9250_ACC_Y_RAW, TrackIDs.MPU9250_ACC_Z_RAW]
    property var earthTracks: [TrackIDs.ACC_X_EARTH_REF, TrackIDs.ACC_Y_EARTH_REF, TrackIDs.ACC_Z_EARTH_REF]

    property quaternion orientation: Qt.quaternion(1, 0, 0, 0)
    property vector3d sensorValues: Qt.vector3d(0, 0, 0)
    property vector3d earthValues: Qt.vector3d(0, 0, 0)

    function update() {
        orientation = SceneSamples.quaternionAt(measurementObject, deviceSerial, quaternionTrack, sampleNumber)
        sensorValues = SceneSamples.vector3dAt(measurementObject, deviceSerial, sensorTracks, sampleNumber)
        earthValues = SceneSamples.vector3dAt(measurementObject, deviceSerial, earthTracks, sampleNumber)
    }

    onSampleNumberChanged: update()
    onMeasurementObjectChanged: update()
    Component.onCompleted: update()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Row {
            Layout.leftMargin: Units.dp(8)
            spacing: Units.dp(8)
            Label { objectName: "sceneTitle"; text: item.title; visible: !item.showTitle && text !== "" }
            CheckBox {
                objectName: "orientationCrossesCheck"
                text: qsTr("Orientation")
                checked: item.showOrientationCrosses
                onToggled: item.showOrientationCrosses = checked
            }
            CheckBox {
                objectName: "valueCrossesCheck"
                text: qsTr("Values")
                checked: item.showValueCrosses
                onToggled: item.showValueCrosses = checked
            }
        }

        SceneView {
            id: scene
            Layout.fillWidth: true
            Layout.fillHeight: true
            cameraPosition: Qt.vector3d(100, 50, 100)
            cameraCenter: Qt.vector3d(100, 0, 0)

            CoordinateDots { materials: scene.materials }
            Rivedore {
                translation: Qt.vector3d(100, 0, 0)
                rotation: item.orientation
                scale: 0.2
                materials: scene.materials
            }
            Cross3d {
                enabled: item.showOrientationCrosses
                translation: Qt.vector3d(0, 0, 0)
                rotation: item.orientation
                valueScale: item.valueScale
                materials: scene.materials
            }
            Cross3d {
                enabled: item.showOrientationCrosses
                translation: Qt.vector3d(50, 0, 0)
                rotation: Geometry.conjugate(item.orientation)
                valueScale: item.valueScale
                materials: scene.materials
            }
            Cross3d {
                enabled: item.showValueCrosses
                translation: Qt.vector3d(100, 0, 0)
                rotation: item.orientation
                xLength: item.sensorValues.x
                yLength: item.sensorValues.y
                zLength: item.sensorValues.z
                valueScale: item.valueScale
                materials: scene.materials
            }
            Cross3d {
                enabled: item.showValueCrosses
                translation: Qt.vector3d(150, 0, 0)
                xLength: item.earthValues.x
                yLength: item.earthValues.y
                zLength: item.earthValues.z
                valueScale: item.valueScale
                materials: scene.materials
            }
        }
    }
}
