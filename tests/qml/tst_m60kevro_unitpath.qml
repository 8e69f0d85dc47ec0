import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import KevroKitEnum 1.0
import "../../qml"

// The activity window's kit and belt tabs with the project's unit simulator on a pseudo-terminal:
// a new kit takes the online unit from the unassigned units (which is told its role colour), and
// the belt scan lists the simulator's belts once its bar has run.
Item {
    id: root
    width: 1200
    height: 900

    Component {
        id: frameComponent
        MainWindowFrame {
            width: 1200
            height: 900
            edition: "KEVRO"
            basicComponents: [Qt.resolvedUrl("../../qml/Screens/KEVRO/KitsTab.qml"),
                              Qt.resolvedUrl("../../qml/Screens/KEVRO/HeartRateBelts.qml")]
            sectionTitles: ["Kits", "Heart Rate Belts"]
        }
    }

    TestCase {
        name: "KevroUnitPath"
        when: windowShown

        readonly property string unit: "c0ffee0001"
        property var frame: null

        function initTestCase() {
            verify(kevroSession.start(true))
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("CloudSync/Enabled", "false")
            helper.setSetting("ExpertMode", "false")
            verify(unitSession.plugUnit(unit))
            tryCompare(devOnlineModel, "Count", 1, 30000)
            tryVerify(function () { return unitSession.setupIdle() }, 20000)
        }

        function init() {
            frame = createTemporaryObject(frameComponent, root)
            verify(frame !== null)
            // The frame's start reloads the stored measurements with IO progress in the modal
            // dialogIO; the screen is used once that has closed.
            tryCompare(frame.dialogIO, "visible", false, 10000)
            waitForRendering(frame.contentItem)
        }

        function test_kitTakesTheOnlineUnit() {
            var tab = null
            tryVerify(function () { tab = findChild(frame.contentItem, "kevroKitsTab"); return tab !== null }, 10000)
            var config = findChild(tab, "kitConfigurationDialog")
            mouseClick(findChild(tab, "newKitButton"))
            tryCompare(config, "visible", true)
            var kit = tab.currentKitId
            findChild(config, "kitLabelField").forceActiveFocus()
            keyClick(Qt.Key_K)
            mouseClick(findChild(findChild(config, "hipLine"), "roleButton"))
            var units = findChild(tab, "unitSelectionDialog")
            tryCompare(units, "visible", true)
            compare(findChild(units, "unassignedCount").text, "1 unassigned Devices")
            var view = findChild(units, "unassignedUnitsView")
            var row = null
            tryVerify(function () { row = view.itemAtIndex(0); return row !== null }, 5000)
            var colours = unitSession.requestsOf(unit, "<SetDeviceColor>")
            mouseClick(row)
            mouseClick(units.positiveButton)
            tryCompare(config, "visible", true)
            verify(String(kitModel.getDataByID(kit, KevroKitRole.HipDeviceRole)).indexOf(unit) >= 0)
            // Neutral while chosen, then the hip colour.
            tryVerify(function () { return unitSession.requestsOf(unit, "<SetDeviceColor>") >= colours + 2 }, 10000)
            mouseClick(config.positiveButton)
            tryCompare(config, "visible", false)
            devUnassignedModel.updateFilter()
            tryCompare(devUnassignedModel, "Count", 0)
            // Released, the unit is offered again.
            tab.openConfiguration(kit)
            tryCompare(config, "visible", true)
            mouseClick(findChild(findChild(config, "hipLine"), "roleButton"))
            compare(kitModel.getDataByID(kit, KevroKitRole.HipDeviceRole), "")
            tryCompare(devUnassignedModel, "Count", 1)
            mouseClick(config.negativeButton)
            tryCompare(config, "visible", false)
        }

        function test_beltScanListsTheSimulatorsBelts() {
            frame.tabbedPage.selectedTabIndex = 1
            var belts = null
            tryVerify(function () { belts = findChild(frame.contentItem, "kevroBeltsTab"); return belts !== null }, 10000)
            // The scan's bar, shortened from its 20000 ms.
            belts.scanDuration = 3000
            var scans = unitSession.requestsOf(unit, "<StartBtleScan>")
            // A belt's first report is logged as a critical "not found" by the belt list's lookup.
            kevroSession.setLogRules("vk.Data.critical=false")
            mouseClick(findChild(belts, "scanButton"))
            var dialog = findChild(belts, "scanDialog")
            tryCompare(dialog, "visible", true)
            compare(dialog.title, "Scanning...")
            tryVerify(function () { return unitSession.requestsOf(unit, "<StartBtleScan>") === scans + 1 }, 5000)
            tryCompare(dialog, "visible", false, 10000)
            tryCompare(hrBeltModel, "Count", 2, 5000)
            var names = []
            var view = findChild(belts, "beltsView")
            for (var i = 0; i < view.count; ++i) {
                view.currentIndex = i
                names.push(findChild(view.currentItem, "beltName").text)
            }
            names.sort()
            compare(names, ["Belt-2_X", "Polar H10 1"])
            kevroSession.setLogRules("")
        }
    }
}
