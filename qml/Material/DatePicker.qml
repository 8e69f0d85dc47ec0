import QtQuick 2.15
import QtQuick.Layouts 1.15

// A month calendar for picking a day. `selectedDate` is the picked day (settable, also to
// preset the picker); the shown month follows it and can be paged. A tap on a day emits
// dateSelected(date).
Item {
    id: picker

    property date selectedDate: new Date()
    property int visibleMonth: selectedDate.getMonth()
    property int visibleYear: selectedDate.getFullYear()
    // 0 = Sunday, 1 = Monday (the week rows start with this day).
    property int firstDayOfWeek: Qt.locale().firstDayOfWeek
    property bool frameVisible: true

    signal dateSelected(date date)

    function showPreviousMonth() {
        if (visibleMonth === 0) { visibleMonth = 11; visibleYear -= 1 } else { visibleMonth -= 1 }
    }
    function showNextMonth() {
        if (visibleMonth === 11) { visibleMonth = 0; visibleYear += 1 } else { visibleMonth += 1 }
    }
    // The day shown in cell `index` (0..41) of the visible month's grid.
    function dayOfCell(index) {
        var first = new Date(visibleYear, visibleMonth, 1)
        var offset = (first.getDay() - firstDayOfWeek + 7) % 7
        return new Date(visibleYear, visibleMonth, 1 - offset + index)
    }
    function __sameDay(a, b) {
        return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
    }

    onSelectedDateChanged: {
        visibleMonth = selectedDate.getMonth()
        visibleYear = selectedDate.getFullYear()
    }

    implicitWidth: Units.dp(7 * 40 + 16)
    implicitHeight: layout.implicitHeight + Units.dp(16)

    Rectangle {
        anchors.fill: parent
        visible: picker.frameVisible
        color: "white"
    }

    ColumnLayout {
        id: layout
        anchors { fill: parent; margins: Units.dp(8) }
        spacing: Units.dp(4)

        RowLayout {
            Layout.fillWidth: true
            IconButton {
                objectName: "previousMonth"
                iconName: "navigation/chevron_left"
                onClicked: picker.showPreviousMonth()
            }
            Label {
                objectName: "monthTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                style: "subheading"
                text: Qt.locale().standaloneMonthName(picker.visibleMonth) + " " + picker.visibleYear
            }
            IconButton {
                objectName: "nextMonth"
                iconName: "navigation/chevron_right"
                onClicked: picker.showNextMonth()
            }
        }

        Grid {
            columns: 7
            Layout.alignment: Qt.AlignHCenter

            Repeater {
                model: 7
                delegate: Label {
                    width: Units.dp(40)
                    height: Units.dp(32)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    style: "caption"
                    color: Theme.light.subTextColor
                    text: Qt.locale().dayName((picker.firstDayOfWeek + index) % 7, Locale.NarrowFormat)
                }
            }

            Repeater {
                model: 42
                delegate: Rectangle {
                    readonly property date day: picker.dayOfCell(index)
                    readonly property bool inMonth: day.getMonth() === picker.visibleMonth
                    readonly property bool isSelected: picker.__sameDay(day, picker.selectedDate)
                    objectName: "day_" + day.getFullYear() + "_" + (day.getMonth() + 1) + "_" + day.getDate()
                    width: Units.dp(40)
                    height: Units.dp(40)
                    radius: width / 2
                    color: isSelected ? Theme.accentColor : "transparent"

                    Label {
                        anchors.centerIn: parent
                        text: parent.day.getDate()
                        color: parent.isSelected ? "white" : (parent.inMonth ? Theme.light.textColor : Theme.light.hintColor)
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            // Keep the time of day of the previous choice.
                            var d = new Date(parent.day)
                            d.setHours(picker.selectedDate.getHours(), picker.selectedDate.getMinutes(),
                                       picker.selectedDate.getSeconds(), picker.selectedDate.getMilliseconds())
                            picker.selectedDate = d
                            picker.dateSelected(d)
                        }
                    }
                }
            }
        }
    }
}
