import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Material 0.3
import KEVROUserTagsEnum 1.0
import TrackEnum 1.0
import "../.."

// The sports lessons of a measurement: annotations of the measurement (its id in place of a unit
// serial) on the user tag track, each at the lesson's first sample with its title, duration in
// samples and kits. "Save" writes the list, "Apply" has the kits of every lesson processed again,
// "Cancel" restores the lessons as they were when the dialog opened. A lesson is stored under its
// first sample, which holds one annotation: a lesson that would start at the same sample as
// another is refused with a message, so it never replaces the other.
Dialog {
    id: dialog
    objectName: "dialogEnterSports"

    property var activeMeasurement: null
    property var lessons: []
    property var initialLessons: []
    // Sample number of the lesson loaded into the form, -1 for a new entry.
    property real modifiedSample: -1
    property int markedRow: -1
    property var formKits: []
    // The handle pressed last: "first" or "second".
    property string editedHandle: "second"
    // Why the form was not saved; empty while nothing was refused.
    property string refusedText: ""
    // Samples per millisecond at the edition's 64 Hz.
    readonly property real samplesPerMs: 0.064
    readonly property int minuteSamples: 3840
    readonly property int secondSamples: 64

    property alias titleField: titleInput
    property alias slider: rangeSlider

    title: qsTr("Enter Sports")
    positiveButtonText: qsTr("Apply")
    negativeButtonText: qsTr("Cancel")
    minimumWidth: Units.dp(700)
    dismissOnTap: false

    Scripts { id: commonScripts }

    function measurementIdText() {
        return activeMeasurement ? activeMeasurement.MeasurementIdString : ""
    }

    function readLessons() {
        lessons = activeMeasurement ? activeMeasurement.getAnnotationsQml(measurementIdText(), TrackIDs.USER_TAG_ONE) : []
    }

    function prepareNewEntry() {
        refusedText = ""
        formKits = []
        titleInput.text = ""
        titleInput.forceActiveFocus()
        rangeSlider.setValues(rangeSlider.from, rangeSlider.to)
        modifiedSample = -1
        markedRow = -1
    }

    function loadLesson(row) {
        var lesson = lessons[row]
        formKits = lesson.kitIDs ? lesson.kitIDs.slice() : []
        titleInput.text = lesson.title
        rangeSlider.first.value = lesson.sampleNumber
        rangeSlider.second.value = lesson.sampleNumber + lesson.duration
        // Again, now that the second handle no longer holds it back.
        rangeSlider.first.value = lesson.sampleNumber
        markedRow = row
        modifiedSample = lesson.sampleNumber
        refusedText = ""
    }

    function lessonMap(lesson) {
        return { "title": lesson.title, "tagID": KEVROUserTags.TAG_SPORTS_START, "duration": lesson.duration,
                 "kitIDs": lesson.kitIDs }
    }

    function formLesson() {
        var first = Math.round(rangeSlider.first.value)
        return { sampleNumber: first, title: titleInput.text, duration: Math.round(rangeSlider.second.value) - first,
                 kitIDs: formKits.slice() }
    }

    function writeLessons(list) {
        var id = measurementIdText()
        activeMeasurement.deleteAllUserAnnotations(id, TrackIDs.USER_TAG_ONE)
        for (var i = 0; i < list.length; ++i)
            activeMeasurement.insertUserAnnotationQml(id, TrackIDs.USER_TAG_ONE, list[i].sampleNumber, lessonMap(list[i]))
    }

    function save() {
        var form = formLesson()
        for (var j = 0; j < lessons.length; ++j) {
            if (lessons[j].sampleNumber !== modifiedSample && lessons[j].sampleNumber === form.sampleNumber) {
                refusedText = qsTr("The lesson \"%1\" starts at the same time. Please choose another start.")
                              .arg(lessons[j].title)
                return
            }
        }
        refusedText = ""
        var list = []
        for (var i = 0; i < lessons.length; ++i)
            list.push(lessons[i].sampleNumber === modifiedSample ? form : lessons[i])
        var isNew = modifiedSample < 0
        if (isNew)
            list.push(form)
        writeLessons(list)
        readLessons()
        if (isNew)
            prepareNewEntry()
    }

    function deleteLesson(row) {
        activeMeasurement.deleteUserAnnotationQml(measurementIdText(), TrackIDs.USER_TAG_ONE, lessons[row].sampleNumber)
        prepareNewEntry()
        readLessons()
    }

    function moveHandle(samples) {
        var handle = editedHandle === "first" ? rangeSlider.first : rangeSlider.second
        handle.value = Math.max(rangeSlider.from, Math.min(rangeSlider.to, handle.value + samples))
    }

    function toggleKit(kitId, on) {
        var kits = formKits.filter(function (k) { return k !== kitId })
        if (on)
            kits.push(kitId)
        formKits = kits
    }

    function handleDateText(value) {
        if (!activeMeasurement)
            return ""
        var time = activeMeasurement.getSampleDateTime(Math.round(value))
        return commonScripts.getFormattedDate(time) + "\n" + commonScripts.getFormattedTime(time)
    }

    onAboutToShow: {
        readLessons()
        initialLessons = lessons.slice()
        prepareNewEntry()
    }
    onAccepted: {
        var kits = {}
        for (var i = 0; i < lessons.length; ++i) {
            var ids = lessons[i].kitIDs || []
            for (var k = 0; k < ids.length; ++k)
                kits[ids[k]] = true
        }
        for (var kit in kits) {
            console.log("triggering for reprocessing kit: " + kit)
            kitInMeasurementModel.resetKitProcessed(kit)
        }
    }
    onRejected: writeLessons(initialLessons)

    ColumnLayout {
        width: dialog.minimumWidth - dialog.leftPadding - dialog.rightPadding
        spacing: Units.dp(8)

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "entriesText"
                Layout.fillWidth: true
                text: dialog.lessons.length + qsTr(" entries")
                style: "subheading"
            }
            Button {
                objectName: "newLessonButton"
                text: qsTr("New")
                onClicked: dialog.prepareNewEntry()
            }
        }
        ListView {
            id: lessonView
            objectName: "lessonsView"
            Layout.fillWidth: true
            Layout.preferredHeight: Units.dp(150)
            clip: true
            model: dialog.lessons
            delegate: Rectangle {
                objectName: "lessonRow_" + index
                width: lessonView.width
                height: Units.dp(40)
                color: dialog.markedRow === index ? Theme.backgroundColor : "white"
                MouseArea {
                    anchors.fill: parent
                    onClicked: dialog.loadLesson(index)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Units.dp(8)
                    Label { Layout.fillWidth: true; text: modelData.title; elide: Text.ElideRight }
                    Label {
                        property int kits: modelData.kitIDs ? modelData.kitIDs.length : 0
                        text: kits + (kits === 1 ? qsTr(" Kit") : qsTr(" Kits"))
                    }
                    IconButton {
                        objectName: "deleteLessonIcon"
                        iconName: "content/delete_sweep"
                        onClicked: dialog.deleteLesson(index)
                    }
                }
            }
        }

        TextField {
            id: titleInput
            objectName: "lessonTitleField"
            Layout.fillWidth: true
            font.pixelSize: Units.dp(16)
            characterLimit: 30
            placeholderText: qsTr("Sports lesson title")
        }
        QQC2.RangeSlider {
            id: rangeSlider
            objectName: "lessonSlider"
            Layout.fillWidth: true
            from: 0
            to: dialog.activeMeasurement
                ? Math.max(1, Math.floor((dialog.activeMeasurement.StopTime.getTime()
                                          - dialog.activeMeasurement.StartTime.getTime()) * dialog.samplesPerMs))
                : 1
            stepSize: 1
            snapMode: QQC2.RangeSlider.SnapAlways
            first.onPressedChanged: if (first.pressed) dialog.editedHandle = "first"
            first.onValueChanged: dialog.refusedText = ""
            second.onPressedChanged: if (second.pressed) dialog.editedHandle = "second"
        }
        Label {
            objectName: "durationText"
            Layout.alignment: Qt.AlignHCenter
            text: {
                if (!dialog.activeMeasurement)
                    return ""
                var from = dialog.activeMeasurement.getSampleDateTime(Math.round(rangeSlider.first.value))
                var to = dialog.activeMeasurement.getSampleDateTime(Math.round(rangeSlider.second.value))
                return qsTr("Duration: ") + commonScripts.secsToHMString(Math.round((to.getTime() - from.getTime()) / 1000), 3)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Column {
                Label { text: qsTr("From:") }
                Label {
                    objectName: "fromText"
                    text: dialog.handleDateText(rangeSlider.first.value)
                    color: dialog.editedHandle === "first" ? Theme.accentColor : Theme.primaryColor
                }
            }
            Item { Layout.fillWidth: true }
            Row {
                spacing: Units.dp(4)
                readonly property var edited: dialog.editedHandle === "first" ? rangeSlider.first : rangeSlider.second
                IconButton {
                    objectName: "minuteBackButton"
                    iconName: "av/skip_previous"
                    enabled: parent.edited.value > rangeSlider.from
                    onClicked: dialog.moveHandle(-dialog.minuteSamples)
                }
                IconButton {
                    objectName: "secondBackButton"
                    iconName: "av/fast_rewind"
                    enabled: parent.edited.value > rangeSlider.from
                    onClicked: dialog.moveHandle(-dialog.secondSamples)
                }
                IconButton {
                    objectName: "secondForwardButton"
                    iconName: "av/fast_forward"
                    enabled: parent.edited.value < rangeSlider.to
                    onClicked: dialog.moveHandle(dialog.secondSamples)
                }
                IconButton {
                    objectName: "minuteForwardButton"
                    iconName: "av/skip_next"
                    enabled: parent.edited.value < rangeSlider.to
                    onClicked: dialog.moveHandle(dialog.minuteSamples)
                }
            }
            Item { Layout.fillWidth: true }
            Column {
                Label { anchors.right: parent.right; text: qsTr("To:") }
                Label {
                    objectName: "toText"
                    anchors.right: parent.right
                    horizontalAlignment: Text.AlignRight
                    text: dialog.handleDateText(rangeSlider.second.value)
                    color: dialog.editedHandle === "second" ? Theme.accentColor : Theme.primaryColor
                }
            }
        }

        GridLayout {
            objectName: "kitGrid"
            Layout.fillWidth: true
            columns: 5
            Repeater {
                model: kitInMeasurementModel
                delegate: Card {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Units.dp(48)
                    CheckBox {
                        objectName: "lessonKit_" + model.KitID
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.KitName
                        checked: dialog.formKits.indexOf(model.KitID) >= 0
                        onClicked: dialog.toggleKit(model.KitID, checked)
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "selectAllKitsButton"
                text: qsTr("Select All")
                onClicked: dialog.formKits = kitInMeasurementModel.getKitIDs()
            }
            Button {
                objectName: "selectNoKitsButton"
                text: qsTr("Select None")
                onClicked: dialog.formKits = []
            }
            Label {
                objectName: "lessonRefusedText"
                Layout.fillWidth: true
                visible: dialog.refusedText !== ""
                text: dialog.refusedText
                color: "red"
                wrapMode: Text.Wrap
            }
            Item { Layout.fillWidth: true; visible: dialog.refusedText === "" }
            Button {
                objectName: "saveLessonButton"
                text: qsTr("Save")
                enabled: titleInput.text !== ""
                onClicked: dialog.save()
            }
        }
    }
}
