import QtQuick 2.15
import Material 0.3

// The calibration asked for on the screens ("Calibrate", "Calibrate Now") zeroes the load cells
// whatever lies on them. While the bed reads occupied the controller refuses it, and this dialog
// names the risk and starts it only when the user confirms; "Cancel" leaves the calibration as
// it was.
Dialog {
    id: forcedCalibration
    objectName: "forcedCalibrationDialog"

    // A calibration was started (at once, or after the confirmation).
    signal started()

    // Starts the calibration, or asks first while the bed reads occupied. Without the bed sensor
    // the controller refuses it at once and says why.
    function request() {
        if (hospitalController.userRequestCalibration(false))
            started()
        else if (hospitalController.isSensorConnected)
            open()
    }

    title: qsTr("The bed is occupied")
    minimumWidth: Units.dp(450)
    text: qsTr("A calibration now takes whatever lies on the bed as the empty bed: the patient is no longer seen, a false bed exit is raised, and when the patient leaves the bed no alarm is raised. Calibrate only with the bed empty.")
    positiveButtonText: qsTr("Calibrate anyway")
    negativeButtonText: qsTr("Cancel")
    onAccepted: {
        if (hospitalController.userRequestCalibration(true))
            started()
    }
}
