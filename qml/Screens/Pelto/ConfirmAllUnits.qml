import QtQuick 2.15
import Material 0.3
import DeviceRoleEnum 1.0

// Asks once before a command that reaches every connected unit (erase, reboot, power off),
// naming how many units it will reach.
Dialog {
    id: confirm
    objectName: "confirmAllUnits"

    property var __action: null
    property int unitCount: 0

    negativeButtonText: qsTr("Cancel")
    dismissOnTap: false
    minimumWidth: Units.dp(400)

    // Every unit online now, whatever its type: the units such a command reaches.
    function connectedUnits() {
        var count = 0
        for (var row = 0; row < devModel.rowCount(); ++row) {
            if (devModel.data(devModel.index(row, 0), DeviceRoles.OnlineRole) === true)
                ++count
        }
        return count
    }

    // `question` is completed with the number of units, e.g. "Erase the event log of" + " 2
    // connected devices?"; `confirmText` labels the positive button.
    function ask(heading, question, confirmText, action) {
        unitCount = connectedUnits()
        title = heading
        text = question + " " + unitCount + " " + (unitCount === 1 ? qsTr("connected device?") : qsTr("connected devices?"))
        positiveButtonText = confirmText
        __action = action
        show()
    }

    onAccepted: {
        var action = __action
        __action = null
        if (action)
            action()
    }
    onRejected: __action = null
}
