import QtQuick 2.15
import QtCharts 2.15
import TrackEnum 1.0

// "Tags Evaluation": the share of each user tag of the entry's first unit as a pie. Slices come
// from the tag statistics track; each new slice gets a short label for the ball-contact
// evaluations and its count with its rounded share of all tags.
ResizablePlotterItem {
    id: item
    plotter: chart

    readonly property string statisticsSerial: modelEntry && modelEntry.deviceSerials && modelEntry.deviceSerials.length > 0
                                               ? modelEntry.deviceSerials[0] : deviceSerial
    readonly property var shortNames: [
        ["evaluation: Correct type: BallContact", "BC Correct"],
        ["evaluation: False Negative type: BallContact", "BC false negative"],
        ["evaluation: False Positive type: BallContact", "BC false positive"]
    ]
    // A label that already carries its count and share (the backend makes new slices at every
    // refill; the timer after creation may come after a refill).
    readonly property var countedLabel: /: -?[0-9.e+-]+ \(-?[0-9]+%\)$/

    ChartView {
        id: chart
        objectName: "tagPieChart"
        anchors.fill: parent
        title: qsTr("Tags Evaluation")
        antialiasing: true
        backgroundColor: "transparent"
        legend.alignment: Qt.AlignBottom

        PieSeries { id: pie; objectName: "tagPieSeries" }

        function initAxis() {}
    }

    function sliceText(label, value, sum) {
        var text = label
        for (var i = 0; i < shortNames.length; ++i)
            text = text.replace(shortNames[i][0], shortNames[i][1])
        var percent = sum > 0 ? Math.round(value / sum * 100) : 0
        return text + ": " + value + " (" + percent + "%)"
    }

    function relabel() {
        var sum = 0
        for (var i = 0; i < pie.count; ++i)
            sum += pie.at(i).value
        for (var j = 0; j < pie.count; ++j) {
            var slice = pie.at(j)
            if (countedLabel.test(slice.label))
                continue
            slice.label = sliceText(slice.label, slice.value, sum)
            slice.labelVisible = true
        }
    }

    Connections {
        target: typeof plotterBackend !== "undefined" ? plotterBackend : null
        function onPieSeriesUpdateComplete() { item.relabel() }
    }

    Timer {
        interval: 1000
        running: true
        onTriggered: item.relabel()
    }

    Component.onCompleted: {
        if (plotterController)
            plotterController.registerPieSeries(item, pie, statisticsSerial, TrackIDs.USER_TAG_ONE_STAT)
    }
}
