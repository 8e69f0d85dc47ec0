import QtQuick 2.15
import QtQuick.VirtualKeyboard 2.15

// The on-screen keyboard of the window: as wide as the window, at its bottom while the input
// method is shown, otherwise moved above the window's top out of sight.
InputPanel {
    id: inputPanel
    objectName: "virtualKeyboard"

    readonly property bool wanted: String(helper.getSetting("Gui/GuiVirtualKeyboard")) === "true"

    z: 99
    visible: wanted
    width: parent ? parent.width : 0

    y: !parent ? 0 : (active ? parent.height - height : -height)
}
