import QtQuick 2.15
import Material 0.3
import MagnetoCalibrationEnum 1.0
import DeviceRoleEnum 1.0

// Guides the user through a unit's magnetometer calibration as the set-up controller reports its
// steps: unplug, rotate the unit in every direction (a 30 s guide bar), plug it in again, done (or
// failed). Cancel leaves the running calibration behind; its unit stops recording for it. While
// the unit is online but does not answer (it hangs), the dialog names it as not answering.
Dialog {
    id: dialog
    objectName: "dialogCalibration"

    property string deviceName
    property string deviceSerial
    property alias stepText: stepLabel.text
    property alias picture: image.source
    property alias startButton: startButton
    property alias closeButton: closeButton
    property alias rotateBar: rotateBar
    // How long the rotation guide runs.
    property int rotationMs: 30000
    // The unit is online and its answers are overdue.
    property bool unitSilent: false

    title: qsTr("Device Calibration")
    width: Math.min(Units.dp(400), __maxWidth)
    height: Math.min(Units.dp(420), __maxHeight)
    hasActions: false
    dismissOnTap: false

    function handleStep(step) {
        if (step === MagnetoCalibration.MagCalWaitUnplug) {
            stepLabel.text = qsTr("Please unplug device")
            image.source = "qrc:/qml/images/CalibUnplug.png"
        } else if (step === MagnetoCalibration.MagCalSample) {
            stepLabel.text = qsTr("Now rotate device in every direction...")
            image.source = "qrc:/qml/images/CalibRotate.png"
            rotateBar.visible = true
            rotateAnimation.restart()
        } else if (step === MagnetoCalibration.MagCalFinished) {
            stepLabel.text = qsTr("Finished!")
            image.source = "qrc:/qml/images/CalibFinished.png"
            closeButton.text = qsTr("Done")
        } else if (step === MagnetoCalibration.MagCalFailed) {
            stepLabel.text = qsTr("Calibration failed: no calibration could be computed from the recording. Please try again.")
            image.source = "qrc:/qml/images/CalibInit.png"
            rotateAnimation.stop()
            rotateBar.visible = false
            closeButton.text = qsTr("Done")
        }
    }

    // The rotation phase's guide bar has run out: the unit is to be plugged in again.
    function rotationTimeUp() {
        stepLabel.text = qsTr("Please replug the device")
        image.source = "qrc:/qml/images/CalibPlug.png"
        rotateBar.visible = false
    }

    // From the unit list: "false" only for an online unit whose answers are overdue.
    function readUnitState() {
        unitSilent = deviceSerial !== "" && typeof devModel !== "undefined" && devModel !== null
                && devModel.getDataBySerial(deviceSerial, DeviceRoles.OnlineRole) === "true"
                && devModel.getDataBySerial(deviceSerial, DeviceRoles.AnsweringRole) === "false"
    }

    onDeviceSerialChanged: readUnitState()
    onAboutToShow: {
        readUnitState()
        stepLabel.text = qsTr("To start calibration, press start")
        image.source = "qrc:/qml/images/CalibInit.png"
        startButton.visible = true
        closeButton.text = qsTr("Cancel")
        rotateAnimation.stop()
        rotateBar.visible = false
        rotateBar.value = 0
    }

    Connections {
        target: setupController
        function onCalibrationStep(step) { dialog.handleStep(step) }
    }
    Connections {
        target: typeof devModel !== "undefined" ? devModel : null
        enabled: dialog.visible
        function onDataChanged() { dialog.readUnitState() }
        function onRowsInserted() { dialog.readUnitState() }
        function onRowsRemoved() { dialog.readUnitState() }
    }

    Column {
        width: parent.width
        spacing: Units.dp(8)

        Label {
            objectName: "calibratingLabel"
            width: parent.width
            text: qsTr("Calibrating device: ") + dialog.deviceName
            wrapMode: Text.Wrap
        }
        Image {
            id: image
            objectName: "calibrationPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.dp(250)
            height: Units.dp(210)
            fillMode: Image.PreserveAspectFit
            source: "qrc:/qml/images/CalibInit.png"
        }
        ProgressBar {
            id: rotateBar
            objectName: "calibrationBar"
            width: parent.width
            visible: false
            from: 0
            to: 1
            NumberAnimation on value {
                id: rotateAnimation
                running: false
                from: 0
                to: 1
                duration: dialog.rotationMs
                onFinished: dialog.rotationTimeUp()
            }
        }
        Label {
            id: stepLabel
            objectName: "calibrationStepText"
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("To start calibration, press start")
        }
        Label {
            objectName: "calibrationNotAnswering"
            width: parent.width
            visible: dialog.unitSilent
            wrapMode: Text.Wrap
            color: "red"
            text: qsTr("%1 does not answer.").arg(dialog.deviceName)
        }
        Row {
            anchors.right: parent.right
            spacing: Units.dp(8)
            Button {
                id: closeButton
                objectName: "calibrationClose"
                text: qsTr("Cancel")
                onClicked: {
                    // A calibration that has ended leaves nothing to stop.
                    setupController.cancelMagCalibration()
                    dialog.close()
                }
            }
            Button {
                id: startButton
                objectName: "calibrationStart"
                text: qsTr("Start")
                onClicked: {
                    visible = false
                    setupController.startMagCalibration(dialog.deviceSerial)
                }
            }
        }
    }
}
