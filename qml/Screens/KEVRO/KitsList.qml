import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import KevroKitEnum 1.0
import KevroKitStateEnum 1.0
import ProcessorEnum 1.0
import "../.."

// A list of activity kits: name, hip, backpack and belt blocks per row, and, as the holder asks,
// selection check boxes (a new measurement), the kit configuration (the kits tab) or the actions
// on a kit of a measurement (state, visualisation, processing, personal values). Every kit of
// `kitModel` is deselected when the list is made.
Item {
    id: kitsList
    objectName: "kitsList"

    property var model: null
    property bool kitEditable: false
    property bool kitSelectable: false
    property bool isInMeasurement: false

    readonly property int count: view.count
    readonly property real rowHeight: Units.dp(56)
    readonly property string emptyText: isInMeasurement ? qsTr("No Kits in measurement")
                                        : (isAvailableList ? qsTr("No Kits available for measurement")
                                                           : qsTr("No Kits defined"))
    readonly property string emptyDescription: isInMeasurement ? qsTr("No Kits in measurement")
        : (isAvailableList ? qsTr("There are no available Kits to include in the new measurement. Please import the Kit definitions file for your Velkor KEVRO sensors received from Velkor")
                           : qsTr("There are no Kit definitions loaded. Either create your Kits manually or import Velkor Kit definition files."))
    readonly property bool isAvailableList: typeof kitsAvailableModel !== "undefined" && model === kitsAvailableModel

    // A row tap or the settings icon of an editable list.
    signal editKit(string kitId)

    implicitHeight: view.count > 0 ? view.contentHeight : emptyItem.height + Units.dp(16)
    height: implicitHeight

    // Workflow order of the kit states: CONFIGURED, INITIALIZED, RUNNING, STOPPED, UPLOADING,
    // UPLOADED, PROCESSING, PROCESSED.
    readonly property var workflowOrder: [KitState.STATE_CONFIGURED, KitState.STATE_INITIALIZED, KitState.STATE_RUNNING,
        KitState.STATE_STOPPED, KitState.STATE_UPLOADING, KitState.STATE_UPLOADED, KitState.STATE_PROCESSING,
        KitState.STATE_PROCESSED]
    function atLeast(state, reference) {
        return workflowOrder.indexOf(state) >= workflowOrder.indexOf(reference) && workflowOrder.indexOf(state) >= 0
    }

    function openVisualisation(kitId) {
        if (!plotterWindowComponent)
            return null
        var plotWindow = plotterWindowComponent.createObject(null, { measurementObj: activeMeasurement,
                                                                       selectedKitID: kitId })
        if (plotWindow)
            plotWindow.show()
        return plotWindow
    }

    function processKit(kitId) {
        dialogProcessing.show()
        processorController.processMeasurementQml(activeMeasurement, Processors.KKevroProcessor, false, true, kitId)
    }

    function openPersonalValues(kitId) {
        soldierDetails.selectedKitID = kitId
        soldierDetails.activeMeasurement = activeMeasurement
        soldierDetails.show()
    }

    function askDelete(kitId, name) {
        deleteDialog.kitId = kitId
        deleteDialog.kitName = name
        deleteDialog.show()
    }

    Component.onCompleted: kitModel.setAllKitsSelected(false)

    Scripts { id: commonScripts }

    ListView {
        id: view
        objectName: "kitsView"
        width: parent.width
        height: contentHeight
        interactive: false
        model: kitsList.model

        delegate: Item {
            id: row
            objectName: "kitRow_" + model.KitID
            width: view.width
            height: kitsList.rowHeight

            readonly property bool hipAssigned: model.KitHipDevice !== ""
            readonly property bool backpackAssigned: model.KitBackpackDevice !== ""
            readonly property bool beltAssigned: model.KitHrAddress !== ""
            readonly property bool uploaded: kitsList.atLeast(model.KitCurrentState, KitState.STATE_UPLOADED)
            readonly property bool notAnswering: (hipAssigned && model.KitHipOnline && !model.KitHipAnswering)
                                                 || (backpackAssigned && model.KitBackpackOnline && !model.KitBackpackAnswering)

            MouseArea {
                anchors.fill: parent
                enabled: kitsList.kitEditable
                onClicked: kitsList.editKit(model.KitID)
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Units.dp(8)
                anchors.rightMargin: Units.dp(8)
                spacing: Units.dp(8)

                CheckBox {
                    objectName: "kitSelectedCheck"
                    visible: kitsList.kitSelectable
                    checked: model.KitSelected
                    // Counted again at once: the model recounts through the kit's units, and a
                    // kit without units has none to recount through.
                    onClicked: {
                        kitModel.setDataByID(model.KitID, checked, KevroKitRole.SelectedRole)
                        kitModel.forceUpdate()
                    }
                }
                IconButton {
                    objectName: "identifyKitIcon"
                    iconName: "action/identify"
                    color: "red"
                    onClicked: {
                        setupController.setTimedIdentifyDevice(model.KitHipDevice)
                        setupController.setTimedIdentifyDevice(model.KitBackpackDevice)
                    }
                }
                Label {
                    objectName: "kitName"
                    Layout.fillWidth: true
                    Layout.minimumWidth: Units.dp(80)
                    text: model.KitName
                    color: Theme.accentColor
                    font.pixelSize: Units.dp(15)
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "kitState"
                    visible: kitsList.isInMeasurement
                    Layout.preferredWidth: Units.dp(80)
                    // A unit of the kit whose answers are overdue is said before the kit's state.
                    text: !visible ? "" : (row.notAnswering ? qsTr("Not answering")
                                                            : kitInMeasurementModel.kitStateToString(model.KitCurrentState))
                    elide: Text.ElideRight
                }
                RoleBlock {
                    objectName: "hipBlock"
                    assigned: row.hipAssigned
                    iconName: "action/accessibility"
                    roleColor: "dodgerblue"
                    online: model.KitHipOnline
                    answering: model.KitHipAnswering
                    battery: model.KitHipBattery
                    charging: model.KitHipCharging
                    batteryIcon: commonScripts.getBatteryLevelIcon(Number(model.KitHipBattery), model.KitHipCharging)
                    batteryColor: commonScripts.getBatteryLevelColor(Number(model.KitHipBattery))
                }
                RoleBlock {
                    objectName: "backpackBlock"
                    assigned: row.backpackAssigned
                    iconName: "action/backpack"
                    roleColor: "orange"
                    online: model.KitBackpackOnline
                    answering: model.KitBackpackAnswering
                    battery: model.KitBackpackBattery
                    charging: model.KitBackpackCharging
                    batteryIcon: commonScripts.getBatteryLevelIcon(Number(model.KitBackpackBattery), model.KitBackpackCharging)
                    batteryColor: commonScripts.getBatteryLevelColor(Number(model.KitBackpackBattery))
                }
                Rectangle {
                    objectName: "beltBlock"
                    Layout.preferredWidth: Units.dp(180)
                    Layout.preferredHeight: Units.dp(40)
                    radius: Units.dp(3)
                    color: row.beltAssigned ? Theme.backgroundColor : "transparent"
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: Units.dp(4)
                        spacing: Units.dp(4)
                        Icon {
                            objectName: "beltIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "device/heart_pulse"
                            color: row.beltAssigned ? "red" : Theme.backgroundColor
                        }
                        Label {
                            objectName: "beltName"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Units.dp(140)
                            elide: Text.ElideRight
                            text: model.KitHrName
                        }
                    }
                }
                IconButton {
                    objectName: "viewKitIcon"
                    visible: kitsList.isInMeasurement && row.uploaded
                    enabled: model.KitCurrentState === KitState.STATE_PROCESSED
                    iconName: "action/visibility"
                    onClicked: kitsList.openVisualisation(model.KitID)
                }
                IconButton {
                    objectName: "processKitIcon"
                    visible: kitsList.isInMeasurement && expertMode && row.uploaded
                    iconName: "editor/multiline_chart_force"
                    onClicked: kitsList.processKit(model.KitID)
                }
                IconButton {
                    objectName: "personalValuesIcon"
                    visible: kitsList.isInMeasurement
                    iconName: "account/settings"
                    onClicked: kitsList.openPersonalValues(model.KitID)
                }
                IconButton {
                    objectName: "deleteKitIcon"
                    visible: !kitsList.isInMeasurement || model.KitCurrentState === KitState.STATE_CONFIGURED
                    iconName: "content/delete_sweep"
                    onClicked: kitsList.askDelete(model.KitID, model.KitName)
                }
                IconButton {
                    objectName: "kitSettingsIcon"
                    visible: kitsList.kitEditable
                    iconName: "action/settings"
                    onClicked: kitsList.editKit(model.KitID)
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.light.dividerColor
            }
        }
    }

    Row {
        id: emptyItem
        objectName: "emptyKitsItem"
        visible: view.count === 0
        x: Units.dp(16)
        y: Units.dp(8)
        spacing: Units.dp(8)
        Label {
            objectName: "emptyKitsText"
            anchors.verticalCenter: parent.verticalCenter
            text: kitsList.emptyText
            style: "subheading"
        }
        IconButton {
            objectName: "emptyKitsInfo"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "action/info"
            onClicked: {
                dialogExplanation.title = kitsList.emptyText
                dialogExplanation.explanationText = kitsList.emptyDescription
                dialogExplanation.show()
            }
        }
    }

    // A unit role of a row: its icon in the role colour when assigned, the connection and, while
    // online, the battery.
    component RoleBlock: Rectangle {
        id: block
        property bool assigned: false
        property string iconName
        property color roleColor
        property bool online: false
        property bool answering: true
        property var battery: 0
        property bool charging: false
        property string batteryIcon
        property color batteryColor

        Layout.preferredWidth: Units.dp(84)
        Layout.preferredHeight: Units.dp(40)
        radius: Units.dp(3)
        color: assigned ? Theme.backgroundColor : "transparent"

        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: Units.dp(4)
            spacing: Units.dp(2)
            Icon {
                objectName: "roleIcon"
                anchors.verticalCenter: parent.verticalCenter
                name: block.iconName
                color: block.assigned ? block.roleColor : Theme.backgroundColor
            }
            Icon {
                objectName: "usbIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: block.assigned
                size: Units.dp(16)
                name: !block.online ? "device/usb_unconnected" : (block.answering ? "device/usb" : "alert/warning")
            }
            Icon {
                objectName: "batteryIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: block.assigned && block.online && block.answering
                size: Units.dp(20)
                name: block.batteryIcon
                color: block.batteryColor
            }
        }
    }

    SoldierDetailsForm { id: soldierDetails }

    Dialog {
        id: deleteDialog
        objectName: "deleteKitDialog"
        property string kitId
        property string kitName
        title: kitsList.isInMeasurement ? qsTr("Delete From Measurement") : qsTr("Delete Kit Assignment")
        text: kitsList.isInMeasurement ? qsTr("Are you sure to remove the following kit from the measurement?")
                                       : qsTr("Are you sure to delete the following kit assignment?")
        positiveButtonText: qsTr("Delete")
        negativeButtonText: qsTr("Cancel")
        Label {
            objectName: "deleteKitName"
            text: deleteDialog.kitName
            style: "subheading"
        }
        onAccepted: {
            if (kitsList.isInMeasurement)
                activeMeasurement.removeKit(kitId)
            else
                kitModel.deleteKitByIdQML(kitId)
        }
    }
}
