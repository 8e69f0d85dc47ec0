import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import "../.."

// The heart-rate belt tab: the stored belts with their last report, deletion of a belt, and the
// scan, which the connected units run for 20 s (without a connected unit there is nothing to
// scan with, and the tab says so).
Item {
    id: tab
    objectName: "kevroBeltsTab"

    property int scanDuration: 20000

    width: parent ? parent.width : Units.dp(1000)
    implicitHeight: card.height + Units.dp(32)
    height: implicitHeight

    Scripts { id: commonScripts }

    function scan() {
        if (devOnlineModel.Count > 0) {
            setupController.startBtleScanning()
            scanDialog.show()
        } else {
            noUnitDialog.show()
        }
    }

    Card {
        id: card
        objectName: "beltsCard"
        x: dynamicMargin + Units.dp(16)
        y: Units.dp(16)
        width: parent.width - 2 * dynamicMargin - Units.dp(32)
        height: column.implicitHeight + Units.dp(32)

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: Units.dp(16)

            ListView {
                id: view
                objectName: "beltsView"
                Layout.fillWidth: true
                Layout.preferredHeight: contentHeight
                interactive: false
                model: hrBeltModel
                delegate: Item {
                    objectName: "beltRow_" + model.BtAddress
                    width: view.width
                    height: Units.dp(56)
                    RowLayout {
                        anchors.fill: parent
                        spacing: Units.dp(8)
                        Icon {
                            objectName: "signalIcon"
                            size: Units.dp(32)
                            name: commonScripts.getSignalStrengthIcon(model.SecondsSinceLastUpdate, model.Rssi)
                        }
                        Column {
                            Layout.fillWidth: true
                            Label { objectName: "beltName"; text: model.Name; style: "subheading" }
                            Label {
                                objectName: "beltStatus"
                                width: parent.width
                                elide: Text.ElideRight
                                style: "caption"
                                text: commonScripts.btleStatusText(model.SecondsSinceLastUpdate, model.LastUpdate, model.Rssi)
                            }
                        }
                        IconButton {
                            objectName: "deleteBeltIcon"
                            iconName: "content/delete_sweep"
                            onClicked: {
                                deleteDialog.beltName = model.Name
                                deleteDialog.show()
                            }
                        }
                    }
                }
            }
            Row {
                objectName: "noBeltsItem"
                visible: view.count === 0
                spacing: Units.dp(8)
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("No available heart rate belts")
                    style: "subheading"
                }
                IconButton {
                    objectName: "noBeltsInfo"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "action/info"
                    onClicked: {
                        dialogExplanation.title = qsTr("No available heart rate belts")
                        dialogExplanation.explanationText = qsTr("Please power on at least one BTLE heart rate belt and press \"Scan\" to start search. Found heart rate belts will appear in this list")
                        dialogExplanation.show()
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                ActionButton {
                    objectName: "scanButton"
                    iconName: "action/search"
                    onClicked: tab.scan()
                }
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteBeltDialog"
        property string beltName
        title: qsTr("Delete Heart Rate Belt")
        text: qsTr("Are you sure to delete the following HR belt?")
        positiveButtonText: qsTr("Delete")
        negativeButtonText: qsTr("Cancel")
        Label { objectName: "deleteBeltName"; text: deleteDialog.beltName; style: "subheading" }
        onAccepted: hrBeltModel.deleteHrBelt(beltName)
    }

    Dialog {
        id: scanDialog
        objectName: "scanDialog"
        title: qsTr("Scanning...")
        text: qsTr("Scanning for heartrate belts. Please wait...")
        dismissOnTap: false
        hasActions: false
        onAboutToShow: {
            scanBar.value = 0
            scanAnimation.restart()
        }
        ProgressBar {
            id: scanBar
            objectName: "scanBar"
            width: Units.dp(300)
            from: 0
            to: 1
            NumberAnimation on value {
                id: scanAnimation
                running: false
                from: 0
                to: 1
                duration: tab.scanDuration
                onFinished: scanDialog.close()
            }
        }
    }

    Dialog {
        id: noUnitDialog
        objectName: "noUnitScanDialog"
        title: qsTr("Scan for heartrate belts")
        text: qsTr("Please connect at least one Velkor KEVRO Sensor to scan for heartrate belts.")
        positiveButtonText: qsTr("Ok")
        negativeButtonText: ""
    }
}
