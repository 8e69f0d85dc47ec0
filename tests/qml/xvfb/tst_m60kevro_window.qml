import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import KevroKitStateEnum 1.0

// The activity window on a real X server at 1000 x 700 over a temporary session with stored
// records: the measurements tab with its three lists, and the visualisation window of a kit
// processed by the edition's processor (two days of synthetic activity, the second without
// heart rate). Both are grabbed to "<build>/screenshots/"; no control lies outside the window
// and content taller than the window scrolls.
Item {
    id: root

    TestCase {
        name: "KevroWindow"
        when: windowShown

        property var processed: null
        property string processedKit: ""

        function initTestCase() {
            verify(kevroSession.start(false))
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("CloudSync/Enabled", "false")
            helper.setSetting("ExpertMode", "false")
            helper.setSetting("Gui/GuiScalingFactor", "1")
            // The synthetic kit has a hip unit only, was recorded without air pressure (the default
            // initialisation) and its steps track stays empty, so the processor cannot fill the
            // backpack, altitude, step and class columns; it reports each with one of these lines
            // (on its worker threads) and carries on. The screens under test read the heart-rate
            // and daily values it does make.
            var dsp = "vk.Dsp"
            kevroSession.tolerateLogLine(dsp, "Input tracks of downSample not found, aborting.")
            kevroSession.tolerateLogLine(dsp, "Source sample numbers of downSample are empty, aborting.")
            kevroSession.tolerateLogLine(dsp, "Input tracks of valid samples not found, aborting.")
            kevroSession.tolerateLogLine(dsp, "Input track not found or outputtrack could not be created for runningAverage processing, abort.")
        }

        // Every visible descendant with a size lies inside the window's width.
        function outside(item, window) {
            var found = []
            var walk = function (node) {
                if (!node || node.visible === false)
                    return
                if (node.width > 0 && node.height > 0 && node.mapToItem) {
                    var p = node.mapToItem(window.contentItem, 0, 0)
                    if (p.x < -1 || p.x + node.width > window.width + 1)
                        found.push(node.objectName !== "" ? node.objectName : String(node))
                }
                var children = node.children || []
                for (var i = 0; i < children.length; ++i)
                    walk(children[i])
            }
            walk(item)
            return found
        }

        function test_1_measurementsTab() {
            var now = Date.now()
            unitSession.addMeasurement("Field week", now - 2 * 86400000, now + 3 * 86400000, [], [])
            unitSession.addMeasurement("Course B", now + 86400000, now + 5 * 86400000, [], [])
            unitSession.addMeasurement("Course C", now + 2 * 86400000, now + 4 * 86400000, [], [])
            unitSession.addMeasurement("Exercise A", now - 9 * 86400000, now - 4 * 86400000, [], [])
            unitSession.addMeasurement("Exercise B", now - 12 * 86400000, now - 10 * 86400000, [], [])
            var mainComponent = Qt.createComponent("../../../qml/Screens/KEVRO/main.qml")
            compare(mainComponent.status, Component.Ready, mainComponent.errorString())
            var window = createTemporaryObject(mainComponent, root, { minimumWidth: 1000, minimumHeight: 700,
                                                                      width: 1000, height: 700 })
            verify(window !== null)
            var tab = null
            tryVerify(function () { tab = findChild(window.contentItem, "kevroMeasurementsTab"); return tab !== null }, 20000)
            // Without kits every planned measurement is pending (its kits make it active or finished).
            tryCompare(findChild(tab, "pendingMeasurementsList"), "count", 5, 10000)
            tryCompare(window.dialogIO, "visible", false, 10000)
            // The tab is taller than the window: its area scrolls. The tab's height follows its
            // lists' layout, which a busy machine lays out some frames after the rows came.
            tryVerify(function () { return tab.height + 40 > window.height - 100 }, 10000,
                      "the tab grows taller than the window")
            waitForRendering(window.contentItem, 10000)
            compare(outside(tab, window), [])
            var path = screenshots.grab(window, "kevro_measurements")
            verify(path !== "", "screenshot written")
            verify(screenshots.colourCount(path) > 8, "lists, texts and icons drawn")
            // The window goes before its measurements: emptying the lists under a window whose
            // views still make rows in the background only makes Qt warn of cancelled rows.
            window.close()
            window.destroy()
            wait(0)
            unitSession.clear()
        }

        function processedDays() {
            if (processed)
                return processed
            // 23:00 to 01:00 over midnight; no heart rate after midnight.
            var start = new Date()
            start.setDate(start.getDate() - 3)
            start.setHours(23, 0, 0, 0)
            var silent = []
            for (var m = 60; m < 120; ++m)
                silent.push(m)
            processed = kevroSession.processedMeasurement("Foxtrot", "c0ffee", start.getTime(), 120, silent)
            verify(processed !== null, kevroSession.failure())
            processedKit = kevroSession.kitOf(processed)
            kitInMeasurementModel.loadKitsForMeasurement(processed)
            return processed
        }

        function openVisualisation(m) {
            var component = Qt.createComponent("../../../qml/Screens/KEVRO/PlotterWindow.qml")
            compare(component.status, Component.Ready, component.errorString())
            var window = component.createObject(root, { measurementObj: m, selectedKitID: processedKit,
                                                        minimumWidth: 1000, minimumHeight: 700,
                                                        width: 1000, height: 700 })
            verify(window !== null)
            window.show()
            return window
        }

        function test_2_dashboardOfProcessedKit() {
            var m = processedDays()
            var window = openVisualisation(m)
            var dashboard = window.dashboard
            compare(window.deviceSerial, "c0ffee")
            compare(dashboard.selectedKitID, processedKit)
            // Two days and the total; the total is chosen first.
            compare(dashboard.summaryRows.length, 3)
            compare(dashboard.summaryRows[2].range, "Total")
            compare(dashboard.selectedRow, 2)
            // Two days: from 3 h before the first to 3 h after the last, a tick per day.
            var firstDay = Number(dashboard.summaryRows[0].key) * 1000
            var secondDay = Number(dashboard.summaryRows[1].key) * 1000
            var axis = dashboard.trendAxis
            compare(axis.min.getTime(), firstDay - 3 * 3600000)
            compare(axis.max.getTime(), secondDay + 3 * 3600000)
            compare(axis.tickCount, 2)

            // The second day has no heart rate: no zones, and no minimum (" - ").
            compare(dashboard.summaryRows[1].hrMin, " - ")
            verify(dashboard.summaryRows[0].hrMin !== " - ")
            dashboard.selectRow(1)
            compare(dashboard.rangeName, dashboard.summaryRows[1].range)
            // The pie's size is animated.
            tryCompare(dashboard.zonePie, "size", 0)
            dashboard.selectRow(0)
            tryCompare(dashboard.zonePie, "size", 0.8)

            // The side bar: the wearer's values with their units.
            compare(findChild(dashboard, "soldierGender").text, "Male")
            compare(findChild(dashboard, "soldierAge").text, "20 years")
            verify(findChild(dashboard, "soldierRee").text.indexOf(" kJ/min") > 0)

            dashboard.selectRow(2)
            waitForRendering(window.contentItem, 10000)
            compare(outside(findChild(dashboard, "dashboardCards"), window), [])
            var path = screenshots.grab(window, "kevro_dashboard")
            verify(path !== "", "screenshot written")
            verify(screenshots.colourCount(path) > 8, "cards, charts and texts drawn")
            window.close()
            window.destroy()
        }

        // Columns of the daily statistics: a class's PAEE sum is 18 columns after its time, and a
        // column takes the colour of class (column - 2) mod 9.
        function test_3_classColumns_data() {
            return [
                { tag: "class 0", column: 2, paee: 20, colour: "transparent" },
                { tag: "class 4", column: 6, paee: 24, colour: "yellowgreen" },
                { tag: "class 8", column: 10, paee: 28, colour: "red" },
                { tag: "PAEE of class 1", column: 21, paee: 39, colour: "lightsteelblue" },
                { tag: "PAEE of class 7", column: 27, paee: 45, colour: "crimson" }
            ]
        }
        function test_3_classColumns(row) {
            var window = openVisualisation(processedDays())
            compare(window.dashboard.paeeColumn(row.column), row.paee)
            compare(window.dashboard.columnColour(row.column), row.colour)
            window.destroy()
        }

        // A measurement within one day: its trend runs from the day before to the day after.
        function test_4_singleDayTrend() {
            var start = new Date()
            start.setDate(start.getDate() - 2)
            start.setHours(8, 0, 0, 0)
            var m = kevroSession.processedMeasurement("Golf", "c0ffee", start.getTime(), 60, [])
            verify(m !== null, kevroSession.failure())
            processedKit = kevroSession.kitOf(m)
            kitInMeasurementModel.loadKitsForMeasurement(m)
            var window = openVisualisation(m)
            var dashboard = window.dashboard
            verify(dashboard.summaryRows.length >= 2)
            var day = Number(dashboard.summaryRows[0].key) * 1000
            var axis = dashboard.trendAxis
            compare(axis.min.getTime(), day - 86400000)
            compare(axis.max.getTime(), day + 86400000)
            compare(axis.tickCount, 3)
            window.destroy()
        }
    }
}
