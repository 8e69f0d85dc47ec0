import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import "../.."
import "../../Utilities"

// The printable report of a processed run: the athlete, the run's splits and result, the average
// ground contact times and the step frequencies per section of the run. "Export" saves the
// report as an image in the session's export folder and shows where.
Dialog {
    id: report
    objectName: "dialogReport"

    // The split tables of the run: JSON texts "gct" and "steps".
    property var reportModel: null
    property var measurement: null
    property var splits: []
    property string savedPath: ""
    property bool saveFailed: false
    property alias gctModel: gct
    property alias stepsModel: steps
    property alias page: page

    readonly property string athlete: measurement ? measurement.LabelText : ""
    // The measurement's id text (it never changes, so it is read when the measurement is set).
    property string runID: ""
    onMeasurementChanged: runID = measurement ? measurement.MeasurementIdString : ""
    readonly property var startTime: measurement ? measurement.StartTime : null

    hasActions: false
    width: parent ? parent.width : Units.dp(800)
    height: parent ? parent.height : Units.dp(600)

    onOpened: {
        savedPath = ""
        saveFailed = false
    }

    function fixed2(value) {
        var number = Number(value)
        return isNaN(number) ? "" : number.toFixed(2)
    }
    // A count of the processing (steps): a whole number.
    function count(value) {
        var number = Number(value)
        return isNaN(number) ? "" : String(Math.round(number))
    }

    // The report image's file: "Report_DALT_" + athlete + "_" + start, made safe as a file name,
    // in the export folder of the session.
    function reportFilePath() {
        var start = reportScripts.__isValidDate(startTime) ? Qt.formatDateTime(startTime, helper.getDateTimeFilenameFormat()) : ""
        return helper.exportFilePath("Report_DALT_" + athlete + "_" + start, "png")
    }

    function exportImage() {
        var path = reportFilePath()
        page.grabToImage(function (result) {
            report.saveFailed = path === "" || !result.saveToFile(path)
            report.savedPath = path
        })
    }

    Scripts { id: reportScripts }

    JSONListModel { id: gct; json: report.reportModel && report.reportModel.gct ? report.reportModel.gct : "" }
    JSONListModel { id: steps; json: report.reportModel && report.reportModel.steps ? report.reportModel.steps : "" }

    ColumnLayout {
        width: report.availableWidth
        spacing: Units.dp(8)

        Rectangle {
            id: page
            objectName: "reportPage"
            Layout.fillWidth: true
            Layout.preferredHeight: pageColumn.height + Units.dp(32)
            color: "white"

            Image {
                anchors { top: parent.top; right: parent.right; margins: Units.dp(16) }
                height: Units.dp(50)
                fillMode: Image.PreserveAspectFit
                source: "qrc:/qml/images/Velkor.png"
            }

            ColumnLayout {
                id: pageColumn
                x: Units.dp(16)
                y: Units.dp(16)
                width: parent.width - Units.dp(32)
                spacing: Units.dp(6)

                Label {
                    text: qsTr("DALT Stride Analysis - Report")
                    font.pixelSize: Units.dp(30)
                    color: Theme.accentColor
                }
                InfoLine { title: qsTr("Athlete"); value: report.athlete }
                InfoLine { title: qsTr("Date"); value: reportScripts.getFormattedDate(report.startTime) }
                InfoLine { title: qsTr("Time"); value: reportScripts.getFormattedTime(report.startTime) }
                InfoLine { title: qsTr("Run ID"); value: report.runID }
                InfoLine { title: qsTr("Sampling Rate"); value: report.measurement ? report.measurement.SamplingRate + "Hz" : "" }

                Band { text: qsTr("Results") }
                InfoLine {
                    objectName: "resultLine"
                    title: qsTr("Result")
                    value: report.splits.length > 0 ? report.splits[report.splits.length - 1].time : ""
                }
                Repeater {
                    model: report.splits.length > 1 ? report.splits.length - 1 : 0
                    delegate: TableLine {
                        objectName: "resultSplit_" + (index + 1)
                        readonly property var split: report.splits[index + 1]
                        cells: [
                            index + 1 === report.splits.length - 1 ? qsTr("Finish") : qsTr("Split ") + split.text,
                            split.time,
                            "+" + reportScripts.msToTimeString(split.sampleNumber - report.splits[index].sampleNumber)
                        ]
                    }
                }

                Band { text: qsTr("Average Ground Contact Time") }
                TableLine { cells: ["", qsTr("Both"), qsTr("Left"), qsTr("Right")]; bold: true }
                Repeater {
                    model: gct.model
                    delegate: TableLine {
                        objectName: "gctLine_" + index
                        cells: [LabelText, report.fixed2(Both), report.fixed2(Left), report.fixed2(Right)]
                    }
                }

                Band { text: qsTr("Frequency") }
                TableLine { cells: ["", qsTr("Steps"), qsTr("Hz")]; bold: true }
                Repeater {
                    model: steps.model
                    delegate: TableLine {
                        objectName: "frequencyLine_" + index
                        cells: [LabelText, report.count(Steps), report.fixed2(Rate)]
                    }
                }

                // The split tables hold no step length or speed: the columns stay empty.
                Band { text: qsTr("Step Length") }
                TableLine { cells: ["", qsTr("m"), qsTr("speed")]; bold: true }
                Repeater {
                    model: steps.model
                    delegate: TableLine {
                        objectName: "stepLengthLine_" + index
                        cells: [LabelText, "\u2013", "\u2013"]
                    }
                }
            }
        }

        Label {
            objectName: "reportSavedText"
            Layout.fillWidth: true
            visible: report.savedPath !== "" || report.saveFailed
            wrapMode: Text.WrapAnywhere
            text: (report.saveFailed ? qsTr("Report not saved: ") : qsTr("Report saved to: ")) + report.savedPath
            color: report.saveFailed ? "red" : Theme.light.textColor
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "reportExportButton"
                text: qsTr("Export")
                onClicked: report.exportImage()
            }
            Button {
                text: qsTr("Close")
                onClicked: report.close()
            }
        }
    }

    component InfoLine: RowLayout {
        property string title
        property string value
        Label { text: title; Layout.preferredWidth: Units.dp(140); font.bold: true }
        Label { objectName: "value"; text: value }
    }

    component Band: Rectangle {
        property string text
        Layout.fillWidth: true
        Layout.topMargin: Units.dp(8)
        height: Units.dp(30)
        color: Theme.accentColor
        Label {
            anchors { left: parent.left; leftMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
            text: parent.text
            color: "white"
            font.bold: true
        }
    }

    component TableLine: Row {
        property var cells: []
        property bool bold: false
        Repeater {
            model: parent.cells
            Label {
                objectName: "cell_" + index
                width: index === 0 ? Units.dp(220) : Units.dp(110)
                text: modelData
                font.bold: parent.bold
            }
        }
    }
}
