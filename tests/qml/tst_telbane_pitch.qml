import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtTest 1.15
import Material 0.3
import AppEnum 1.0
import DoriAnchorPositionEnum 1.0
import DoriRoleEnum 1.0
import "../../qml/Dialogs"
import "../../qml/Screens/TELBANE"

// The pitch of a football location over the real player-kit and place models of a temporary
// session: where the anchor slots and the player markers sit, a new location without a size,
// the place set-up dialog, anchors leaving and rejoining the candidates, and deleting a location.
Item {
    id: root
    width: 1000
    height: 700

    DialogFunctionExplanation { id: dialogExplanation }

    Component {
        id: overlayComponent
        Item { width: 300; height: 200 }
    }
    Component {
        id: anchorComponent
        DoriAnchor {}
    }
    Component {
        id: tagComponent
        DoriTag {}
    }
    Component {
        id: viewComponent
        DoriKitView { width: 600; height: 400 }
    }
    Component {
        id: locationsComponent
        KitsTab {}
    }

    QQC2.StackView {
        id: pageStack
        anchors.fill: parent
    }

    TestCase {
        name: "TelbanePitch"
        when: windowShown

        function initTestCase() {
            Units.setMultiplier(1)
            verify(unitSession.start(VelkorApp.TELBANE))
        }

        // The previous test's screens are gone by now: the session is emptied under none of them.
        function init() {
            pageStack.clear()
            unitSession.clear()
            var ids = []
            for (var i = 0; i < kitModel.Places.rowCount(); ++i)
                ids.push(kitModel.Places.data(kitModel.Places.index(i, 0), 257))
            for (var j = 0; j < ids.length; ++j)
                kitModel.deletePlaceQML(ids[j])
        }

        function test_anchorSlots_data() {
            return [
                { tag: "top left", position: DoriAnchorPosition.DORI_ANCHOR_POS_TOP_LEFT, x: 10, y: 10 },
                { tag: "top centre", position: DoriAnchorPosition.DORI_ANCHOR_POS_TOP_CENTER, x: 80, y: 10 },
                { tag: "top right", position: DoriAnchorPosition.DORI_ANCHOR_POS_TOP_RIGHT, x: 150, y: 10 },
                { tag: "bottom left", position: DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_LEFT, x: 10, y: 110 },
                { tag: "bottom centre", position: DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_CENTER, x: 80, y: 110 },
                { tag: "bottom right", position: DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_RIGHT, x: 150, y: 110 },
                { tag: "time master", position: DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER, x: 80, y: 20 },
                { tag: "undefined", position: DoriAnchorPosition.DORI_ANCHOR_POS_UNDEFINED, x: 0, y: 0 }
            ]
        }

        // 140 x 80 slots with a 10 dp margin on a 300 x 200 overlay.
        function test_anchorSlots(data) {
            var overlay = createTemporaryObject(overlayComponent, root)
            var anchor = anchorComponent.createObject(overlay, { anchorPosition: data.position })
            compare(anchor.width, 140)
            compare(anchor.height, 80)
            compare(anchor.x, data.x)
            compare(anchor.y, data.y)
        }

        function test_markerPositions_data() {
            return [
                { tag: "centre spot", px: 0, py: 0, x: 190, y: 190 },
                { tag: "beyond the left edge", px: -25, py: 5, x: 0, y: 140 },
                { tag: "beyond the right edge", px: 30, py: 0, x: 400, y: 190 },
                { tag: "beyond the far line", px: 0, py: 25, x: 190, y: 0 }
            ]
        }

        // A 40 x 20 m pitch painted 400 x 200 pixels, origin at the bottom centre.
        function test_markerPositions(data) {
            var area = createTemporaryObject(overlayComponent, root, { width: 400, height: 200 })
            var tag = tagComponent.createObject(area, {
                position: Qt.vector3d(data.px, data.py, 0), positionKnown: true, playFieldSize: Qt.size(40, 20),
                playFieldImageSize: Qt.size(400, 200), playerName: "Ana", team: "1", playerNumber: "7" })
            var marker = findChild(tag, "marker")
            verify(marker.visible)
            compare(marker.x, data.x)
            compare(marker.y, data.y)
        }

        // A player without a position gets no marker (not one at the bottom centre, over an
        // anchor slot); the first position shows it.
        function test_noMarkerWithoutPosition() {
            var area = createTemporaryObject(overlayComponent, root, { width: 400, height: 200 })
            var tag = tagComponent.createObject(area, {
                position: Qt.vector3d(1, 2, 3), playFieldSize: Qt.size(40, 20),
                playFieldImageSize: Qt.size(400, 200), playerName: "Ana", team: "1", playerNumber: "7" })
            var marker = findChild(tag, "marker")
            verify(!marker.visible)
            tag.positionKnown = true
            verify(marker.visible)
        }

        function test_markerExpandsWithCoordinates() {
            var area = createTemporaryObject(overlayComponent, root, { width: 400, height: 200 })
            var tag = tagComponent.createObject(area, {
                position: Qt.vector3d(1.234, 2.5, 0), positionKnown: true, playFieldSize: Qt.size(40, 20),
                playFieldImageSize: Qt.size(400, 200) })
            var marker = findChild(tag, "marker")
            compare(marker.width, 20)
            mouseClick(marker, 5, 5)
            tryCompare(marker, "width", 90)
            tryCompare(marker, "height", 40)
            compare(findChild(tag, "markerX").text, "X: 1.23m")
            compare(findChild(tag, "markerY").text, "Y: 2.5m")
            tryCompare(findChild(tag, "heatmap"), "opacity", 1)
            mouseClick(marker, 5, 5)
            tryCompare(marker, "width", 20)
        }

        function loadNewPlace(name) {
            var placeID = kitModel.createPlaceQML(name)
            verify(placeID !== "")
            var view = createTemporaryObject(viewComponent, root, { showPlaceSize: true })
            view.loadPlace(placeID, false)
            verify(view.place !== null)
            return view
        }

        // A new location has no size: drawn square with a hint and no player markers, and the
        // set-up dialog takes only a real size.
        function test_placeWithoutSize() {
            var view = loadNewPlace("Training ground")
            compare(view.imageAspect, 1)
            verify(findChild(view, "placeSizeHint").visible)
            compare(findChild(view, "playerMarkers").model, null)
            var overlay = findChild(view, "pitchOverlay")
            compare(overlay.width, overlay.height)

            var dialog = view.dialogPlaceSetup
            dialog.show()
            tryCompare(dialog, "opened", true)
            verify(!dialog.positiveButtonEnabled)
            dialog.widthField.text = "40"
            dialog.heightField.text = "0"
            verify(!dialog.positiveButtonEnabled)
            dialog.heightField.text = "20"
            verify(dialog.positiveButtonEnabled)
            mouseClick(dialog.positiveButton)
            tryCompare(dialog, "visible", false)
            compare(view.place.PlaceSize.width, 40)
            compare(view.place.PlaceSize.height, 20)
            compare(view.imageAspect, 2)
            verify(!findChild(view, "placeSizeHint").visible)
            verify(findChild(view, "playerMarkers").model !== null)
            compare(findChild(view, "placeSizeText").text, "40 x 20m")
        }

        function test_placeSizeClearOfSlots_data() {
            return [
                // The location screen at the edition's window size: a 384 high pitch.
                { tag: "location screen", width: 936, height: 384, size: Qt.size(105, 68) },
                // A 300 high pitch: the centre column has no room between its slots.
                { tag: "low pitch", width: 600, height: 400, size: Qt.size(40, 20) },
                // A new location, drawn square, with the hint below the size.
                { tag: "new location", width: 936, height: 384, size: Qt.size(0, 0) }
            ]
        }

        // The place's size (and the hint) lie on the pitch apart from every empty anchor slot,
        // the time master's among them.
        function test_placeSizeClearOfSlots(data) {
            var placeID = kitModel.createPlaceQML("Pitch " + data.tag)
            var view = createTemporaryObject(viewComponent, root,
                                             { showPlaceSize: true, width: data.width, height: data.height })
            view.loadPlace(placeID, false)
            view.place.PlaceSize = data.size
            var overlay = findChild(view, "pitchOverlay")
            var shown = [findChild(view, "placeSizeBox"), findChild(view, "placeSizeText")]
            if (data.size.width === 0)
                shown.push(findChild(view, "placeSizeHint"))
            waitForRendering(view)
            for (var i = 0; i < shown.length; ++i) {
                verify(shown[i].visible, shown[i].objectName)
                var r = shown[i].mapToItem(overlay, 0, 0, shown[i].width, shown[i].height)
                verify(r.x >= 0 && r.y >= 0 && r.x + r.width <= overlay.width && r.y + r.height <= overlay.height,
                       shown[i].objectName + " on the pitch")
                for (var p = 1; p <= 7; ++p) {
                    var slot = findChild(view, "doriAnchor" + p)
                    var apart = r.x + r.width <= slot.x || slot.x + slot.width <= r.x
                                || r.y + r.height <= slot.y || slot.y + slot.height <= r.y
                    verify(apart, shown[i].objectName + " covered by slot " + p + ": " + JSON.stringify(r) + " "
                           + JSON.stringify(Qt.rect(slot.x, slot.y, slot.width, slot.height)))
                }
            }
        }

        // Empty size fields keep the size; the radio configuration, round time, statistics flag
        // and payload are written all the same, and each menu choice is remembered.
        function test_setupKeepsSizeWithEmptyFields() {
            var view = loadNewPlace("Stadium")
            view.place.PlaceSize = Qt.size(105, 68)
            var dialog = view.dialogPlaceSetup
            dialog.show()
            tryCompare(dialog, "opened", true)
            compare(dialog.widthField.text, "")
            compare(dialog.heightField.text, "")
            dialog.configMenu.selectedIndex = 10
            dialog.configMenu.itemSelected(10)
            dialog.roundTimeMenu.selectedIndex = 3
            dialog.roundTimeMenu.itemSelected(3)
            dialog.payloadMenu.selectedIndex = 2
            dialog.payloadMenu.itemSelected(2)
            dialog.statsCheckBox.checked = false
            verify(dialog.positiveButtonEnabled)
            mouseClick(dialog.positiveButton)
            tryCompare(dialog, "visible", false)
            compare(view.place.PlaceSize.width, 105)
            compare(view.place.PlaceSize.height, 68)
            compare(view.place.PlaceConfig, "10: 850_64_1k_CH2")
            compare(view.place.PlaceRoundTime, "3: 40Hz")
            compare(view.place.PlacePayload, "2: 9 Axis Raw Data")
            compare(view.place.PlaceRecordUWBStats, false)
            compare(String(helper.getSetting("Network/lastDoriMode")), "10")

            // The next opening starts from the remembered choices.
            dialog.show()
            tryCompare(dialog, "opened", true)
            compare(dialog.configMenu.selectedIndex, 10)
            compare(dialog.roundTimeMenu.selectedIndex, 3)
            compare(dialog.payloadMenu.selectedIndex, 2)
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        // An anchor added at the top left slot leaves the candidates; removed, it is offered again.
        function test_anchorLeavesAndRejoinsCandidates() {
            unitSession.addUnit("a1c0ffee01", { label: "Anchor 1", online: true, role: DoriRole.ROLE_ANCHOR,
                                                millivolts: 4100 })
            var view = loadNewPlace("Pitch 2")
            tryCompare(devDoriUnassignedAnchorsModel, "Count", 1)

            var slot = findChild(view, "doriAnchor" + DoriAnchorPosition.DORI_ANCHOR_POS_TOP_LEFT)
            mouseClick(findChild(slot, "addAnchorButton"))
            var chooser = findChild(view, "anchorSelectionDialog")
            tryCompare(chooser, "opened", true)
            compare(findChild(chooser, "unassignedCount").text, "1 unassigned Devices")
            var row = null
            var list = findChild(chooser, "unitChooserList")
            tryVerify(function () { row = list.itemAtIndex(0); return row !== null })
            compare(row.objectName, "unitRow_a1c0ffee01")
            // Chosen without a tap: a tap identifies the unit, and this record has no link.
            verify(!chooser.positiveButtonEnabled)
            chooser.chosenSerial = "a1c0ffee01"
            mouseClick(chooser.positiveButton)
            tryCompare(chooser, "visible", false)
            tryCompare(devDoriUnassignedAnchorsModel, "Count", 0)
            var assigned = null
            tryVerify(function () {
                assigned = findChild(view, "doriAnchor" + DoriAnchorPosition.DORI_ANCHOR_POS_TOP_LEFT + "Set")
                return assigned !== null
            })
            compare(assigned.unitName, "a1c0ffee01")
            compare(assigned.x, 10)

            mouseClick(findChild(assigned, "removeAnchorButton"))
            var remove = findChild(assigned, "removeAnchorDialog")
            tryCompare(remove, "opened", true)
            mouseClick(remove.positiveButton)
            tryCompare(devDoriUnassignedAnchorsModel, "Count", 1)
            tryVerify(function () {
                return findChild(view, "doriAnchor" + DoriAnchorPosition.DORI_ANCHOR_POS_TOP_LEFT + "Set") === null
            })
            wait(300)
        }

        // A location opened from the chooser and deleted there: back on the locations tab, its
        // card gone.
        function test_deletingLocationReturnsToLocations() {
            kitModel.createPlaceQML("Old pitch")
            var tab = createTemporaryObject(locationsComponent, root)
            pageStack.push(tab)
            var card = null
            tryVerify(function () { card = findChild(tab, "locationCard_Old pitch"); return card !== null })
            mouseClick(card)
            tryCompare(pageStack, "depth", 2)
            var screen = tab.locationScreen
            compare(screen.title, "Old pitch")
            screen.deleteDialog.show()
            tryCompare(screen.deleteDialog, "opened", true)
            mouseClick(screen.deleteDialog.positiveButton)
            tryCompare(pageStack, "depth", 1)
            tryCompare(pageStack, "busy", false)
            tryVerify(function () { return kitModel.Places.rowCount() === 0 })
            tryVerify(function () { return findChild(tab, "locationCard_Old pitch") === null })
        }
    }
}
