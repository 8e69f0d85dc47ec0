import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Material 0.3

// "Available Plotters": the catalogue entries the unit's tracks allow, as cards, and a selector
// of the unit, preset to the page's unit. A click hands the page the chosen entry with the unit
// list and the chosen unit.
Dialog {
    id: chooser
    objectName: "plotterChooser"
    title: qsTr("Available Plotters")
    positiveButtonText: qsTr("Close")
    negativeButtonText: ""
    minimumWidth: Units.dp(480)

    property var plottermodel: null
    property var devicesModel: null
    property var measurementObj: null
    // The unit the page was opened for (hexadecimal serial); the selector starts on it.
    property string deviceSerial: ""

    signal addPlotter(var itemEntry, int index)

    // In the raw-data edition the units of the measurement's first kit, else the unit model.
    readonly property var unitModel: {
        if (helper.getAppCodeName() === "MIRVO" && measurementObj && typeof kitInMeasurementModel !== "undefined") {
            var kit = kitInMeasurementModel.getKitByIdString(measurementObj.getFirstKitIdInMeasurementString())
            if (kit && kit.getDevicesModel)
                return kit.getDevicesModel()
        }
        return devicesModel
    }

    function serials() {
        if (unitModel && unitModel.getSerials)
            return unitModel.getSerials()
        return []
    }

    // Row of the serial in the unit list; -1 when it does not hold it.
    function indexOfSerial(serial) {
        var all = serials()
        for (var i = 0; i < all.length; ++i) {
            if (String(all[i]).toLowerCase() === String(serial).toLowerCase())
                return i
        }
        return -1
    }

    // Each opening starts on the page's unit (the first one when the list does not hold it).
    onAboutToShow: deviceSelector.currentIndex = deviceSelector.count > 0 ? Math.max(0, indexOfSerial(deviceSerial)) : -1

    function choose(index) {
        var entry = plottermodel.entry(index)
        var all = serials()
        entry.deviceSerials = all
        entry.selectedDevice = deviceSelector.currentIndex
        entry.deviceLabel = deviceSelector.currentText
        addPlotter(entry, index)
        close()
    }

    ColumnLayout {
        width: Units.dp(440)
        spacing: Units.dp(8)

        QQC2.ComboBox {
            id: deviceSelector
            objectName: "deviceSelector"
            Layout.fillWidth: true
            model: chooser.unitModel
            textRole: "DeviceLabel"
            currentIndex: count > 0 ? 0 : -1
        }

        Flow {
            objectName: "plotterCards"
            Layout.fillWidth: true
            spacing: Units.dp(8)

            Repeater {
                model: chooser.plottermodel
                delegate: Card {
                    objectName: "plotterCard"
                    visible: model.showInSelection
                    width: visible ? Units.dp(200) : 0
                    height: visible ? Units.dp(50) : 0
                    property string plotName: model.name

                    Row {
                        anchors.centerIn: parent
                        spacing: Units.dp(6)
                        Icon { name: model.iconName; size: Units.dp(20) }
                        Label { text: model.name; anchors.verticalCenter: parent.verticalCenter }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: chooser.choose(index)
                    }
                }
            }
        }
    }
}
