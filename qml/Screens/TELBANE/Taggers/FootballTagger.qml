import QtQuick 2.15
import Material 0.3
import TrackEnum 1.0

// Ball contacts judged while looking at a recording: a click on an entry, or the keys 1 to 3 in
// the plotter, stores the judgement at the plotter's centre sample of its unit.
Column {
    id: tagger
    objectName: "footballTagger"

    property var plotterController: null

    readonly property var entries: [
        { type: "BallContact", evaluation: "Correct" },
        { type: "BallContact", evaluation: "False Positive" },
        { type: "BallContact", evaluation: "False Negative" },
        { type: "Pass", evaluation: "Correct" },
        { type: "Pass", evaluation: "False Positive" },
        { type: "Pass", evaluation: "False Negative" }
    ]

    function tag(index) {
        var plotter = tagger.plotterController
        if (!plotter || !plotter.measurementObj)
            return
        plotter.measurementObj.insertUserAnnotationQml(plotter.deviceSerial, TrackIDs.USER_TAG_ONE,
                                                        Math.round(plotter.centerSampleNumber), entries[index])
        plotter.refreshAnnotations()
    }

    Connections {
        target: tagger.plotterController
        ignoreUnknownSignals: true
        function onKeyPress(event) {
            if (event.key === Qt.Key_1)
                tagger.tag(0)
            else if (event.key === Qt.Key_2)
                tagger.tag(1)
            else if (event.key === Qt.Key_3)
                tagger.tag(2)
        }
    }

    Repeater {
        model: [qsTr("(1) Ballcontact - Correct"), qsTr("(2) Ballcontact - False Positive"),
                qsTr("(3) Ballcontact - False Negative")]
        delegate: Label {
            text: modelData
            style: "caption"
            color: entryArea.containsMouse ? Theme.primaryColor : Theme.light.textColor
            MouseArea {
                id: entryArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: tagger.tag(index)
            }
        }
    }
}
