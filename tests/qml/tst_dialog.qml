import QtQuick 2.15
import QtTest 1.15
import Material 0.3

Item {
    id: root
    width: 800
    height: 600

    Dialog {
        id: dialog
        title: "Delete Session"
        text: "Are you sure?"
        positiveButtonText: "Delete"
        negativeButtonText: "Cancel"
        minimumWidth: Units.dp(400)
        TextField { id: field; width: Units.dp(200) }
    }

    SignalSpy { id: acceptedSpy; target: dialog; signalName: "accepted" }
    SignalSpy { id: rejectedSpy; target: dialog; signalName: "rejected" }
    SignalSpy { id: closedSpy; target: dialog; signalName: "closed" }
    SignalSpy { id: openedSpy; target: dialog; signalName: "opened" }

    TestCase {
        name: "Dialog"
        when: windowShown

        function init() {
            dialog.dismissOnTap = true
            acceptedSpy.clear(); rejectedSpy.clear(); closedSpy.clear(); openedSpy.clear()
        }

        function cleanup() {
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        function openDialog() {
            dialog.show()
            openedSpy.wait()
            verify(dialog.showing)
        }

        function button(name) {
            var b = findChild(dialog.contentItem, name)
            verify(b !== null, name)
            return b
        }

        function test_notDismissedByTapWhenDisabled() {
            dialog.dismissOnTap = false
            openDialog()
            mouseClick(root, 5, 5)
            wait(300)
            verify(dialog.showing)
            compare(closedSpy.count, 0)
            compare(rejectedSpy.count, 0)
        }

        function test_tapOutsideClosesWithoutAnswer() {
            openDialog()
            mouseClick(root, 5, 5)
            closedSpy.wait()
            verify(!dialog.showing)
            compare(acceptedSpy.count, 0)
            compare(rejectedSpy.count, 0)
        }

        function test_buttons_data() {
            return [
                { tag: "positive", button: "positiveButton", accepted: 1, rejected: 0 },
                { tag: "negative", button: "negativeButton", accepted: 0, rejected: 1 }
            ]
        }

        function test_buttons(data) {
            dialog.dismissOnTap = false
            openDialog()
            var b = button(data.button)
            verify(b.visible)
            mouseClick(b)
            closedSpy.wait()
            compare(acceptedSpy.count, data.accepted)
            compare(rejectedSpy.count, data.rejected)
            compare(closedSpy.count, 1)
        }

        // Escape: a dismissable dialog closes without an answer; one that a tap cannot dismiss
        // takes it as its negative button while that is enabled, also from a field of its content.
        function test_escape_data() {
            return [
                { tag: "dismissable", dismissOnTap: true, negativeEnabled: true, inField: false, closes: true, rejected: 0 },
                { tag: "negative button", dismissOnTap: false, negativeEnabled: true, inField: false, closes: true, rejected: 1 },
                { tag: "negative button, from a field", dismissOnTap: false, negativeEnabled: true, inField: true, closes: true, rejected: 1 },
                { tag: "negative button disabled", dismissOnTap: false, negativeEnabled: false, inField: false, closes: false, rejected: 0 },
            ]
        }
        function test_escape(data) {
            dialog.dismissOnTap = data.dismissOnTap
            dialog.negativeButtonEnabled = data.negativeEnabled
            openDialog()
            if (data.inField) {
                field.forceActiveFocus()
                verify(field.activeFocus)
            }
            keyClick(Qt.Key_Escape)
            if (data.closes) {
                closedSpy.wait()
            } else {
                wait(100)
                verify(dialog.showing)
            }
            compare(rejectedSpy.count, data.rejected)
            compare(acceptedSpy.count, 0)
            dialog.negativeButtonEnabled = true
        }

        function test_programmaticCloseIsNoCancel() {
            openDialog()
            dialog.close()
            closedSpy.wait()
            compare(rejectedSpy.count, 0)
            compare(acceptedSpy.count, 0)
        }

        function test_disabledPositiveButtonDoesNotAccept() {
            dialog.positiveButtonEnabled = false
            openDialog()
            mouseClick(button("positiveButton"))
            wait(100)
            verify(dialog.showing)
            compare(acceptedSpy.count, 0)
            dialog.positiveButtonEnabled = true
        }

        function test_emptyButtonTextHidesButton() {
            dialog.negativeButtonText = ""
            openDialog()
            verify(!button("negativeButton").visible)
            verify(button("positiveButton").visible)
            dialog.negativeButtonText = "Cancel"
        }

        function test_widthAndTitle() {
            openDialog()
            verify(dialog.width >= Units.dp(400))
            compare(findChild(dialog.contentItem, "dialogTitle").text, "Delete Session")
        }

        function test_longTextWrapsInsideWindow() {
            var oldText = dialog.text
            dialog.text = new Array(80).join("Please power on at least one heart rate belt. ")
            openDialog()
            var label = findChild(dialog.contentItem, "dialogText")
            verify(label.lineCount > 1)
            verify(dialog.width <= root.width)
            verify(dialog.height <= root.height)
            // The buttons stay reachable: the text scrolls instead, with a bar at its right edge.
            var bar = findChild(dialog.contentItem, "dialogScrollbar")
            verify(bar.visible)
            verify(bar.x > label.width - bar.width - 1)
            var b = findChild(dialog.contentItem, "positiveButton")
            var p = b.mapToItem(root, 0, 0)
            verify(p.y + b.height <= root.height, "button inside the window")
            dialog.text = oldText
        }
    }
}
