import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// A command shown in an action bar or on an (action) button. It is a Quick Controls action, so
// its `shortcut` works while a control in a window uses it or while it is declared in a page.
QQC2.Action {
    id: action

    // Display name (the action text; "&" marks the mnemonic).
    property string name
    // Icon as "group/name", for example "action/settings".
    property string iconName
    property bool visible: true
    // Buttons of this action grow a little while the pointer is over them.
    property bool hoverAnimation: false
    // Tooltip and menu text (the text without its mnemonic mark by default).
    property string summary: text.replace("&", "")

    text: name
    icon.source: iconName !== "" ? "qrc:/icons/" + iconName + ".svg" : ""
}
