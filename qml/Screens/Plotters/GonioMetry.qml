import QtQuick 2.15
import QtQuick.Layouts 1.15
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15
import Material 0.3
import TrackEnum 1.0
import GonioVectorColumnEnum 1.0
import TIRK_MeasurementAttributesEnum 1.0
import "../../Components/3D"
import "../../Components/3D/GonioMetry"
import "SceneSamples.js" as SceneSamples
import "../../Components/3D/Geometry.js" as Geometry

// "Goniometry Visualization": the leg at the cursor as a chain of upper leg, lower leg and foot,
// drawn from the goniometry vector, with the foot, shin and ankle angles. The foot angle is
// taken relative to the measurement's stored foot zero; "Set zero" stores the present angles as
// the zeros. A selector shows the leg from the left or the right.
ResizablePlotterItem {
    id: item
    contentHeight: Units.dp(420)
    // In the page's row of scenes: as tall as the row.
    Layout.fillHeight: true
    plotter: scene
    title: qsTr("Goniometry Visualization")

    readonly property string footZeroKey: String(TIRK_MeasurementAttributes.ATTR_TIRK_FOOT_ANGLE_ZERO)
    readonly property string shinZeroKey: String(TIRK_MeasurementAttributes.ATTR_TIRK_SHIN_ANGLE_ZERO)

    // Measured angles at the cursor (degrees, absolute) and the foot zero.
    property real alphaFoot: 180
    property real alphaShin: 270
    property real alphaUpperLeg: 270
    property real footZero: 0
    property quaternion shinSensor: Qt.quaternion(1, 0, 0, 0)
    property quaternion footSensor: Qt.quaternion(1, 0, 0, 0)
    property real shownSample: 0

    readonly property real correctedFoot: alphaFoot - footZero
    readonly property real footAngle: correctedFoot - 180
    readonly property real shinAngle: alphaShin - 270
    readonly property real ankleAngle: shinAngle - footAngle + 172

    readonly property quaternion upperLegRotation: helper.normalQuat(alphaUpperLeg, Qt.vector3d(0, 0, 1))
    readonly property quaternion shinRotation: helper.normalQuat(alphaShin, Qt.vector3d(0, 0, 1))
    readonly property quaternion footRotation: helper.normalQuat(correctedFoot, Qt.vector3d(0, 0, 1))

    function angleText(label, value) {
        return label + value.toFixed(2) + " °"
    }

    function readZero() {
        footZero = measurementObject ? Number(measurementObject.getAttribute(footZeroKey, 0)) || 0 : 0
    }

    // A vector of fewer than 11 components leaves the view as it was.
    function update() {
        var v = SceneSamples.vectorAt(measurementObject, deviceSerial, TrackIDs.DSP_GONIO_VEC, sampleNumber, false)
        if (v.length < 11)
            return
        readZero()
        alphaFoot = v[GonioVectorColumn.AlphaFootCol]
        alphaShin = v[GonioVectorColumn.AlphaShinCol]
        alphaUpperLeg = v[GonioVectorColumn.AlphaUpperLegCol]
        shinSensor = Qt.quaternion(v[GonioVectorColumn.QuatShinWCol], v[GonioVectorColumn.QuatShinXCol],
                                   v[GonioVectorColumn.QuatShinYCol], v[GonioVectorColumn.QuatShinZCol])
        if (v.length > GonioVectorColumn.QuatFootZCol)
            footSensor = Qt.quaternion(v[GonioVectorColumn.QuatFootWCol], v[GonioVectorColumn.QuatFootXCol],
                                       v[GonioVectorColumn.QuatFootYCol], v[GonioVectorColumn.QuatFootZCol])
        shownSample = sampleNumber
    }

    function setZero() {
        if (!measurementObject)
            return
        measurementObject.setAttribute(shinZeroKey, alphaShin - 270)
        measurementObject.setAttribute(footZeroKey, alphaFoot - 180)
        readZero()
    }

    onSampleNumberChanged: update()
    onMeasurementObjectChanged: update()
    Component.onCompleted: update()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The angles and controls wrap on a narrow card instead of widening the scene.
        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: Units.dp(8)
            Layout.rightMargin: Units.dp(8)
            spacing: Units.dp(12)
            Label { objectName: "sampleText"; text: "Sample: " + item.shownSample; height: side.height; verticalAlignment: Text.AlignVCenter }
            Label { objectName: "footAngleText"; text: item.angleText("Foot angle: ", item.footAngle); height: side.height; verticalAlignment: Text.AlignVCenter }
            Label { objectName: "shinAngleText"; text: item.angleText("Shin angle: ", item.shinAngle); height: side.height; verticalAlignment: Text.AlignVCenter }
            Label { objectName: "ankleAngleText"; text: item.angleText("° Ankle Angle: ", item.ankleAngle); height: side.height; verticalAlignment: Text.AlignVCenter }
            MenuField {
                id: side
                objectName: "sideSelector"
                model: [qsTr("Left"), qsTr("Right")]
                width: Units.dp(110)
            }
            Button {
                objectName: "setZeroButton"
                text: qsTr("Set zero")
                onClicked: item.setZero()
            }
        }

        SceneView {
            id: scene
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The leg hangs from the hip at the origin; the camera looks at its middle.
            cameraPosition: Qt.vector3d(0, -80, side.selectedIndex === 1 ? 800 : -800)
            cameraCenter: Qt.vector3d(0, -80, 0)
            clearColor: "#dfe6ec"

            BodySegmentSkeleton {
                id: upperLeg
                source: "qrc:/qml/3dModels/leftupperleg.obj"
                segmentLength: 80
                segmentEndRotation: item.upperLegRotation
                material: scene.materials.white
            }
            BodySegmentSkeleton {
                id: lowerLeg
                source: "qrc:/qml/3dModels/leftlowerleg.obj"
                segmentLength: 80
                translation: upperLeg.segmentEndPoint
                segmentEndRotation: item.shinRotation
                material: scene.materials.white
            }
            BodySegmentSkeleton {
                id: foot
                source: "qrc:/qml/3dModels/leftFoot.obj"
                segmentLength: 25
                translation: lowerLeg.segmentEndPoint
                segmentEndRotation: item.footRotation
                material: scene.materials.white
            }
            Single3DvalueDot {
                x: lowerLeg.segmentEndPoint.x
                y: lowerLeg.segmentEndPoint.y
                z: lowerLeg.segmentEndPoint.z
                radius: 5
                material: scene.materials.red
            }

            // Kept for inspection, hidden: the schematic segments, the sensors and the foot's skin.
            BodySegmentSchematic {
                enabled: false
                segmentLength: 80
                rotation: item.upperLegRotation
                material: scene.materials.green
            }
            BodySegmentSchematic {
                enabled: false
                segmentLength: 80
                translation: upperLeg.segmentEndPoint
                rotation: item.shinRotation
                material: scene.materials.green
            }
            Rivedore {
                enabled: false
                translation: Geometry.segmentEnd(upperLeg.segmentEndPoint, item.shinRotation, 40)
                rotation: item.shinSensor
                scale: 0.3
                materials: scene.materials
            }
            Rivedore {
                enabled: false
                translation: lowerLeg.segmentEndPoint
                rotation: item.footSensor
                scale: 0.3
                materials: scene.materials
            }
            FootNaked {
                enabled: false
                translation: lowerLeg.segmentEndPoint
                rotation: item.footRotation
            }
        }
    }
}
