import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import "Components"
import "Dialogs"

// The units as two collapsible lists: the online units (or the units of a measurement's kit)
// and the offline units. Each row acts on its unit; one calibration dialog serves every row.
Item {
    id: deviceLists
    objectName: "devicesListModifyable"

    property alias elevation: surface.elevation

    property bool isEmbedded: false
    property bool kitInMeasurement: false
    property bool showOnlineDevices: true
    property bool showOfflineDevices: true
    property bool onlineExpandable: true
    property bool offlineExpandable: true
    property string onlineCaption: qsTr("Online Devices")
    property string offlineCaption: qsTr("Offline Devices")
    property var onlineDevicesModel: devOnlineModel
    // The height the lists may take when the page limits it (a negative value: as tall as they are).
    property real availableHeight: -1
    property alias calibrationDialog: calibrationDialog
    readonly property int onlineCount: onlineList.count
    readonly property bool __noneOnline: !onlineDevicesModel || onlineDevicesModel.Count === 0
    readonly property int offlineCount: offlineList.count
    readonly property real __sideMargin: isEmbedded || typeof dynamicMargin === "undefined" ? 0 : dynamicMargin
    readonly property real __panelsHeight: (showOnlineDevices ? onlinePanel.Layout.maximumHeight : 0)
                                           + (showOfflineDevices ? offlinePanel.Layout.maximumHeight : 0)
                                           + (showOnlineDevices && showOfflineDevices ? columns.spacing : 0)

    signal openPlotter(var device, var liveMode)

    width: parent ? parent.width : Units.dp(1000)
    implicitHeight: __panelsHeight + 2 * Units.dp(5)

    // The card; as wide as the window's content column unless embedded.
    View {
        id: surface
        x: deviceLists.__sideMargin
        width: deviceLists.width - 2 * deviceLists.__sideMargin
        height: deviceLists.height
        elevation: 1
        backgroundColor: elevation > 0 ? "white" : "transparent"
    }

    ColumnLayout {
        id: columns
        anchors { left: surface.left; right: surface.right; top: surface.top; margins: Units.dp(5) }
        height: deviceLists.availableHeight < 0 ? deviceLists.__panelsHeight
                                                : Math.min(deviceLists.availableHeight - 2 * Units.dp(5), deviceLists.__panelsHeight)
        spacing: Units.dp(5)

        MenuCollapser {
            id: onlinePanel
            objectName: "onlinePanel"
            Layout.fillWidth: true
            visible: deviceLists.showOnlineDevices
            showHeader: deviceLists.onlineExpandable
            title: deviceLists.onlineCaption
            expandedHeight: onlineContent.height + Units.dp(10)

            Column {
                id: onlineContent
                width: onlinePanel.width
                height: (deviceLists.__noneOnline ? emptyRow.height : 0) + onlineList.height

                Item {
                    id: emptyRow
                    objectName: "noConnectedDevices"
                    visible: deviceLists.__noneOnline
                    width: parent.width
                    height: Units.dp(48)

                    Label {
                        anchors { left: parent.left; leftMargin: Units.dp(16); verticalCenter: parent.verticalCenter }
                        text: qsTr("No connected devices")
                        style: "subheading"
                    }
                    IconButton {
                        objectName: "noConnectedDevicesInfo"
                        anchors { right: parent.right; rightMargin: Units.dp(16); verticalCenter: parent.verticalCenter }
                        iconName: "action/info_outline"
                        onClicked: {
                            dialogExplanation.title = qsTr("No connected devices")
                            dialogExplanation.explanationText = qsTr("Please connect devices to view them in this list")
                            dialogExplanation.show()
                        }
                    }
                }

                DeviceListView {
                    id: onlineList
                    objectName: "onlineList"
                    model: deviceLists.onlineDevicesModel
                    // What the panel may show of the list when the page is short.
                    maxHeight: deviceLists.availableHeight < 0
                               ? contentHeight
                               : Math.max(Units.dp(60), deviceLists.availableHeight - 2 * Units.dp(5) - onlinePanel.collapsedHeight
                                          - (deviceLists.__noneOnline ? emptyRow.height : 0) - Units.dp(10))
                    onEyeClicked: {
                        console.log("now open plotter for device " + device)
                        deviceLists.openPlotter(device, liveMode)
                    }
                }
            }
        }

        MenuCollapser {
            id: offlinePanel
            objectName: "offlinePanel"
            Layout.fillWidth: true
            visible: deviceLists.showOfflineDevices
            showHeader: deviceLists.offlineExpandable
            title: deviceLists.offlineCaption
            expandedHeight: offlineList.height + Units.dp(10)
            Layout.alignment: Qt.AlignTop

            DeviceListView {
                id: offlineList
                objectName: "offlineList"
                width: offlinePanel.width
                model: typeof devOfflineModel !== "undefined" ? devOfflineModel : null
                maxHeight: contentHeight
            }
        }

        Item { Layout.fillHeight: true }
    }

    DialogCalibration { id: calibrationDialog }

    // A clipped list of unit rows with its scroll bar.
    component DeviceListView: Item {
        id: listArea
        property alias model: list.model
        readonly property alias count: list.count
        readonly property real contentHeight: list.contentHeight
        property real maxHeight: contentHeight
        signal eyeClicked(var device, var liveMode)

        width: parent ? parent.width : 0
        height: Math.min(contentHeight, maxHeight)

        ListView {
            id: list
            anchors.fill: parent
            clip: true
            spacing: Units.dp(10)
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            delegate: DeviceListDelegate {
                kitInMeasurement: deviceLists.kitInMeasurement
                calibrationDialog: deviceLists.calibrationDialog
                onEyeIconClicked: listArea.eyeClicked(serial, liveMode)
            }
        }
        Scrollbar { flickableItem: list }
    }
}
