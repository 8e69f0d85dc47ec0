import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import KevroKitEnum 1.0
import "../../qml"

// The activity window's kits and belts tabs over the real kit, unit and belt lists of a
// temporary session: the kit configuration with its unit and belt selection and its "Cancel",
// deleting a kit, the empty list, the belt list and the scan without a connected unit.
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
        name: "KevroKits"
        when: windowShown

        property var frame: null
        property var tab: null

        readonly property string beltAddress: "A1B2C3D4E5F6"

        function initTestCase() {
            verify(kevroSession.start(true))
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("CloudSync/Enabled", "false")
            helper.setSetting("ExpertMode", "false")
        }

        function init() {
            unitSession.clear()
            var ids = kitModel.getKitIDs()
            for (var i = 0; i < ids.length; ++i)
                kitModel.deleteKitByIdQML(ids[i])
            while (hrBeltModel.Count > 0)
                hrBeltModel.removeRow(0)
            frame = createTemporaryObject(frameComponent, root)
            verify(frame !== null)
            // The frame's start reloads the stored measurements with IO progress in the modal
            // dialogIO; the screen is used once that has closed.
            tryCompare(frame.dialogIO, "visible", false, 10000)
            tryVerify(function () { return findChild(frame.contentItem, "kevroKitsTab") !== null }, 10000)
            tab = findChild(frame.contentItem, "kevroKitsTab")
            waitForRendering(frame.contentItem)
            tryCompare(frame.dialogIO, "visible", false, 10000)
        }

        function dialog(name) {
            return findChild(tab, name)
        }

        function roleButton(line) {
            return findChild(findChild(dialog("kitConfigurationDialog"), line), "roleButton")
        }

        function test_emptyKitListExplainsItself() {
            var empty = findChild(tab, "emptyKitsItem")
            verify(empty.visible)
            compare(findChild(tab, "emptyKitsText").text, "No Kits defined")
            mouseClick(findChild(tab, "emptyKitsInfo"))
            tryCompare(frame.dialogExplanation, "visible", true)
            compare(frame.dialogExplanation.explanationText,
                    "There are no Kit definitions loaded. Either create your Kits manually or import Velkor Kit definition files.")
        }

        // The new kit exists while its configuration is open; cancelling it without a label
        // leaves nothing behind.
        function test_addAndCancelLeavesListUnchanged() {
            kitModel.createKitQML("Alpha", "", "", "", "", "")
            tryCompare(kitModel, "Count", 1)
            var config = dialog("kitConfigurationDialog")
            mouseClick(findChild(tab, "newKitButton"))
            tryCompare(config, "visible", true)
            compare(kitModel.Count, 2)
            verify(!config.positiveButtonEnabled)
            mouseClick(config.negativeButton)
            tryCompare(config, "visible", false)
            tryCompare(kitModel, "Count", 1)
            compare(kitModel.getDataByID(kitModel.getKitIDs()[0], KevroKitRole.KitNameRole), "Alpha")
        }

        // "Cancel" (the label is written at every keystroke): a stored kit whose label was cleared
        // keeps its label, belt and file, also when the flow went through a selection (which
        // closes the configuration and opens it again); a new kit is gone, also with a label.
        function test_cancelConfiguration_data() {
            return [
                { tag: "stored kit, label cleared", stored: true, throughSelection: false, typed: "" },
                { tag: "stored kit, label cleared, through the unit selection", stored: true, throughSelection: true, typed: "" },
                { tag: "new kit, through the belt selection", stored: false, throughSelection: true, typed: "" },
                { tag: "new kit, label typed", stored: false, throughSelection: false, typed: "Fox" },
            ]
        }
        function test_cancelConfiguration(row) {
            var kit = ""
            if (row.stored) {
                verify(kevroSession.addBelt(beltAddress, "Belt-1", "t3", -60))
                kit = kitModel.createKitQML("Echo", "", "", beltAddress, "Belt-1", "t3")
                tryCompare(kitModel, "Count", 1)
            }
            var files = unitSession.storedFiles("kits")
            compare(files.length, row.stored ? 1 : 0)
            var config = dialog("kitConfigurationDialog")
            tab.openConfiguration(kit)
            tryCompare(config, "opened", true)
            kit = tab.currentKitId
            var field = findChild(config, "kitLabelField")
            compare(field.text, row.stored ? "Echo" : "")
            if (row.stored) {
                field.forceActiveFocus()
                field.selectAll()
                keyClick(Qt.Key_Backspace)
                compare(kitModel.getDataByID(kit, KevroKitRole.KitNameRole), "")
            }
            if (row.typed !== "") {
                field.forceActiveFocus()
                for (var i = 0; i < row.typed.length; ++i)
                    keyClick(row.typed[i])
                compare(kitModel.getDataByID(kit, KevroKitRole.KitNameRole), row.typed)
            }
            if (row.throughSelection) {
                mouseClick(roleButton(row.stored ? "hipLine" : "beltLine"))
                var chooser = dialog(row.stored ? "unitSelectionDialog" : "beltSelectionDialog")
                tryCompare(chooser, "opened", true)
                mouseClick(chooser.negativeButton)
                tryCompare(config, "opened", true)
                compare(tab.currentKitId, kit)
            }
            compare(config.positiveButtonEnabled, row.typed !== "")
            mouseClick(config.negativeButton)
            tryCompare(config, "visible", false)
            if (!row.stored) {
                tryCompare(kitModel, "Count", 0)
                compare(unitSession.storedFiles("kits"), [])
                return
            }
            compare(kitModel.Count, 1)
            compare(kitModel.getDataByID(kit, KevroKitRole.KitNameRole), "Echo")
            compare(unitSession.storedFiles("kits"), files)
            // Read again from its file, as at the next start.
            kitModel.reloadStorables()
            tryVerify(function () { return kitModel.Count === 1 && kitModel.getKitIDs()[0] === kit }, 10000)
            compare(kitModel.getDataByID(kit, KevroKitRole.KitNameRole), "Echo")
            compare(kitModel.getDataByID(kit, KevroKitRole.HrAddressRole), beltAddress)
        }

        // Releasing the belt clears its address, name and type, and the belt is offered again.
        function test_releasingTheBeltOffersItAgain() {
            verify(kevroSession.addBelt(beltAddress, "Belt-1", "t3", -60))
            tryCompare(hrBeltModel, "Count", 1)
            var kit = kitModel.createKitQML("Bravo", "", "", beltAddress, "Belt-1", "t3")
            hrUnassignedModel.updateFilter()
            tryCompare(hrUnassignedModel, "Count", 0)
            var config = dialog("kitConfigurationDialog")
            tab.openConfiguration(kit)
            tryCompare(config, "visible", true)
            compare(findChild(config, "kitLabelField").text, "Bravo")
            compare(findChild(findChild(config, "beltLine"), "roleName").text, "Belt-1")
            mouseClick(roleButton("beltLine"))
            compare(kitModel.getDataByID(kit, KevroKitRole.HrAddressRole), "")
            compare(kitModel.getDataByID(kit, KevroKitRole.HrNameRole), "")
            compare(kitModel.getDataByID(kit, KevroKitRole.HrTypeRole), "")
            tryCompare(hrUnassignedModel, "Count", 1)
            compare(roleButton("beltLine").text, "Select")

            // The belt selection lists it; choosing it writes all three again.
            mouseClick(roleButton("beltLine"))
            var belts = dialog("beltSelectionDialog")
            tryCompare(belts, "visible", true)
            compare(findChild(belts, "unassignedBeltCount").text, "1 unassigned heart rate belts")
            var view = findChild(belts, "unassignedBeltsView")
            var row = null
            tryVerify(function () { row = view.itemAtIndex(0); return row !== null })
            mouseClick(row)
            tryCompare(belts, "chosenAddress", beltAddress)
            mouseClick(belts.positiveButton)
            tryCompare(config, "visible", true)
            compare(kitModel.getDataByID(kit, KevroKitRole.HrAddressRole), beltAddress)
            compare(kitModel.getDataByID(kit, KevroKitRole.HrNameRole), "Belt-1")
            compare(kitModel.getDataByID(kit, KevroKitRole.HrTypeRole), "t3")
            // "Cancel" on a kit with a label keeps what was chosen.
            mouseClick(config.negativeButton)
            tryCompare(config, "visible", false)
            compare(kitModel.Count, 1)
            compare(kitModel.getDataByID(kit, KevroKitRole.HrAddressRole), beltAddress)
        }

        function test_deleteKitAsksFirst() {
            var kit = kitModel.createKitQML("Charlie", "", "", "", "", "")
            var row = null
            tryVerify(function () { row = findChild(tab, "kitRow_" + kit); return row !== null })
            var confirm = findChild(tab, "deleteKitDialog")
            mouseClick(findChild(row, "deleteKitIcon"))
            tryCompare(confirm, "visible", true)
            compare(confirm.title, "Delete Kit Assignment")
            compare(confirm.text, "Are you sure to delete the following kit assignment?")
            compare(findChild(confirm, "deleteKitName").text, "Charlie")
            mouseClick(confirm.positiveButton)
            tryCompare(kitModel, "Count", 0)
        }

        function test_beltsTabListsAndScansWithoutUnit() {
            frame.tabbedPage.selectedTabIndex = 1
            var belts = null
            tryVerify(function () { belts = findChild(frame.contentItem, "kevroBeltsTab"); return belts !== null }, 10000)
            verify(findChild(belts, "noBeltsItem").visible)
            verify(kevroSession.addBelt(beltAddress, "Belt-1", "t3", -62))
            var row = null
            tryVerify(function () { row = findChild(belts, "beltRow_" + beltAddress); return row !== null })
            compare(findChild(row, "beltName").text, "Belt-1")
            verify(findChild(row, "beltStatus").text.indexOf("Last update: ") === 0)
            verify(findChild(row, "beltStatus").text.indexOf("Signal: -62") > 0)
            compare(findChild(row, "signalIcon").name, "device/signal_cellular_3_bar")

            // No unit online: nothing to scan with.
            compare(devOnlineModel.Count, 0)
            mouseClick(findChild(belts, "scanButton"))
            var noUnit = findChild(belts, "noUnitScanDialog")
            tryCompare(noUnit, "visible", true)
            compare(noUnit.title, "Scan for heartrate belts")
            compare(noUnit.text, "Please connect at least one Velkor KEVRO Sensor to scan for heartrate belts.")
            verify(!findChild(belts, "scanDialog").visible)
            mouseClick(noUnit.positiveButton)
            tryCompare(noUnit, "visible", false)

            // Deleting asks first.
            mouseClick(findChild(row, "deleteBeltIcon"))
            var confirm = findChild(belts, "deleteBeltDialog")
            tryCompare(confirm, "visible", true)
            compare(confirm.title, "Delete Heart Rate Belt")
            mouseClick(confirm.positiveButton)
            tryCompare(hrBeltModel, "Count", 0)
        }
    }
}
