import QtQuick 2.15
import QtQuick.Controls 1.4 as QQC1
import QtTest 1.15
import Material 0.3

Item {
    id: root
    width: 800
    height: 600

    Column {
        Label { id: markupLabel; text: "<b>x</b>" }
        Label { id: plainX; text: "x" }
        TextMetrics { id: literalMetrics; font: markupLabel.font; text: "<b>x</b>" }

        TextField { id: limited; width: 200; characterLimit: 6 }

        Row {
            id: siblingRadios
            RadioButton { id: sib0; text: "Male"; checked: true }
            RadioButton { id: sib1; text: "Female" }
        }

        QQC1.ExclusiveGroup { id: group }
        Row {
            // Buttons in separate rows that share one group, as the bedside alarm capsules do.
            Column { RadioButton { id: grp0; exclusiveGroup: group; text: "none"; checked: true } }
            Column { RadioButton { id: grp1; exclusiveGroup: group; text: "bed edge" } }
            Column { RadioButton { id: grp2; exclusiveGroup: group; text: "bed exit" } }
        }

        MenuField {
            id: menuField
            width: 200
            model: ["English", "Deutsch"]
        }
        MenuField {
            id: roleMenu
            width: 200
            textRole: "PlaceName"
            model: ListModel {
                ListElement { PlaceName: "Pitch A"; PlaceID: "1a" }
                ListElement { PlaceName: "Pitch B"; PlaceID: "2b" }
            }
        }

        TimePicker { id: timePicker }
        Icon { id: icon; name: "navigation/chevron_right" }
    }

    Item {
        x: 600
        width: 200
        height: 200
        ListView {
            id: longList
            anchors.fill: parent
            model: 100
            delegate: Label { height: 20; text: index }
        }
        Scrollbar { id: scrollbar; flickableItem: longList }
    }
    ListView { id: shortList; x: 600; y: 250; width: 100; height: 100; model: 2; delegate: Label { height: 20; text: index } }
    Scrollbar { id: noScrollNeeded; flickableItem: shortList }

    Snackbar { id: snackbar; duration: 300 }

    SignalSpy { id: itemSelectedSpy; target: menuField; signalName: "itemSelected" }

    TestCase {
        name: "Controls"
        when: windowShown

        function test_labelShowsMarkupLiterally() {
            compare(markupLabel.text, "<b>x</b>")
            compare(markupLabel.textFormat, Text.PlainText)
            // Laid out as eight characters, not as one bold "x".
            compare(markupLabel.lineCount, 1)
            verify(markupLabel.implicitWidth > 3 * plainX.implicitWidth)
            compare(markupLabel.implicitWidth, literalMetrics.advanceWidth)
        }

        function test_characterLimitRefusesTyping() {
            limited.forceActiveFocus()
            for (var i = 0; i < 7; ++i)
                keyClick(String.fromCharCode(97 + i))
            compare(limited.text, "abcdef")
            compare(findChild(limited, "characterCount").text, "6 / 6")
            // Pasted or assigned text is cut at the limit too.
            limited.text = "1234567890"
            compare(limited.text, "123456")
        }

        function test_radioButtonsAreExclusive_data() {
            return [
                { tag: "siblings", buttons: [sib0, sib1] },
                { tag: "exclusive group across rows", buttons: [grp0, grp1, grp2] }
            ]
        }

        function test_radioButtonsAreExclusive(data) {
            var b = data.buttons
            // A group's ButtonGroup has no parent: a garbage collection must leave it working.
            gc()
            for (var i = b.length - 1; i >= 0; --i) {
                mouseClick(b[i])
                for (var j = 0; j < b.length; ++j)
                    compare(b[j].checked, i === j, "after click on " + i + ", button " + j)
            }
            // A second tap does not uncheck the chosen button.
            mouseClick(b[0])
            verify(b[0].checked)
            for (var k = 1; k < b.length; ++k)
                verify(!b[k].checked)
        }

        function test_exclusiveGroupTracksCurrent() {
            mouseClick(grp2)
            compare(group.current, grp2)
            mouseClick(grp1)
            compare(group.current, grp1)
        }

        function test_menuFieldReportsChoice() {
            compare(menuField.selectedIndex, 0)
            compare(menuField.selectedText, "English")
            menuField.selectedIndex = 1
            compare(menuField.selectedText, "Deutsch")
            compare(itemSelectedSpy.count, 0)

            // A choice by the user.
            mouseClick(menuField)
            tryCompare(menuField.popup, "opened", true)
            var first = menuField.popup.contentItem.itemAtIndex(0)
            verify(first !== null)
            mouseClick(first)
            tryCompare(menuField.popup, "visible", false)
            compare(menuField.selectedIndex, 0)
            compare(menuField.selectedText, "English")
            compare(itemSelectedSpy.count, 1)
            compare(itemSelectedSpy.signalArguments[0][0], 0)
        }

        function test_menuFieldWithTextRole() {
            compare(roleMenu.selectedText, "Pitch A")
            roleMenu.selectedIndex = 1
            compare(roleMenu.selectedText, "Pitch B")
        }

        function test_timePickerClockModes_data() {
            return [
                { tag: "24-hour afternoon", prefer24: true, h: 15, m: 30, hourCount: 24, hourText: "15", ampm: false },
                { tag: "AM/PM afternoon", prefer24: false, h: 15, m: 30, hourCount: 12, hourText: "3", ampm: true },
                { tag: "AM/PM midnight", prefer24: false, h: 0, m: 5, hourCount: 12, hourText: "12", ampm: true },
                { tag: "AM/PM noon", prefer24: false, h: 12, m: 0, hourCount: 12, hourText: "12", ampm: true },
                { tag: "24-hour midnight", prefer24: true, h: 0, m: 5, hourCount: 24, hourText: "00", ampm: false }
            ]
        }

        function test_timePickerClockModes(data) {
            timePicker.prefer24Hour = data.prefer24
            timePicker.setDefaultTime(new Date(2026, 0, 5, data.h, data.m, 0))
            var hours = findChild(timePicker, "hourWheel")
            var ampm = findChild(timePicker, "ampmWheel")
            compare(hours.count, data.hourCount)
            compare(hours.currentItem.text, data.hourText)
            compare(ampm.visible, data.ampm)
            if (data.ampm)
                compare(ampm.currentIndex, data.h < 12 ? 0 : 1)
            compare(timePicker.isAM, data.h < 12)
            var t = timePicker.getCurrentTime()
            compare(t.getHours(), data.h)
            compare(t.getMinutes(), data.m)
            compare(t.getDate(), 5)
        }

        function test_timePickerKeepsTimeWhenModeChanges() {
            timePicker.prefer24Hour = true
            timePicker.setDefaultTime(new Date(2026, 0, 5, 18, 45, 0))
            timePicker.prefer24Hour = false
            var hours = findChild(timePicker, "hourWheel")
            tryVerify(function() { return hours.count === 12 && hours.currentItem && hours.currentItem.text === "6" })
            compare(findChild(timePicker, "ampmWheel").currentIndex, 1)
            compare(timePicker.getCurrentTime().getHours(), 18)
            // reset() returns to the preset after a change.
            timePicker.setTime(7, 10)
            timePicker.reset()
            compare(timePicker.hours, 18)
            compare(timePicker.minutes, 45)
        }

        function test_scrollbarFollowsFlickable() {
            verify(scrollbar.visible)
            compare(scrollbar.x, longList.width - scrollbar.width)
            compare(scrollbar.height, longList.height)
            compare(scrollbar.size, 0.1)
            longList.contentY = 900
            compare(scrollbar.position, 0.45)
            longList.positionViewAtEnd()
            compare(scrollbar.position + scrollbar.size, 1)
            // A list that fits needs no bar.
            verify(!noScrollNeeded.visible)
        }

        function test_snackbarShowsTextForDuration() {
            snackbar.open("Kits imported from file: x.zip")
            verify(snackbar.opened)
            compare(findChild(snackbar, "snackbarText").text, "Kits imported from file: x.zip")
            tryCompare(snackbar, "opened", false, 2000)
        }

        function test_iconNameResolvesToResource() {
            compare(icon.source, "qrc:/icons/navigation/chevron_right.svg")
            tryCompare(icon, "valid", true)
        }
    }
}
