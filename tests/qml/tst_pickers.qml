import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import Material.ListItems 0.1 as ListItem

Item {
    id: root
    width: 800
    height: 700

    DatePicker {
        id: datePicker
        firstDayOfWeek: 1
    }

    ListItem.SimpleMenu {
        id: simpleMenu
        y: 450
        width: 400
        text: "Language"
        model: ["English", "Deutsch"]
    }

    BottomSheet {
        id: sheet
        dismissOnTap: false
        height: Units.dp(150)
        Label { text: "Active Tasks" }
    }

    SignalSpy { id: dateSpy; target: datePicker; signalName: "dateSelected" }
    SignalSpy { id: menuSpy; target: simpleMenu; signalName: "itemSelected" }

    TestCase {
        name: "Pickers"
        when: windowShown

        function sameDay(a, y, m, d) {
            return a.getFullYear() === y && a.getMonth() === m && a.getDate() === d
        }

        // Weeks start on Monday: the first cell is the Monday on or before the 1st.
        function test_monthGrid_data() {
            return [
                { tag: "month starting on Monday", y: 2026, m: 5, first: [2026, 5, 1] },
                { tag: "month starting on Sunday", y: 2026, m: 2, first: [2026, 1, 23] },
                { tag: "January reaches into December", y: 2026, m: 0, first: [2025, 11, 29] }
            ]
        }

        function test_monthGrid(data) {
            datePicker.visibleYear = data.y
            datePicker.visibleMonth = data.m
            var first = datePicker.dayOfCell(0)
            verify(sameDay(first, data.first[0], data.first[1], data.first[2]), first.toString())
            compare(first.getDay(), 1)
            // The 1st of the month lies in the first row.
            var offset = (new Date(data.y, data.m, 1).getDay() + 6) % 7
            verify(sameDay(datePicker.dayOfCell(offset), data.y, data.m, 1))
        }

        function test_pagingAcrossTheYear() {
            datePicker.selectedDate = new Date(2026, 11, 20, 6, 0, 0)
            compare(datePicker.visibleMonth, 11)
            datePicker.showNextMonth()
            compare(datePicker.visibleMonth, 0)
            compare(datePicker.visibleYear, 2027)
            datePicker.showPreviousMonth()
            datePicker.showPreviousMonth()
            compare(datePicker.visibleMonth, 10)
            compare(datePicker.visibleYear, 2026)
        }

        function test_tapPicksDayAndKeepsTimeOfDay() {
            datePicker.selectedDate = new Date(2026, 0, 5, 23, 0, 0)
            waitForRendering(datePicker)
            var cell = findChild(datePicker, "day_2026_1_14")
            verify(cell !== null)
            mouseClick(cell)
            compare(dateSpy.count, 1)
            var picked = datePicker.selectedDate
            verify(sameDay(picked, 2026, 0, 14), picked.toString())
            compare(picked.getHours(), 23)
        }

        function test_simpleMenuChoice() {
            compare(simpleMenu.selectedText, "English")
            mouseClick(simpleMenu)
            var menu = findChild(simpleMenu, "simpleMenuPopup")
            tryCompare(menu, "opened", true)
            compare(menu.count, 2)
            mouseClick(menu.itemAt(1))
            tryCompare(menu, "visible", false)
            compare(simpleMenu.selectedIndex, 1)
            compare(simpleMenu.selectedText, "Deutsch")
            compare(menuSpy.count, 1)
        }

        function test_bottomSheetWithoutDismissStaysOpen() {
            sheet.open()
            tryCompare(sheet, "opened", true)
            compare(sheet.height, Units.dp(150))
            mouseClick(root, 10, 10)
            wait(300)
            verify(sheet.showing)
            sheet.close()
            tryCompare(sheet, "visible", false)
        }
    }
}
