import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import HospitalController 1.0 as HC

// The bedside edition's window: the state of the bed monitor as the controller reports it (lock
// state of the screen, mobility state of the bed, bed sensor online).
ApplicationWindow {
    id: window
    objectName: "bedsideWindow"
    visible: true
    width: 800
    height: 480
    title: "Lintra"

    readonly property int screenState: hospitalController ? hospitalController.screenState : HC.HospitalController.Unlocked
    readonly property int mobilityState: hospitalController ? hospitalController.mobilityState : 1
    readonly property bool sensorOnline: hospitalController ? hospitalController.isSensorConnected : false

    function screenStateText(state) {
        switch (state) {
        case HC.HospitalController.Unlocked: return qsTr("Unlocked")
        case HC.HospitalController.Locked: return qsTr("Locked")
        case HC.HospitalController.LockedDark: return qsTr("Locked, dark")
        case HC.HospitalController.LockedAlarm: return qsTr("Locked, alarm")
        }
        return qsTr("Unknown")
    }

    // Monitoring::TrafficLightStates, in order.
    readonly property var mobilityTexts: [qsTr("Bed not occupied"), qsTr("Sensor offline"), qsTr("Good activity"),
                                          qsTr("Warning activity"), qsTr("Alarm activity")]
    readonly property var mobilityColors: ["grey", "grey", "green", "orange", "red"]

    GridLayout {
        anchors.centerIn: parent
        columns: 2
        columnSpacing: 24
        rowSpacing: 16

        Label { text: qsTr("Screen") }
        Label {
            objectName: "screenStateText"
            text: window.screenStateText(window.screenState)
        }

        Label { text: qsTr("Mobility") }
        Row {
            spacing: 8
            Rectangle {
                width: 16
                height: 16
                radius: 8
                anchors.verticalCenter: parent.verticalCenter
                color: window.mobilityColors[window.mobilityState] || "grey"
            }
            Label {
                objectName: "mobilityStateText"
                text: window.mobilityTexts[window.mobilityState] || qsTr("Unknown")
            }
        }

        Label { text: qsTr("Bed sensor") }
        Label {
            objectName: "sensorOnlineText"
            text: window.sensorOnline ? qsTr("online") : qsTr("offline")
        }
    }
}
