import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import PlottersEnum 1.0
import TrackEnum 1.0
import "../../Components/3D"
import "SceneSamples.js" as SceneSamples

// The unit's model turned by its orientation at the cursor. The quaternion track follows the
// catalogue entry (device fusion or our own filters); pitch, roll and yaw are shown beside it.
ResizablePlotterItem {
    id: item
    contentHeight: Units.dp(300)
    // In the page's row of scenes: as tall as the row.
    Layout.fillHeight: true
    plotter: scene

    readonly property int plotId: modelEntry ? modelEntry.plotId : AvailablePlotters.KorientationVelkort6axis
    readonly property int quaternionTrack: trackFor(plotId)
    // (w, x, y, z) at the cursor; the identity while there is none.
    property quaternion orientation: Qt.quaternion(1, 0, 0, 0)
    property vector3d euler: Qt.vector3d(0, 0, 0)

    title: titleFor(plotId) + (deviceSerial !== "" ? helper.getDeviceLabelBySerialString(deviceSerial) : "")

    function trackFor(id) {
        switch (id) {
        case AvailablePlotters.KOrientationDSPMadgwick: return TrackIDs.DSP_QUAT_MADGWICK
        case AvailablePlotters.KOrientationDSPMahony: return TrackIDs.DSP_QUAT_MAHONY
        case AvailablePlotters.KorientationVelkort9axis: return TrackIDs.MPU9250_FUS_Q_FUS
        case AvailablePlotters.KorientationVelkort_MPU_MAD: return TrackIDs.MPU9250_FUS_MAD
        case AvailablePlotters.KorientationVelkort_MPU_MAH: return TrackIDs.MPU9250_FUS_MAH
        default: return TrackIDs.MPU9250_FUS_Q_DMP
        }
    }

    function titleFor(id) {
        switch (id) {
        case AvailablePlotters.KOrientationDSPMadgwick:
        case AvailablePlotters.KorientationVelkort_MPU_MAD:
            return qsTr("Orientation Madgwick for device ")
        case AvailablePlotters.KOrientationDSPMahony:
        case AvailablePlotters.KorientationVelkort_MPU_MAH:
            return qsTr("Orientation Mahony for device ")
        case AvailablePlotters.KorientationVelkort9axis:
            return qsTr("Orientation 9-axis for device ")
        default:
            return qsTr("Orientation (DMP) 6-axis for device ")
        }
    }

    function update() {
        var q = SceneSamples.quaternionAt(measurementObject, deviceSerial, quaternionTrack, sampleNumber)
        orientation = q
        euler = helper.getEulerFromQuaternion(q)
    }

    onSampleNumberChanged: update()
    onMeasurementObjectChanged: update()
    Component.onCompleted: update()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Row {
            Layout.leftMargin: Units.dp(8)
            spacing: Units.dp(16)
            Label { objectName: "sceneTitle"; text: item.title; visible: !item.showTitle }
            Label { objectName: "pitchText"; text: "pitch " + item.euler.x.toFixed(2) }
            Label { objectName: "rollText"; text: "roll " + item.euler.z.toFixed(2) }
            Label { objectName: "yawText"; text: "yaw " + item.euler.y.toFixed(2) }
        }

        SceneView {
            id: scene
            Layout.fillWidth: true
            Layout.fillHeight: true
            cameraPosition: Qt.vector3d(0, 200, 5)
            cameraCenter: Qt.vector3d(0, 0, 0)
            cameraUp: Qt.vector3d(0, 0, -1)
            clearColor: Qt.rgba(0, 0, 1, 0.2)

            Rivedore {
                rotation: item.orientation
                showNormalDots: true
                materials: scene.materials
            }
        }
    }
}
