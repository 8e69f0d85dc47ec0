import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import "../../Components"

// The raw-data edition's row of the settings dialog: Bluetooth auto-connect at the next start.
GridLayout {
    id: appSettings
    objectName: "mirvoAppSettings"
    width: parent ? parent.width : Units.dp(450)
    columns: 2
    columnSpacing: Units.dp(16)

    function loadGUI() {
        autoConnectSwitch.checked = String(helper.getSetting("Interfaces/AutoConnectBluetooth")) === "true"
    }

    LabelSubtitled {
        Layout.fillWidth: true
        maintext: qsTr("Auto Connect Bluetooth")
        subtitled: qsTr("Applied on next application start")
    }
    Switch {
        id: autoConnectSwitch
        objectName: "autoConnectSwitch"
        onCheckedChanged: helper.setSetting("Interfaces/AutoConnectBluetooth", checked ? "true" : "false")
    }
}
