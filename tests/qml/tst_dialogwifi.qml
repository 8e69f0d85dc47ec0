import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "../../qml/Screens/BRIXO"

// The Wi-Fi dialog over the stand-in controller: rows in the numeric order of the line keys with
// name and priority only, deletion and adding with a reload, the priority field taking 0 to 5
// only, and a refused network shown with its reason and the fields kept.
Item {
    id: root
    width: 1000
    height: 800

    Component { id: wifiComponent; DialogWiFi {} }

    TestCase {
        name: "DialogWiFi"
        when: windowShown

        function init() {
            hospitalController.reset()
        }

        function all(item, name) {
            var found = []
            for (var i = 0; i < item.children.length; ++i) {
                var child = item.children[i]
                if (child.objectName === name)
                    found.push(child)
                found = found.concat(all(child, name))
            }
            return found
        }
        function one(item, name) {
            var found = findChild(item, name)
            verify(found !== null, name)
            return found
        }
        function openDialog() {
            var dialog = createTemporaryObject(wifiComponent, root)
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }
        function rows(dialog) {
            var found = all(dialog.contentItem, "networkRow")
            found.sort(function (a, b) { return a.y - b.y })
            return found.map(function (r) { return r.priority + " " + r.ssid })
        }

        function test_listInStoredOrderWithoutPasswords() {
            // Twelve lines: keys "2" and "11" must not sort as text.
            var lines = ["", "junk", "First\tpw1\t3"]
            for (var i = 3; i < 11; ++i)
                lines.push("x")
            lines.push("Last\t\t0")
            hospitalController.wifiLines = lines
            var dialog = openDialog()
            // The list view makes its rows at its next polish, not at the model's append.
            tryVerify(function () { return String(rows(dialog)) === "3 First,0 Last" }, 5000, String(rows(dialog)))
            var texts = all(dialog.contentItem, "networkName").map(function (l) { return l.text })
            verify(texts.indexOf("pw1") < 0)
        }

        // A row's delete names that row (its key and name): of two networks of one name only the
        // chosen one goes.
        function test_deleteRemovesTheChosenRowAndReloads() {
            hospitalController.wifiLines = ["", "A\tpa\t1", "B\tpb\t2", "A\tpc\t3"]
            var dialog = openDialog()
            tryVerify(function () { return all(dialog.contentItem, "deleteNetworkButton").length === 3 }, 5000)
            var secondA = all(dialog.contentItem, "networkRow").filter(function (r) { return r.priority === "3" })[0]
            mouseClick(one(secondA, "deleteNetworkButton"))
            compare(hospitalController.calls, ["deleteWifiConfigAt 3 A"])
            tryVerify(function () { return String(rows(dialog)) === "1 A,2 B" }, 5000, String(rows(dialog)))
        }

        function test_addEmptiesFieldsAndReloads() {
            var dialog = openDialog()
            var add = one(dialog.contentItem, "addNetworkButton")
            one(dialog.contentItem, "ssidField").text = "Ward"
            one(dialog.contentItem, "passwordField").text = ""
            verify(!add.enabled)
            one(dialog.contentItem, "priorityField").text = "4"
            verify(add.enabled)
            mouseClick(add)
            compare(hospitalController.calls, ["addWiFiConfig Ward 4"])
            tryVerify(function () { return String(rows(dialog)) === "4 Ward" })
            compare(one(dialog.contentItem, "ssidField").text, "")
            compare(one(dialog.contentItem, "priorityField").text, "")
            verify(!one(dialog.contentItem, "wifiRefusal").visible)
            compare(one(dialog.contentItem, "passwordField").echoMode, TextInput.Password)
        }

        // Typed key by key: what the field keeps and whether "Add" takes it.
        function test_priorityField_data() {
            return [
                { tag: "0", typed: "0", shown: "0", acceptable: true },
                { tag: "5", typed: "5", shown: "5", acceptable: true },
                { tag: "6", typed: "6", shown: "6", acceptable: false },
                { tag: "minus refused", typed: "-1", shown: "1", acceptable: true },
                { tag: "letters refused", typed: "a", shown: "", acceptable: false },
                { tag: "empty", typed: "", shown: "", acceptable: false }
            ]
        }
        function test_priorityField(data) {
            var dialog = openDialog()
            var field = one(dialog.contentItem, "priorityField")
            field.forceActiveFocus()
            for (var i = 0; i < data.typed.length; ++i)
                keyClick(data.typed[i])
            compare(field.text, data.shown)
            compare(field.acceptableInput, data.acceptable)
            compare(one(dialog.contentItem, "addNetworkButton").enabled, data.acceptable)
        }

        function test_refusedNetworkShowsReason() {
            hospitalController.wifiRefusal = "no tabs please"
            var dialog = openDialog()
            one(dialog.contentItem, "ssidField").text = "Wa\trd"
            one(dialog.contentItem, "priorityField").text = "1"
            mouseClick(one(dialog.contentItem, "addNetworkButton"))
            var message = one(dialog.contentItem, "wifiRefusal")
            verify(message.visible)
            compare(message.text, "no tabs please")
            compare(one(dialog.contentItem, "ssidField").text, "Wa\trd")
            compare(rows(dialog), [])

            // Reopening forgets the refusal.
            dialog.close()
            tryCompare(dialog, "visible", false)
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(!message.visible)
            compare(one(dialog.contentItem, "ssidField").text, "")
        }
    }
}
