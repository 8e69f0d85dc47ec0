import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import "../../Components"

// The activity edition's row of the settings dialog: the automatic mode switch, written at once.
GridLayout {
    id: appSettings
    objectName: "kevroAppSettings"
    width: parent ? parent.width : implicitWidth
    columns: 2
    columnSpacing: Units.dp(16)

    function loadGUI() {
        automaticSwitch.checked = String(helper.getSetting("KEVRO/AutomaticMode")) === "true"
    }

    LabelSubtitled {
        Layout.fillWidth: true
        maintext: qsTr("Automatic Mode")
        subtitled: qsTr("Applied on next application start")
    }
    Switch {
        id: automaticSwitch
        objectName: "automaticModeSwitch"
        onClicked: helper.setSetting("KEVRO/AutomaticMode", checked ? "true" : "false")
    }
}
