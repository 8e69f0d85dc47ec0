import QtQuick 2.15
import Material 0.3

// The nurse's page at the bed: the traffic light of the patient's mobility with the warnings of
// the web service, the sensor and a planned absence; the hours without relevant movement; the
// bed alarm and mobility alarm choices, silencing, calibration, the manual log of visits,
// absences and medication, and the bar of the room and patient choice. Everything shown comes
// from `hospitalController`; the main window provides `hasWarning`, `onlineStatus`,
// `sensorConnectedStatus`, `commonScripts` and the dialogs `confirmVisit` and
// `medicationDialog` (either may be missing: its button is then hidden).
Item {
    id: page
    objectName: "mobilityMonitor"

    property int signalLevel: hospitalController.mobilityState
    property int inactiveSinceHours: hospitalController.inactiveHours
    // Seconds left of a planned absence (0: none, or it has passed).
    readonly property real absenceRemaining: hospitalController.absenceUntilSeconds
    readonly property bool absent: absenceRemaining > 0
    readonly property string absenceText: qsTr("Planned return in: ") + commonScripts.secsToDHMString(absenceRemaining, 2)
    // What the bed reads, without a planned absence: the patient is in bed only in the states of
    // an occupied bed.
    readonly property string bedStateText: signalLevel === 0 ? qsTr("Bed is empty")
                                         : signalLevel >= 2 && signalLevel <= 4 ? qsTr("Patient is in bed")
                                         : qsTr("Bed state unknown")
    readonly property bool selectorExpanded: bottomBar.expanded
    // Set while the bed is not monitored (no trusted time); empty otherwise.
    readonly property string monitoringStatus: hospitalController.monitoringStatusText
    // Set while the nurse call cannot be switched, and while reports wait for the service.
    readonly property string nurseCallFailure: hospitalController.nurseCallFailure
    readonly property string unsentReports: hospitalController.unsentReports

    // Room above the bar of the room and patient choice. A page lower than the cards (expert
    // mode's tabs on the 800 × 480 screen) shrinks them, down to three quarters, so that the bar
    // stays on the screen; below that the page scrolls.
    readonly property real cardsSpace: height - Units.dp(80)
    readonly property real minimumCardsScale: 0.75
    implicitWidth: cards.implicitWidth
    implicitHeight: cards.implicitHeight * minimumCardsScale + Units.dp(80)

    // Monitoring::TrafficLightStates; SENSOR_OFFLINE and unknown states show the warning.
    function trafficLightImage(state) {
        switch (state) {
        case 0: return "images/bed_not_occupied.png"
        case 2: return "images/signal_green.jpg"
        case 3: return "images/signal_yellow.jpg"
        case 4: return "images/signal_red.jpg"
        }
        return "images/signal_warning.jpg"
    }

    // The calibration (asked first while the bed reads occupied) gets a fresh silence of 300 s
    // when it starts, so that it raises no false alarm; the silence ends with the calibration.
    function calibrate() {
        forcedCalibration.request()
    }

    // Epoch seconds as a whole number: the controller takes 64-bit seconds.
    function planAbsence(hours) {
        hospitalController.absenceUntilSeconds = Math.floor(Date.now() / 1000) + hours * 3600
    }

    function toggleSelector() {
        bottomBar.expanded = !bottomBar.expanded
        if (bottomBar.expanded) {
            if (selectorLoader.item && typeof selectorLoader.item.onOpen === "function")
                selectorLoader.item.onOpen()
            hospitalController.loadDepartmentData()
        }
    }

    Row {
        id: cards
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: Units.dp(10)
        spacing: Units.dp(15)
        transformOrigin: Item.Top
        scale: implicitHeight > 0 ? Math.max(page.minimumCardsScale, Math.min(1, page.cardsSpace / implicitHeight)) : 1

        // ---- left card: warnings, traffic light, calibration and inactivity ----
        Card {
            id: leftCard
            objectName: "trafficLightCard"
            width: Units.dp(350)
            height: Units.dp(330)

            Rectangle {
                id: statusStrip
                objectName: "statusStrip"
                readonly property bool shown: hasWarning || page.absent || page.monitoringStatus !== ""
                                              || page.nurseCallFailure !== "" || page.unsentReports !== ""
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: Units.dp(5) }
                height: Math.max(Units.dp(50), statusLines.implicitHeight + Units.dp(10))
                color: "transparent"
                radius: Units.dp(4)
                border.width: shown ? Units.dp(2) : 0
                border.color: page.monitoringStatus !== "" || page.nurseCallFailure !== "" ? "red"
                              : hasWarning || page.unsentReports !== "" ? "orange" : "green"

                Row {
                    anchors.fill: parent
                    anchors.margins: Units.dp(5)
                    spacing: Units.dp(8)
                    visible: statusStrip.shown

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "action/report_problem"
                        color: "orange"
                        size: Units.dp(30)
                    }
                    Column {
                        id: statusLines
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - Units.dp(38)
                        Label {
                            objectName: "nurseCallLine"
                            visible: page.nurseCallFailure !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: qsTr("Nurse call failed! ") + page.nurseCallFailure
                            color: "red"
                            style: "body2"
                        }
                        Label {
                            objectName: "monitoringLine"
                            visible: page.monitoringStatus !== ""
                            text: page.monitoringStatus
                            color: "red"
                            style: "body2"
                        }
                        Label {
                            objectName: "warningLine"
                            visible: hasWarning
                            text: (onlineStatus ? "" : qsTr("Offline! ")) + (sensorConnectedStatus ? "" : qsTr("Sensor Disconnected! "))
                            color: "orange"
                            style: "body2"
                        }
                        Label {
                            objectName: "unsentLine"
                            visible: page.unsentReports !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: page.unsentReports
                            color: "orange"
                            style: "body2"
                        }
                        Label {
                            objectName: "absenceLine"
                            visible: page.absent
                            text: page.absenceText
                        }
                    }
                }
            }

            Image {
                objectName: "trafficLight"
                anchors { left: parent.left; right: parent.right; top: statusStrip.bottom; bottom: leftRow.top; margins: Units.dp(5) }
                fillMode: Image.PreserveAspectFit
                asynchronous: false
                source: page.trafficLightImage(page.signalLevel)
            }

            Item {
                id: leftRow
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: Units.dp(8) }
                height: Units.dp(40)

                SimpleButton {
                    objectName: "calibrateButton"
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    text: qsTr("Calibrate")
                    iconSource: "calibration.svg"
                    onClicked: page.calibrate()
                }

                Row {
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: Units.dp(6)

                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Units.dp(30)
                        height: Units.dp(30)
                        sourceSize.width: Units.dp(30)
                        sourceSize.height: Units.dp(30)
                        source: "images/icon_mobility_overview.png"
                    }
                    Repeater {
                        model: [1, 2, 3]
                        delegate: Column {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: Units.dp(2)
                            Rectangle {
                                objectName: "inactivityDot" + modelData
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Units.dp(16)
                                height: width
                                radius: width / 2
                                border.width: Units.dp(1)
                                border.color: "grey"
                                color: page.inactiveSinceHours === modelData ? "green" : "white"
                            }
                            Label {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: modelData + "h"
                                style: "caption"
                            }
                        }
                    }
                }
            }
        }

        // ---- right card: alarm choices, silence and the manual log ----
        Card {
            objectName: "alarmCard"
            width: Units.dp(390)
            height: Units.dp(330)

            Row {
                anchors.fill: parent
                anchors.margins: Units.dp(5)
                spacing: Units.dp(10)

                Column {
                    spacing: Units.dp(3)

                    Row {
                        spacing: Units.dp(10)

                        // Each choice writes its alarm enables only when it is clicked: building
                        // the page or a change made elsewhere writes nothing.
                        Capsule {
                            objectName: "bedAlarmCapsule"
                            height: Units.dp(260)
                            iconSource: "images/icon_bed_leaving.svg"

                            IconChoice {
                                objectName: "bedAlarmNone"
                                iconSource: "images/icon_bed_leaving.svg"
                                iconOpacity: 0.3
                                checked: !hospitalController.bedExitAlarmEnabled && !hospitalController.bedEdgeAlarmEnabled
                                onClicked: {
                                    hospitalController.bedExitAlarmEnabled = false
                                    hospitalController.bedEdgeAlarmEnabled = false
                                }
                            }
                            IconChoice {
                                objectName: "bedAlarmEdge"
                                iconSource: "images/bededge_alarm.svg"
                                checked: hospitalController.bedEdgeAlarmEnabled
                                onClicked: {
                                    hospitalController.bedEdgeAlarmEnabled = true
                                    hospitalController.bedExitAlarmEnabled = false
                                }
                            }
                            IconChoice {
                                objectName: "bedAlarmExit"
                                iconSource: "images/bedexit_alarm.svg"
                                checked: hospitalController.bedExitAlarmEnabled
                                onClicked: {
                                    hospitalController.bedExitAlarmEnabled = true
                                    hospitalController.bedEdgeAlarmEnabled = false
                                }
                            }
                        }

                        Capsule {
                            objectName: "mobilityAlarmCapsule"
                            height: Units.dp(260)
                            iconSource: "images/icon_mobility_alarm.svg"

                            Repeater {
                                model: [0, 2, 3, 4]
                                delegate: IconChoice {
                                    objectName: "mobilityTimeout" + modelData
                                    text: modelData === 0 ? qsTr("off") : modelData + "h"
                                    checked: hospitalController.mobilityAlarmTimeout === modelData
                                    onClicked: hospitalController.mobilityAlarmTimeout = modelData
                                }
                            }
                        }
                    }

                    Row {
                        spacing: Units.dp(6)
                        SimpleButton {
                            objectName: "silenceButton"
                            text: qsTr("Silence 2 min")
                            onClicked: hospitalController.addSecsToSilenceAlarms(120)
                        }
                        SimpleButton {
                            objectName: "resetSilenceButton"
                            text: qsTr("Reset")
                            onClicked: hospitalController.alarmSilenceSeconds = 0
                        }
                    }
                    Label {
                        objectName: "silenceLine"
                        readonly property int seconds: hospitalController.alarmSilenceSeconds
                        text: seconds > 0 ? qsTr("Silenced for ") + commonScripts.secsToDHMString(seconds, 3)
                                          : qsTr("Alarms not silenced")
                        color: seconds > 0 ? "red" : "green"
                    }
                }

                Capsule {
                    objectName: "manualLogCapsule"
                    height: Units.dp(310)
                    iconSource: "manual_log.svg"

                    SimpleButton {
                        objectName: "visitButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Units.dp(95)
                        visible: confirmVisit !== null
                        text: qsTr("Visit")
                        onClicked: confirmVisit.show()
                    }
                    SimpleButton {
                        objectName: "absenceButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Units.dp(95)
                        text: qsTr("Absence")
                        onClicked: absenceDialog.show()
                    }
                    SimpleButton {
                        objectName: "medicationButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Units.dp(95)
                        visible: medicationDialog !== null
                        text: qsTr("Medication")
                        onClicked: medicationDialog.show()
                    }
                }
            }
        }
    }

    // ---- bottom bar: the room and patient choice, expanded over the page while editing ----
    Card {
        id: bottomBar
        objectName: "selectorBar"
        property bool expanded: false
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: Units.dp(5) }
        height: expanded ? page.height - Units.dp(10) : Units.dp(50)
        Behavior on height { NumberAnimation { duration: 200 } }
        z: 1
        clip: true

        // The bar takes every touch on its area: while the selector covers the page, a tap beside
        // its fields and lists reaches none of the page's controls below it.
        MouseArea {
            objectName: "selectorBarTouchArea"
            anchors.fill: parent
        }

        Loader {
            id: selectorLoader
            anchors.fill: parent
            // The selector is an optional part of the screen set: loaded only when it is there.
            Component.onCompleted: {
                var component = Qt.createComponent(Qt.resolvedUrl("RoomPatientSelector.qml"))
                if (component.status === Component.Ready)
                    sourceComponent = component
            }
        }
        Connections {
            target: selectorLoader.item
            ignoreUnknownSignals: true
            function onAccepted() { page.toggleSelector() }
            function onToggleRequested() { page.toggleSelector() }
        }
        Binding {
            target: selectorLoader.item
            when: selectorLoader.item !== null
            property: "expanded"
            value: bottomBar.expanded
        }
    }

    DialogForcedCalibration {
        id: forcedCalibration
        // A fresh silence of at most 300 s; the controller takes it back when the calibration
        // ends, however it ends.
        onStarted: hospitalController.silenceAlarmsForCalibration(300)
    }

    // ---- absence dialog ----
    // The choices keep their places: a button that does not apply is disabled rather than hidden,
    // so that the second tap of a double tap lands on the button just used (now disabled) and
    // not on another one that took its place.
    Dialog {
        id: absenceDialog
        objectName: "absenceDialog"
        title: qsTr("Log Absence")
        positiveButtonText: qsTr("Close")
        negativeButtonText: ""
        minimumWidth: Units.dp(300)

        Column {
            spacing: Units.dp(10)
            Label {
                objectName: "absenceState"
                text: page.absent ? page.absenceText : page.bedStateText
            }
            Label {
                text: qsTr("Plan absence")
                style: "body2"
            }
            Row {
                spacing: Units.dp(8)
                Repeater {
                    model: [1, 2, 4]
                    delegate: SimpleButton {
                        objectName: "absence" + modelData + "h"
                        enabled: !page.absent
                        text: modelData + "h"
                        onClicked: page.planAbsence(modelData)
                    }
                }
            }
            Label {
                text: qsTr("Finish absence")
                style: "body2"
            }
            SimpleButton {
                objectName: "finishAbsence"
                enabled: page.absent
                text: qsTr("Finish")
                onClicked: hospitalController.absenceUntilSeconds = 0
            }
        }
    }

    // A rectangle with fully rounded ends, a green frame and a circle at the top holding its
    // icon; the children stack below the circle.
    component Capsule: Rectangle {
        id: capsule
        property string iconSource
        default property alias content: capsuleColumn.data
        width: Units.dp(115)
        radius: width / 2
        color: "white"
        border.width: Units.dp(3)
        border.color: "green"

        Rectangle {
            id: iconCircle
            anchors.horizontalCenter: parent.horizontalCenter
            y: Units.dp(8)
            width: Units.dp(56)
            height: width
            radius: width / 2
            color: "white"
            border.width: Units.dp(2)
            border.color: "green"
            Image {
                anchors.centerIn: parent
                width: Units.dp(36)
                height: width
                sourceSize.width: width
                sourceSize.height: height
                source: capsule.iconSource
            }
        }
        Column {
            id: capsuleColumn
            anchors { top: iconCircle.bottom; topMargin: Units.dp(8); horizontalCenter: parent.horizontalCenter }
            spacing: Units.dp(6)
        }
    }

    // One choice of a group: an indicator and an icon or a text. `checked` is bound by the page;
    // a click only emits clicked(), so nothing is written unless the user chooses.
    component IconChoice: Item {
        id: choice
        property string iconSource
        property real iconOpacity: 1.0
        property string text
        property bool checked: false
        signal clicked()

        width: Units.dp(90)
        height: Units.dp(40)

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: choice.checked ? "lightblue" : (choiceMouse.containsMouse ? "whitesmoke" : "transparent")
            Behavior on color { ColorAnimation { duration: 200 } }
        }
        Rectangle {
            id: indicator
            anchors { left: parent.left; leftMargin: Units.dp(6); verticalCenter: parent.verticalCenter }
            width: Units.dp(18)
            height: width
            radius: width / 2
            border.width: Units.dp(2)
            border.color: Theme.accentColor
            color: "transparent"
            Rectangle {
                anchors.centerIn: parent
                width: parent.width / 2
                height: width
                radius: width / 2
                color: Theme.accentColor
                visible: choice.checked
            }
        }
        Image {
            anchors { left: indicator.right; leftMargin: Units.dp(6); verticalCenter: parent.verticalCenter }
            visible: choice.iconSource !== ""
            width: Units.dp(34)
            height: width
            sourceSize.width: width
            sourceSize.height: height
            opacity: choice.iconOpacity
            source: choice.iconSource
        }
        Label {
            anchors { left: indicator.right; leftMargin: Units.dp(10); verticalCenter: parent.verticalCenter }
            visible: choice.text !== ""
            text: choice.text
            style: "subheading"
        }
        MouseArea {
            id: choiceMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: choice.clicked()
        }
    }
}
