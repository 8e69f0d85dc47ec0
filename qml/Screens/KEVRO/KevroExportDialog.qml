import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3

// The export of an activity measurement: which files to write (kept in the settings), then the
// exporter of the edition writes them for every processed kit. With no file ticked the export
// cannot start: the dialog says why and stays open.
Dialog {
    id: dialog
    objectName: "kevroExportDialog"

    readonly property var settingKeys: ["KEVRO/export64HzRawData", "KEVRO/export2sRawData", "KEVRO/export60sData",
                                        "KEVRO/exportDailyReport"]

    // Why the export cannot start now; empty when it can.
    readonly property string refusalText: rawCheck.checked || twoSecondCheck.checked || minuteCheck.checked
                                          || dailyCheck.checked ? "" : qsTr("Please select at least one file to export!")

    title: qsTr("Export Measurement")
    positiveButtonText: qsTr("Export")
    negativeButtonText: qsTr("Cancel")
    positiveButtonEnabled: refusalText === ""

    function checks() {
        return [rawCheck, twoSecondCheck, minuteCheck, dailyCheck]
    }

    onAboutToShow: {
        var boxes = checks()
        for (var i = 0; i < boxes.length; ++i)
            boxes[i].checked = String(helper.getSetting(settingKeys[i])) === "true"
    }
    onAccepted: {
        var boxes = checks()
        for (var i = 0; i < boxes.length; ++i)
            helper.setSetting(settingKeys[i], boxes[i].checked ? "true" : "false")
        dialogIO.startTask(qsTr("Exporting measurement"), false)
        measurementController.exportMeasurement(activeMeasurement, [], [])
    }

    ColumnLayout {
        Label { text: qsTr("Exported files:"); style: "subheading" }
        CheckBox { id: rawCheck; objectName: "export64HzCheck"; visible: expertMode; text: qsTr("Raw Data (64Hz)") }
        CheckBox { id: twoSecondCheck; objectName: "export2sCheck"; text: qsTr("Processed Data (2s)") }
        CheckBox { id: minuteCheck; objectName: "export60sCheck"; text: qsTr("Processed Data (60s)") }
        CheckBox { id: dailyCheck; objectName: "exportDailyCheck"; text: qsTr("Daily Reports") }
        Label {
            objectName: "exportRefusal"
            visible: dialog.refusalText !== ""
            text: dialog.refusalText
            color: "#F44336"
        }
    }
}
