import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// The bar of a page: a left key (back or drawer), the title or `customContent`, up to
// `maxActionCount` action buttons and an overflow menu for the remaining visible actions.
// `extendedContent` (the tab bar of a tabbed page) sits below the row.
View {
    id: bar

    property Item page: null
    property string title
    property int maxActionCount: 3
    property color textColor: Theme.lightDark(backgroundColor, Theme.light.textColor, Theme.dark.textColor)
    property color iconColor: Theme.lightDark(backgroundColor, Theme.light.iconColor, Theme.dark.iconColor)
    property Item customContent: null
    property Item extendedContent: null
    property bool hidden: false

    readonly property var actions: page ? page.actions : []
    readonly property var visibleActions: {
        var result = []
        for (var i = 0; i < actions.length; ++i)
            if (actions[i] && actions[i].visible !== false)
                result.push(actions[i])
        return result
    }
    readonly property int shownActionCount: Math.max(0, Math.min(maxActionCount, visibleActions.length))
    readonly property var overflowActions: visibleActions.slice(shownActionCount)

    readonly property bool __showBack: page !== null && page.canGoBack === true
    readonly property bool __showDrawer: !__showBack && page !== null && page.navDrawer !== null
                                         && page.navDrawer.enabled

    implicitHeight: hidden ? 0 : row.height + (extendedContent ? extendedContent.height : 0)
    visible: !hidden
    elevation: 2
    backgroundColor: Theme.primaryColor
    z: 2

    onCustomContentChanged: if (customContent) customContent.parent = contentArea
    onExtendedContentChanged: {
        if (extendedContent) {
            extendedContent.parent = bar
            extendedContent.y = Qt.binding(function() { return row.height })
            extendedContent.width = Qt.binding(function() { return bar.width })
        }
    }

    Item {
        id: row
        width: parent.width
        height: Units.dp(56)

        IconButton {
            id: leftKey
            objectName: "actionBarLeftKey"
            anchors { left: parent.left; leftMargin: Units.dp(16); verticalCenter: parent.verticalCenter }
            visible: bar.__showBack || bar.__showDrawer
            iconName: bar.__showBack ? "navigation/arrow_back" : "navigation/menu"
            color: bar.iconColor
            onClicked: {
                if (bar.__showBack) {
                    bar.page.back()
                } else {
                    bar.page.navDrawer.open()
                }
            }
        }

        Item {
            id: contentArea
            anchors {
                left: leftKey.visible ? leftKey.right : parent.left
                leftMargin: Units.dp(16)
                right: actionRow.left
                rightMargin: Units.dp(16)
                top: parent.top
                bottom: parent.bottom
            }
            clip: true

            Label {
                objectName: "actionBarTitle"
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                visible: bar.customContent === null
                text: bar.title
                style: "title"
                color: bar.textColor
                elide: Text.ElideRight
            }
        }

        Row {
            id: actionRow
            anchors { right: parent.right; rightMargin: Units.dp(16); verticalCenter: parent.verticalCenter }
            spacing: Units.dp(24)

            Repeater {
                model: bar.visibleActions.slice(0, bar.shownActionCount)
                delegate: IconButton {
                    objectName: "actionBarButton" + index
                    action: modelData
                    color: bar.iconColor
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            IconButton {
                id: overflowButton
                objectName: "actionBarOverflow"
                visible: bar.overflowActions.length > 0
                iconName: "navigation/more_vert"
                color: bar.iconColor
                anchors.verticalCenter: parent.verticalCenter
                onClicked: overflowMenu.open()

                QQC2.Menu {
                    id: overflowMenu
                    objectName: "actionBarOverflowMenu"
                    y: overflowButton.height

                    Instantiator {
                        model: bar.overflowActions
                        delegate: QQC2.MenuItem {
                            text: modelData.summary !== undefined ? modelData.summary : modelData.text
                            enabled: modelData.enabled
                            onTriggered: modelData.trigger(overflowMenu)
                        }
                        onObjectAdded: overflowMenu.insertItem(index, object)
                        onObjectRemoved: overflowMenu.removeItem(object)
                    }
                }
            }
        }
    }
}
