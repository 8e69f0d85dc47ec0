import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "../../qml/Screens/BRIXO"

// The proximity screen over the real detector (fed through its slots, with a long averaging
// window) and stand-ins of the mapper, the scanner and the controller: marker positions on the
// distance map, the threshold lines, the rows of unknown advertisers with their actions, and the
// two assignment dialogs.
Item {
    id: root
    width: 1200
    height: 900

    Component { id: viewComponent; ProximityView { anchors.fill: parent } }

    TestCase {
        name: "ProximityView"
        when: windowShown

        property int serial: 0

        // A fresh address per test: the detector lives as long as the test file.
        function address(last) {
            return "AA:00:00:00:" + ("0" + serial).slice(-2) + ":" + last
        }
        // One sample of a tag; the detector averages it within 300 ms.
        function hear(address, rssi) {
            proximityDetector.newRSSI(address, Date.now(), rssi)
        }
        function averagedTag(address) {
            var tags = proximityDetector.getTagListSortedByProximity()
            for (var i = 0; i < tags.length; ++i) {
                if (tags[i].Address === address)
                    return tags[i]
            }
            return null
        }
        function waitAveraged(address, rssi) {
            tryVerify(function () { var t = averagedTag(address); return t !== null && t.RSSI === rssi }, 10000)
        }
        function ownMarkers(view, prefix) {
            return markers(view).filter(function (m) { return m.tag.Address.indexOf(prefix) === 0 })
        }

        function init() {
            helper.setSetting("Proximity/thresholdNextProximity", "-70")
            helper.setSetting("Proximity/thresholdRoomLevelProximity", "-80")
            helper.setSetting("Proximity/mSecsToAverage", "600000")
            serial += 1
            proximityMapper.names = ({})
            beaconScanner.added = []
            beaconScanner.unknownAtAdd = []
            hospitalController.assignments = []
        }

        function makeView() {
            var view = createTemporaryObject(viewComponent, root)
            verify(view)
            return view
        }

        function markers(view) {
            var found = []
            var map = findChild(view, "distanceMap")
            for (var i = 0; i < map.children.length; ++i) {
                if (map.children[i].objectName === "tagMarker")
                    found.push(map.children[i])
            }
            found.sort(function (a, b) { return a.y - b.y })
            return found
        }

        function test_markerPositions_data() {
            return [
                { tag: "-60 dBm", rssi: -60, x: 0 },
                { tag: "-70 dBm", rssi: -70, x: 4900 / 18 - 200 },
                { tag: "-80 dBm", rssi: -80, x: 6400 / 18 - 200 },
                { tag: "-90 dBm", rssi: -90, x: 250 },
                { tag: "-127 dBm (not heard)", rssi: -127, x: 250 },
                { tag: "-40 dBm", rssi: -40, x: 0 }
            ]
        }

        function test_markerPositions(data) {
            var a = address("09")
            hear(a, data.rssi)
            waitAveraged(a, data.rssi)
            var view = makeView()
            var m = ownMarkers(view, a)
            compare(m.length, 1)
            fuzzyCompare(m[0].x, data.x, 0.001)
            compare((m[0].y - 60) % 30, 0)
        }

        function test_rowsLabelsAndUpdates() {
            var room = address("02")
            var other = address("07")
            proximityMapper.names = ({})
            proximityMapper.names[room] = "101"
            hear(room, -65)
            waitAveraged(room, -65)
            var view = makeView()
            var first = ownMarkers(view, room)
            compare(first.length, 1)
            compare(findChild(first[0], "tagLabel").text, "101 : -65")
            compare(findChild(first[0], "tagLabel").x, Units.dp(15))

            // A new tag adds a row (updateTagList), below the stronger ones.
            hear(other, -75)
            tryVerify(function () { return ownMarkers(view, other).length === 1 }, 10000)
            var m = ownMarkers(view, other)[0]
            compare(findChild(m, "tagLabel").text, other + " : -75")
            verify(m.y > ownMarkers(view, room)[0].y)

            // Position and label follow the tag's average.
            hear(other, -105) // (-75 - 105) / 2 = -90
            tryCompare(m, "x", 250, 10000)
            tryCompare(findChild(m, "tagLabel"), "text", other + " : -90", 10000)
        }

        function test_thresholdLinesReadAtBuild() {
            helper.setSetting("Proximity/thresholdNextProximity", "-60")
            var view = makeView()
            var next = findChild(view, "thresholdNextLine")
            var room = findChild(view, "thresholdRoomLevelLine")
            compare(next.x, 0)
            fuzzyCompare(room.x, 6400 / 18 - 200, 0.001)
            compare(next.width, Units.dp(3))
            compare(next.height, Units.dp(200))
            helper.setSetting("Proximity/thresholdNextProximity", "-90")
            compare(next.x, 0)
        }

        function unknownRow(view, address) {
            var list = findChild(view, "unknownTagList")
            for (var i = 0; i < list.count; ++i) {
                var row = list.itemAtIndex(i)
                if (row && row.tag.Address === address)
                    return row
            }
            return null
        }

        function test_addThenRemoveUnknown() {
            var a = address("22")
            proximityDetector.unknownRSSI(a, "<b>Bold</b> &amp; tag", Date.now(), -61)
            var view = makeView()
            var row = unknownRow(view, a)
            verify(row)
            compare(findChild(row, "unknownTagAddress").text, a)
            var name = findChild(row, "unknownTagName")
            compare(name.text, "<b>Bold</b> &amp; tag")
            compare(name.textFormat, Text.PlainText)
            compare(findChild(row, "unknownTagRssi").text, "-61")
            var before = proximityDetector.getUnknownTags().length

            mouseClick(findChild(row, "addButton"))
            compare(beaconScanner.added, [a])
            compare(beaconScanner.unknownAtAdd, [before])
            compare(proximityDetector.getUnknownTags().length, before - 1)
            // The row stays until the screen is built again.
            compare(unknownRow(view, a), row)
        }

        function test_mapDialogs() {
            hospitalController.roomData = [{ RoomNumber: "101", Id: "12" }, { RoomNumber: "102", Id: "13" }]
            hospitalController.nurseData = [{ FirstName: "Ann", LastName: "Lee", Id: "n-3" }]
            var a = address("33")
            proximityDetector.unknownRSSI(a, "Band", Date.now(), -61)
            var view = makeView()
            var row = unknownRow(view, a)
            verify(row)

            mouseClick(findChild(row, "mapToRoomButton"))
            var roomDialog = findChild(view, "roomDialog")
            tryCompare(roomDialog, "showing", true)
            compare(roomDialog.title, "Select room to map tag to:")
            var rooms = findChild(roomDialog, "roomList")
            tryCompare(rooms, "count", 2)
            compare(rooms.itemAtIndex(1).text, "102")
            mouseClick(rooms.itemAtIndex(1))
            tryCompare(hospitalController, "assignments", ["room " + a + " 13"])
            verify(roomDialog.showing)
            roomDialog.close()
            tryCompare(roomDialog, "visible", false)

            mouseClick(findChild(row, "mapToNurseButton"))
            var nurseDialog = findChild(view, "nurseDialog")
            tryCompare(nurseDialog, "showing", true)
            var nurses = findChild(nurseDialog, "nurseList")
            tryCompare(nurses, "count", 1)
            compare(nurses.itemAtIndex(0).text, "Ann Lee")
            mouseClick(nurses.itemAtIndex(0))
            tryCompare(hospitalController, "assignments", ["room " + a + " 13", "nurse " + a + " n-3"])
            nurseDialog.close()
            tryCompare(nurseDialog, "visible", false)
        }
    }
}
