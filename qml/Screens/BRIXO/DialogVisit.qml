import QtQuick 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem
import NurseVisitCauseEnum 1.0

// The nurse visit: which nurse came (when nurses are logged) and why. Without nurse logging one
// tap on a cause logs the visit; with it a nurse and a cause are chosen and "Ok" logs it. The
// nurse list is a copy taken at opening, so that it does not move while the nurse chooses.
Dialog {
    id: dialogVisit
    objectName: "dialogVisit"

    property string nurseSeleced: ""
    property int visitCause: -1
    property bool logNurses: false
    property var nurses: []
    // The main window's medication dialog, opened after a medication visit.
    property var medicationDialog: null

    readonly property var causes: [
        { cause: NurseVisitCause.CAUSE_ALARM, icon: "images/attention.png" },
        { cause: NurseVisitCause.CAUSE_REPOSITIONING, icon: "images/relocation.svg" },
        { cause: NurseVisitCause.CAUSE_MEDICATION, icon: "images/medication.png" },
        { cause: NurseVisitCause.CAUSE_ABSENCE, icon: "images/absence.png" },
        { cause: NurseVisitCause.CAUSE_ALARM_SUPPRESSION, icon: "images/attention_suppress.png" }
    ]
    // Seconds a visit for alarm suppression adds to the alarm silence.
    readonly property int suppressionSeconds: 300

    title: qsTr("Log Visit")
    minimumWidth: Units.dp(550)
    hasActions: false

    // Filled before the dialog comes in: it enters at the size it keeps, and its rows and "Ok"
    // are where they stay once it has opened.
    onAboutToShow: {
        // Plain copies: the list items are replaced when the nurse list is renewed.
        var list = hospitalController.nurseData
        var copy = []
        for (var i = 0; i < list.length; ++i)
            copy.push({ Id: list[i].Id, FirstName: list[i].FirstName, LastName: list[i].LastName })
        nurses = copy
        // Stored as the text "true" by the settings screen, as a boolean by the defaults.
        logNurses = String(helper.getSetting("Hospital/LogNurses")) === "true"
        visitCause = -1
        nurseSeleced = ""
    }

    function openMedicationOnce() {
        dialogVisit.closed.disconnect(openMedicationOnce)
        if (medicationDialog)
            medicationDialog.open()
    }

    function logVisit() {
        var cause = visitCause
        hospitalController.logNurseVisit(nurseSeleced, cause)
        if (cause === NurseVisitCause.CAUSE_ALARM_SUPPRESSION) {
            hospitalController.addSecsToSilenceAlarms(suppressionSeconds)
        } else if (cause === NurseVisitCause.CAUSE_MEDICATION) {
            // Opened once this dialog is gone, so the medication dialog stays on top.
            dialogVisit.closed.connect(openMedicationOnce)
        }
        close()
    }

    Column {
        width: parent.width
        spacing: Units.dp(10)

        ListView {
            id: nurseList
            objectName: "nurseList"
            visible: dialogVisit.logNurses
            width: parent.width
            height: Units.dp(180)
            clip: true
            model: dialogVisit.nurses

            delegate: ListItem.Standard {
                id: nurseRow
                objectName: "nurseRow"
                readonly property string nurseId: modelData.Id
                width: nurseList.width
                text: modelData.FirstName + " " + modelData.LastName
                backgroundColor: modelData.Id === hospitalBedParams.NurseID ? Theme.accentColor : "transparent"
                secondaryItem: Icon {
                    objectName: "nurseCheck"
                    name: "action/check_circle"
                    color: nurseRow.iconColor
                    visible: dialogVisit.nurseSeleced !== "" && dialogVisit.nurseSeleced === modelData.Id
                }
                onClicked: dialogVisit.nurseSeleced = modelData.Id
            }

            Label {
                objectName: "noNurses"
                anchors.centerIn: parent
                visible: nurseList.count === 0
                text: qsTr("No nurses defined")
            }
        }

        // The gaps between the tiles narrow where the dialog is narrower than five tiles with
        // their usual gaps (a small screen), so that the last tile stays in reach.
        Row {
            spacing: Math.max(0, Math.min(Units.dp(10), (parent.width - dialogVisit.causes.length * Units.dp(95))
                                                        / (dialogVisit.causes.length - 1)))

            Repeater {
                model: dialogVisit.causes
                delegate: Rectangle {
                    objectName: "causeTile"
                    readonly property int cause: modelData.cause
                    readonly property bool chosen: dialogVisit.visitCause === modelData.cause
                    width: Units.dp(95)
                    height: Units.dp(95)
                    radius: Units.dp(5)
                    border.width: Units.dp(2)
                    border.color: Theme.accentColor
                    color: chosen || tileArea.containsMouse ? "lightblue" : "whitesmoke"
                    Behavior on color { ColorAnimation { duration: 200 } }

                    Column {
                        anchors.centerIn: parent
                        width: parent.width - Units.dp(8)
                        spacing: Units.dp(2)

                        Image {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Units.dp(55)
                            height: Units.dp(55)
                            sourceSize.width: width
                            sourceSize.height: height
                            fillMode: Image.PreserveAspectFit
                            source: modelData.icon
                        }
                        Label {
                            objectName: "causeText"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            font.pixelSize: Units.dp(12)
                            text: hospitalController.visitCauseToString(modelData.cause)
                        }
                    }

                    MouseArea {
                        id: tileArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            dialogVisit.visitCause = modelData.cause
                            if (!dialogVisit.logNurses)
                                dialogVisit.logVisit()
                        }
                    }
                }
            }
        }

        Button {
            objectName: "visitOkButton"
            anchors.right: parent.right
            visible: dialogVisit.logNurses
            enabled: dialogVisit.visitCause >= 0 && dialogVisit.nurseSeleced !== ""
            text: qsTr("Ok")
            onClicked: dialogVisit.logVisit()
        }
    }
}
