import QtQuick 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem

// The Wi-Fi networks the device may use: the list (priority and name, never the password) with
// a delete button per row, which removes that row alone (two networks may share a name), and the
// fields of a new network. A network the controller refuses (no name, a tab or line break in a
// field, a priority outside 0 to 5) is not added and the reason is shown under the fields.
Dialog {
    id: dialogWiFi
    objectName: "dialogWiFi"

    property string refusal: ""

    title: qsTr("WiFi Configuration")
    minimumWidth: Units.dp(550)
    positiveButtonText: qsTr("Done")
    negativeButtonText: ""

    onOpened: {
        ssidField.text = ""
        passwordField.text = ""
        priorityField.text = ""
        refusal = ""
        reload()
    }

    // One row per network in the stored order (numeric order of the line keys), with its key.
    function reload() {
        networks.clear()
        var listing = hospitalController.getWifiConfigurations()
        var keys = Object.keys(listing).sort(function (a, b) { return Number(a) - Number(b) })
        for (var i = 0; i < keys.length; ++i)
            networks.append({ line: Number(keys[i]), ssid: listing[keys[i]].SSID, priority: listing[keys[i]].Priority })
    }

    function add() {
        refusal = hospitalController.addWiFiConfig(ssidField.text, passwordField.text, priorityField.text)
        if (refusal === "") {
            ssidField.text = ""
            passwordField.text = ""
            priorityField.text = ""
        }
        reload()
    }

    ListModel { id: networks }

    Column {
        width: parent.width
        spacing: Units.dp(8)

        Row {
            Label { width: Units.dp(100); text: qsTr("Priority"); style: "body2" }
            Label { text: qsTr("SSID"); style: "body2" }
        }

        ListView {
            id: networkList
            objectName: "networkList"
            width: parent.width
            height: Math.min(contentHeight, Units.dp(200))
            clip: true
            model: networks
            delegate: Item {
                objectName: "networkRow"
                readonly property int line: model.line
                readonly property string ssid: model.ssid
                readonly property string priority: model.priority
                width: networkList.width
                height: Units.dp(40)

                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.dp(100)
                    text: model.priority
                }
                Label {
                    objectName: "networkName"
                    anchors.verticalCenter: parent.verticalCenter
                    x: Units.dp(100)
                    text: model.ssid
                }
                IconButton {
                    objectName: "deleteNetworkButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "content/delete_sweep"
                    size: Units.dp(32)
                    onClicked: {
                        hospitalController.deleteWifiConfigAt(line, ssid)
                        dialogWiFi.reload()
                    }
                }
            }
        }

        Label { text: qsTr("New Config"); style: "subheading" }

        Row {
            spacing: Units.dp(10)

            TextField {
                id: ssidField
                objectName: "ssidField"
                width: Units.dp(180)
                placeholderText: qsTr("SSID")
            }
            TextField {
                id: passwordField
                objectName: "passwordField"
                width: Units.dp(180)
                placeholderText: qsTr("Password")
                echoMode: TextInput.Password
            }
            TextField {
                id: priorityField
                objectName: "priorityField"
                width: Units.dp(50)
                placeholderText: qsTr("Priority")
                validator: IntValidator { bottom: 0; top: 5 }
                inputMethodHints: Qt.ImhDigitsOnly
            }
            Button {
                objectName: "addNetworkButton"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Add")
                enabled: priorityField.acceptableInput
                onClicked: dialogWiFi.add()
            }
        }

        Label {
            objectName: "wifiRefusal"
            width: parent.width
            visible: dialogWiFi.refusal !== ""
            text: dialogWiFi.refusal
            color: "#F44336"
            wrapMode: Text.Wrap
        }
    }
}
