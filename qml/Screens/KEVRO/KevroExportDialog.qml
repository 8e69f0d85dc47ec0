import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3

// The export of an activity measurement: which files to write (kept in the settings), then the
// exporter of the edition writes them for every processed kit.
Dialog {
    id: dialog
    objectName: "kevroExportDialog"

    readonly property var settingKeys: ["KEVRO/export64HzRawData", "KEVRO/export2sRawData", "KEVRO/export60sData",
                                        "KEVRO/exportDailyReport"]

    title: qsTr("Export Measurement")
    positiveButtonText: qsTr("Export")
    negativeButtonText: qsTr("Cancel")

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
        dialogIO.show()
        measurementController.exportMeasurement(activeMeasurement, [], [])
    }

    ColumnLayout {
        Label { text: qsTr("Exported files:"); style: "subheading" }
        CheckBox { id: rawCheck; objectName: "export64HzCheck"; visible: expertMode; text: qsTr("Raw Data (64Hz)") }
        CheckBox { id: twoSecondCheck; objectName: "export2sCheck"; text: qsTr("Processed Data (2s)") }
        CheckBox { id: minuteCheck; objectName: "export60sCheck"; text: qsTr("Processed Data (60s)") }
        CheckBox { id: dailyCheck; objectName: "exportDailyCheck"; text: qsTr("Daily Reports") }
    }
}
