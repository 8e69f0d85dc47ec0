import QtQuick 2.15
import Material 0.3

// The unit list of a measurement page: the online units to use in a new measurement, or the
// unit copies of the kit that a measurement holds (`kitInMeasurement` with its `kitID`).
Item {
    id: deviceList
    objectName: "deviceList"

    property string kitID: ""
    property var kit: null
    property alias kitInMeasurement: lists.kitInMeasurement
    property var devicesInMeasurement: null
    property alias lists: lists

    signal openPlotterForDevice(var device, var liveMode)

    anchors.fill: parent

    function showKit() {
        console.log("************************ kit id changed to " + kitID)
        kit = null
        if (kitID === "" || !kitInMeasurement)
            return
        kit = kitInMeasurementModel.getKitByIdString(kitID)
        if (kit) {
            var units = kit.getDevicesModel()
            lists.onlineDevicesModel = units
            console.log("we have " + units.rowCount() + " devices in kit")
        }
    }

    onKitIDChanged: showKit()
    onKitInMeasurementChanged: if (kitID !== "") showKit()

    DevicesListModifyable {
        id: lists
        anchors.fill: parent
        elevation: 0
        isEmbedded: true
        showOfflineDevices: false
        availableHeight: deviceList.height
        onlineCaption: kitInMeasurement ? qsTr("Devices of this measurement") : qsTr("Devices to use in measurement")
        onOpenPlotter: deviceList.openPlotterForDevice(device, liveMode)
    }
}
