import QtQuick 2.15
import Material 0.3

// A two-line row: text with a `subText` below (up to `maximumLineCount` lines), an optional
// leading `action` item or icon, a value text and a `secondaryItem` at the right.
BaseListItem {
    id: item

    property string text
    property string subText
    property string valueText
    property string iconName
    property url iconSource: iconName !== "" ? "qrc:/icons/" + iconName + ".svg" : ""
    property int maximumLineCount: 2
    property color textColor: selected ? Theme.primaryColor : Theme.light.textColor
    property color subColor: Theme.light.subTextColor
    property color iconColor: selected ? Theme.primaryColor : Theme.light.iconColor
    property Item action: null
    property Item secondaryItem: null
    property alias itemLabel: label
    property alias itemSubLabel: subLabel
    property alias itemValueLabel: valueLabel

    implicitHeight: Math.max(Units.dp(72), column.implicitHeight + Units.dp(24))

    onActionChanged: if (action) action.parent = actionArea
    onSecondaryItemChanged: if (secondaryItem) secondaryItem.parent = secondaryArea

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

    Column {
        id: column
        anchors {
            left: actionArea.right
            leftMargin: actionArea.width > 0 ? Units.dp(16) : 0
            right: valueLabel.left
            rightMargin: valueLabel.visible ? Units.dp(16) : 0
            verticalCenter: parent.verticalCenter
        }

        Label {
            id: label
            width: parent.width
            text: item.text
            style: "subheading"
            color: item.textColor
            elide: Text.ElideRight
        }

        Label {
            id: subLabel
            width: parent.width
            visible: text !== ""
            text: item.subText
            color: item.subColor
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: item.maximumLineCount
        }
    }

    Label {
        id: valueLabel
        anchors { right: secondaryArea.left; rightMargin: secondaryArea.width > 0 ? Units.dp(16) : 0; verticalCenter: parent.verticalCenter }
        visible: item.valueText !== ""
        width: visible ? implicitWidth : 0
        text: item.valueText
        color: Theme.light.subTextColor
    }

    Item {
        id: secondaryArea
        anchors { right: parent.right; rightMargin: item.margins; top: parent.top; bottom: parent.bottom }
        width: item.secondaryItem ? item.secondaryItem.width : 0
    }
}
