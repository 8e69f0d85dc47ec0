import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "../../qml/Screens/BRIXO"

// The bedside button: a click emits clicked() once, the fill follows press, pointer and
// highlight, the icon and the text show only when set, and the width holds its content.
Item {
    id: root
    width: 400
    height: 300

    Component { id: buttonComponent; SimpleButton { x: 20; y: 20 } }
    SignalSpy { id: clickSpy; signalName: "clicked" }

    TestCase {
        name: "SimpleButton"
        when: windowShown

        function make(props) {
            var button = createTemporaryObject(buttonComponent, root, props)
            verify(button)
            clickSpy.clear()
            clickSpy.target = button
            return button
        }

        function sameColor(a, b) { return Qt.colorEqual(a, b) }

        function test_clickEmitsOnce() {
            var button = make({ text: "OK" })
            mouseClick(button)
            compare(clickSpy.count, 1)
            // A press dragged off the button is no click.
            mousePress(button, 5, 5)
            mouseMove(button, button.width + 50, button.height + 50)
            mouseRelease(button, button.width + 50, button.height + 50)
            compare(clickSpy.count, 1)
        }

        function test_fill() {
            var button = make({ text: "7" })
            tryVerify(function () { return sameColor(button.color, "whitesmoke") }, 10000)
            button.isHighlighted = true
            tryVerify(function () { return sameColor(button.color, "lightblue") }, 10000)
            button.isHighlighted = false
            mouseMove(button, 5, 5)
            verify(button.hasMouse)
            tryVerify(function () { return sameColor(button.color, "lightblue") }, 10000)
            mousePress(button, 5, 5)
            verify(button.isClicked)
            tryVerify(function () { return sameColor(button.color, Theme.accentColor) }, 10000)
            mouseRelease(button, 5, 5)
            verify(!button.isClicked)
            compare(button.border.color, Theme.accentColor)
        }

        function test_content_data() {
            return [
                { tag: "text only", text: "Clear", icon: "", iconShown: false, textShown: true },
                { tag: "icon and text", text: "Calibrate", icon: "calibration.svg", iconShown: true, textShown: true },
                { tag: "icon only", text: "", icon: "calibration.svg", iconShown: true, textShown: false }
            ]
        }
        function test_content(data) {
            var button = make({ text: data.text, iconSource: data.icon })
            var icon = findChild(button, "simpleButtonIcon")
            var label = findChild(button, "simpleButtonText")
            compare(icon.visible, data.iconShown)
            compare(label.visible, data.textShown)
            if (data.iconShown) {
                compare(icon.width, Units.dp(20))
                tryCompare(icon, "status", Image.Ready, 10000)
            }
            compare(button.height, Units.dp(35))
            var contentWidth = (data.iconShown ? icon.width : 0) + (data.textShown ? label.implicitWidth : 0)
                    + (data.iconShown && data.textShown ? Units.dp(5) : 0)
            compare(button.width, contentWidth + Units.dp(20))
        }
    }
}
