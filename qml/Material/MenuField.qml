import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Controls.Material 2.15 as QQM

// A drop-down choice. `model` is a list of texts, a list of objects or an item model; with
// objects or an item model `textRole` names the shown field. The choice is `selectedIndex`
// (settable) with its text `selectedText`; a choice by the user emits itemSelected(index).
QQC2.ComboBox {
    id: field

    property int selectedIndex: 0
    readonly property string selectedText: currentIndex >= 0 ? displayText : ""
    property string helperText
    property bool hasError: false
    property color color: Theme.accentColor
    property int maxVisibleItems: 6

    signal itemSelected(int index)

    QQM.Material.accent: hasError ? "#F44336" : color
    currentIndex: selectedIndex
    onCurrentIndexChanged: if (selectedIndex !== currentIndex) selectedIndex = currentIndex
    onActivated: itemSelected(index)
    popup.height: Math.min(popup.contentItem.implicitHeight + popup.topPadding + popup.bottomPadding,
                           maxVisibleItems * Units.dp(48) + popup.topPadding + popup.bottomPadding)

    Label {
        objectName: "helperText"
        anchors { left: parent.left; top: parent.bottom; leftMargin: field.leftPadding }
        visible: field.helperText !== ""
        text: field.helperText
        style: "caption"
        color: field.hasError ? "#F44336" : Theme.light.hintColor
    }
}
