import QtQuick 2.15
import Material 0.3
import "../../Components"

// The football edition's part of the settings dialog: the Wi-Fi bridges' host announcer.
Row {
    id: appSettings
    objectName: "telbaneAppSettings"

    property alias hostAnnouncerSwitch: announcer

    function loadGUI() {
        announcer.checked = String(helper.getSetting("Network/HostAnnouncerActive")) === "true"
    }

    spacing: Units.dp(16)

    LabelSubtitled {
        anchors.verticalCenter: parent.verticalCenter
        maintext: qsTr("Enable Host Announcer")
        subtitled: qsTr("Applied on next application start")
    }
    Switch {
        id: announcer
        objectName: "hostAnnouncerSwitch"
        anchors.verticalCenter: parent.verticalCenter
        onClicked: helper.setSetting("Network/HostAnnouncerActive", checked ? "true" : "false")
    }
}
