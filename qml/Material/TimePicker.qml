import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15

// Hour and minute wheels for picking a time of day, with the hours 0-23 when `prefer24Hour`
// is true and 1-12 with an AM/PM wheel otherwise. setDefaultTime(date) presets it, reset()
// returns to that preset, setTime(h, m) picks a time, getCurrentTime() gives the picked time
// on the preset's day.
Item {
    id: picker

    property bool prefer24Hour: true
    readonly property int hours: __h
    readonly property int minutes: __m
    readonly property bool isAM: __h < 12

    property date __default: new Date()
    property int __h: 0
    property int __m: 0

    function setDefaultTime(time) {
        __default = new Date(time)
        reset()
    }

    function reset() {
        setTime(__default.getHours(), __default.getMinutes())
    }

    // Picks `h` (0-23) and `m` and shows them in the current clock mode.
    function setTime(h, m) {
        __h = Math.max(0, Math.min(23, h))
        __m = Math.max(0, Math.min(59, m))
        __showTime()
    }

    function getCurrentTime() {
        var d = new Date(__default)
        d.setHours(__h, __m, 0, 0)
        return d
    }

    function __showTime() {
        if (prefer24Hour) {
            hourWheel.currentIndex = __h
        } else {
            // The 12-hour wheel reads 12, 1, ..., 11.
            hourWheel.currentIndex = __h % 12
            ampmWheel.currentIndex = __h < 12 ? 0 : 1
        }
        minuteWheel.currentIndex = __m
    }

    // Takes the time from the wheels once the user has turned one of them.
    function __readWheels() {
        __h = prefer24Hour ? hourWheel.currentIndex
                           : (hourWheel.currentIndex % 12) + (ampmWheel.currentIndex === 1 ? 12 : 0)
        __m = minuteWheel.currentIndex
    }

    // The hour wheel is rebuilt for the other clock mode; the picked time stays.
    onPrefer24HourChanged: Qt.callLater(__showTime)
    Component.onCompleted: __showTime()

    implicitWidth: row.implicitWidth + Units.dp(32)
    implicitHeight: Units.dp(200)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: Units.dp(8)

        QQC2.Tumbler {
            id: hourWheel
            objectName: "hourWheel"
            model: picker.prefer24Hour ? 24 : 12
            visibleItemCount: 5
            onMovingChanged: if (!moving) picker.__readWheels()
            delegate: Label {
                text: picker.prefer24Hour ? String(modelData).padStart(2, "0") : String(modelData === 0 ? 12 : modelData)
                style: "title"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                opacity: 1.0 - Math.abs(QQC2.Tumbler.displacement) / (hourWheel.visibleItemCount / 2)
            }
        }

        Label {
            text: ":"
            style: "title"
        }

        QQC2.Tumbler {
            id: minuteWheel
            objectName: "minuteWheel"
            model: 60
            visibleItemCount: 5
            onMovingChanged: if (!moving) picker.__readWheels()
            delegate: Label {
                text: String(modelData).padStart(2, "0")
                style: "title"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                opacity: 1.0 - Math.abs(QQC2.Tumbler.displacement) / (minuteWheel.visibleItemCount / 2)
            }
        }

        QQC2.Tumbler {
            id: ampmWheel
            objectName: "ampmWheel"
            visible: !picker.prefer24Hour
            model: [Qt.locale().amText || "AM", Qt.locale().pmText || "PM"]
            visibleItemCount: 3
            wrap: false
            onMovingChanged: if (!moving) picker.__readWheels()
            delegate: Label {
                text: modelData
                style: "subheading"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                opacity: 1.0 - Math.abs(QQC2.Tumbler.displacement) / (ampmWheel.visibleItemCount / 2)
            }
        }
    }
}
