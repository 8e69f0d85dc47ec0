import QtQuick 2.15
import Material 0.3

// A one-line row: an optional leading `action` item or icon, the text, an optional value text
// and an optional `secondaryItem` at the right. `content` replaces the text when set. Text and
// icon take the light colours on a dark `backgroundColor` (a highlighted row), so they stay
// readable.
BaseListItem {
    id: item

    property string text
    property string valueText
    property string iconName
    property url iconSource: iconName !== "" ? "qrc:/icons/" + iconName + ".svg" : ""
    property color textColor: selected ? Theme.primaryColor : Theme.lightDark(backgroundColor, Theme.light.textColor, Theme.dark.textColor)
    property color iconColor: selected ? Theme.primaryColor : Theme.lightDark(backgroundColor, Theme.light.iconColor, Theme.dark.iconColor)
    property Item action: null
    property Item secondaryItem: null
    property Item content: null
    property alias itemLabel: label
    property alias itemValueLabel: valueLabel

    implicitHeight: Units.dp(48)

    onActionChanged: if (action) action.parent = actionArea
    onSecondaryItemChanged: if (secondaryItem) secondaryItem.parent = secondaryArea
    onContentChanged: if (content) content.parent = contentArea

    Item {
        id: actionArea
        anchors { left: parent.left; leftMargin: item.margins; verticalCenter: parent.verticalCenter }
        width: item.action !== null || item.iconSource.toString() !== "" ? Units.dp(40) : 0
        height: parent.height

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.action === null && item.iconSource.toString() !== ""
            source: item.iconSource
            color: item.iconColor
        }
    }

    Item {
        id: contentArea
        anchors {
            left: actionArea.right
            leftMargin: actionArea.width > 0 ? Units.dp(16) : 0
            right: valueLabel.left
            rightMargin: valueLabel.visible ? Units.dp(16) : 0
            top: parent.top
            bottom: parent.bottom
        }

        Label {
            id: label
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
            visible: item.content === null
            text: item.text
            style: "subheading"
            color: item.textColor
            elide: Text.ElideRight
        }
    }

    Label {
        id: valueLabel
        anchors { right: secondaryArea.left; rightMargin: secondaryArea.width > 0 ? Units.dp(16) : 0; verticalCenter: parent.verticalCenter }
        visible: item.valueText !== ""
        width: visible ? implicitWidth : 0
        text: item.valueText
        color: Theme.lightDark(item.backgroundColor, Theme.light.subTextColor, Theme.dark.subTextColor)
    }

    Item {
        id: secondaryArea
        anchors { right: parent.right; rightMargin: item.margins; top: parent.top; bottom: parent.bottom }
        width: item.secondaryItem ? item.secondaryItem.width : 0
    }
}
