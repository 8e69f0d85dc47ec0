import QtQuick 2.15
import Material 0.3
import "../"

// Choosing one unit of a filtered unit list (the unassigned units, the anchor candidates): a
// header with the number of units the list shows and, optionally, "Identify all"; one
// row per unit (unit icon, optionally its USB link, label, battery), the chosen row
// highlighted; an explained row when the list is empty. A tap chooses a unit (unitTapped);
// "Ok" hands the choice on (unitChosen) when there is one.
Dialog {
    id: chooser
    objectName: "unitChooserDialog"

    property var unitModel: null
    property bool showIdentifyAll: true
    property bool showUsbIcon: true
    property string labelRole: "DeviceLabel"
    property string emptyExplanation
    property string chosenSerial: ""

    signal unitTapped(string serial)
    signal unitChosen(string serial)
    signal identifyAll()

    title: qsTr("Device selection")
    minimumWidth: Units.dp(420)
    positiveButtonEnabled: chosenSerial !== ""

    onOpened: chosenSerial = ""
    onAccepted: if (chosenSerial !== "") unitChosen(chosenSerial)

    Scripts { id: chooserScripts }

    Column {
        width: Math.max(Units.dp(360), chooser.availableWidth)
        spacing: Units.dp(8)

        Row {
            spacing: Units.dp(16)
            Label {
                objectName: "unassignedCount"
                anchors.verticalCenter: parent.verticalCenter
                // The rows shown, also after the screen's own opening handler filtered the list.
                text: unitList.count + qsTr(" unassigned Devices")
                style: "subheading"
            }
            Button {
                objectName: "identifyAllButton"
                visible: chooser.showIdentifyAll
                text: qsTr("Identify all")
                onClicked: chooser.identifyAll()
            }
        }

        ExplainedEmptyRow {
            visible: !chooser.unitModel || chooser.unitModel.Count === 0
            text: qsTr("No unassigned devices")
            explanation: chooser.emptyExplanation
        }

        ListView {
            id: unitList
            objectName: "unitChooserList"
            width: parent.width
            height: Math.min(count * Units.dp(48), Units.dp(300))
            clip: true
            model: chooser.unitModel
            delegate: Rectangle {
                objectName: "unitRow_" + Name
                width: unitList.width
                height: Units.dp(48)
                color: chooser.chosenSerial === Name ? Theme.backgroundColor : "white"
                Row {
                    anchors { left: parent.left; leftMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                    spacing: Units.dp(12)
                    Icon { name: "image/velkor"; color: "red"; anchors.verticalCenter: parent.verticalCenter }
                    Icon {
                        visible: chooser.showUsbIcon
                        name: UsbConnected ? "device/usb" : "device/usb_unconnected"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chooser.labelRole === "Name" ? Name : DeviceLabel
                    }
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: chooserScripts.getBatteryLevelIcon(BatteryVoltage, IsCharging)
                        color: chooserScripts.getBatteryLevelColor(BatteryVoltage)
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        chooser.chosenSerial = Name
                        chooser.unitTapped(Name)
                    }
                }
            }
        }
    }
}
