import QtQuick 2.15
import QtQuick.Layouts 1.15
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15
import Material 0.3
import "../../Components/3D"
import "../../Components/3D/Geometry.js" as Geometry

// "Legplot 3D": a leg segment turned by the page's 6-axis orientation, corrected by the right
// leg's yaw and pitch offsets. "Save" keeps the offsets next to the measurement; the sliders
// start from the saved ones.
ResizablePlotterItem {
    id: item
    contentHeight: Units.dp(340)
    // In the page's row of scenes: as tall as the row.
    Layout.fillHeight: true
    plotter: scene
    title: qsTr("Legplot 3D")

    property quaternion orientation: Qt.quaternion(1, 0, 0, 0)
    property real yawOffset: 0
    property real pitchOffset: 0
    readonly property quaternion correctedOrientation:
        Geometry.product(Geometry.product(helper.normalQuat(yawOffset, Qt.vector3d(0, 0, 1)),
                                          helper.normalQuat(pitchOffset, Qt.vector3d(0, 1, 0))), orientation)

    function offsetsFileName() {
        return measurementObject ? measurementObject.generateFileName() + "LegPlot" + deviceSerial : ""
    }

    // Only once the unit is known: the offsets are kept per measurement and unit.
    function loadOffsets() {
        if (!measurementObject || deviceSerial === "")
            return
        var saved = helper.loadJsObject(offsetsFileName())
        var right = saved && saved.rightLeg ? saved.rightLeg : {}
        yawOffset = Number(right.yawOffset) || 0
        pitchOffset = Number(right.pitchOffset) || 0
    }

    function saveOffsets() {
        if (!measurementObject || deviceSerial === "")
            return
        helper.saveJsObject(offsetsFileName(), {
            rightLeg: { pitchOffset: pitchOffset, yawOffset: yawOffset },
            leftLeg: { pitchOffset: 0, yawOffset: 0 }
        })
    }

    onMeasurementObjectChanged: loadOffsets()
    onDeviceSerialChanged: loadOffsets()
    Component.onCompleted: loadOffsets()

    Connections {
        target: item.plotterController
        function onNewQuat6Orientation(quaternion) { item.orientation = quaternion }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SceneView {
            id: scene
            Layout.fillWidth: true
            Layout.fillHeight: true
            cameraPosition: Qt.vector3d(0, 0, 100)
            cameraCenter: Qt.vector3d(0, 0, 0)
            clearColor: "#dfe6ec"

            Entity {
                CylinderMesh { id: segment; radius: 2; length: 25; slices: 16 }
                Transform { id: turn; rotation: item.correctedOrientation }
                components: [segment, turn, scene.materials.white]
            }
            CoordinateDots { materials: scene.materials }
        }

        Label { text: qsTr("Right Leg offsets"); Layout.leftMargin: Units.dp(8) }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Units.dp(8)
            Layout.rightMargin: Units.dp(8)
            Label { text: qsTr("Yaw") }
            Slider {
                objectName: "yawSlider"
                Layout.fillWidth: true
                from: -180
                to: 180
                value: item.yawOffset
                onMoved: item.yawOffset = value
            }
            Label { text: qsTr("Pitch") }
            Slider {
                objectName: "pitchSlider"
                Layout.fillWidth: true
                from: -180
                to: 180
                value: item.pitchOffset
                onMoved: item.pitchOffset = value
            }
            Button {
                objectName: "saveOffsetsButton"
                text: qsTr("Save")
                onClicked: item.saveOffsets()
            }
        }
    }
}
