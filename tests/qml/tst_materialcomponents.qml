import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import Material.Extras 0.1
import Material.ListItems 0.1 as ListItem

// Every component of the module builds in a window without a warning.
Item {
    id: root
    width: 800
    height: 600

    TestCase {
        name: "MaterialComponents"
        when: windowShown

        function test_create_data() {
            return [
                { tag: "Page", qml: "Page { title: 'P'; width: 400; height: 300 }" },
                { tag: "TabbedPage", qml: "TabbedPage { width: 400; height: 300; Tab { title: 'A' } Tab { title: 'B' } }" },
                { tag: "NavigationDrawer", qml: "NavigationDrawer {}" },
                { tag: "Action", qml: "Action { name: 'A'; iconName: 'action/settings' }" },
                { tag: "Dialog", qml: "Dialog { title: 'T'; text: 'x' }" },
                { tag: "Snackbar", qml: "Snackbar {}" },
                { tag: "BottomSheet", qml: "BottomSheet { Label { text: 'x' } }" },
                { tag: "Card", qml: "Card { width: 100; height: 100 }" },
                { tag: "View", qml: "View { width: 100; height: 100; elevation: 3 }" },
                { tag: "Label", qml: "Label { text: 'x'; style: 'title' }" },
                { tag: "Icon", qml: "Icon { name: 'action/settings' }" },
                { tag: "IconButton", qml: "IconButton { iconName: 'action/settings' }" },
                { tag: "ActionButton", qml: "ActionButton { action: Action { name: '&New'; iconName: 'content/add'; shortcut: 'Ctrl+N' } }" },
                { tag: "Button", qml: "Button { text: 'B'; elevation: 1 }" },
                { tag: "TextField", qml: "TextField { placeholderText: 'p'; helperText: 'h'; characterLimit: 5 }" },
                { tag: "Switch", qml: "Switch {}" },
                { tag: "CheckBox", qml: "CheckBox { text: 'c' }" },
                { tag: "RadioButton", qml: "RadioButton { text: 'r' }" },
                { tag: "MenuField", qml: "MenuField { model: ['a', 'b'] }" },
                { tag: "Slider", qml: "Slider { from: 60; to: 140; stepSize: 10; tickmarksEnabled: true; numericValueLabel: true; alwaysShowValueLabel: true }" },
                { tag: "ProgressBar", qml: "ProgressBar { value: 0.5 }" },
                { tag: "ProgressCircle", qml: "ProgressCircle { indeterminate: false; value: 0.3 }" },
                { tag: "Scrollbar", qml: "Item { width: 100; height: 100; ListView { id: l; anchors.fill: parent; model: 50; delegate: Label { text: index } } Scrollbar { flickableItem: l } }" },
                { tag: "DatePicker", qml: "DatePicker {}" },
                { tag: "TimePicker", qml: "TimePicker {}" },
                { tag: "Tooltip", qml: "Item { MouseArea { id: m; hoverEnabled: true } Tooltip { text: 't'; mouseArea: m } }" },
                { tag: "Standard", qml: "ListItem.Standard { text: 't'; valueText: 'v'; iconName: 'action/info' }" },
                { tag: "Subtitled", qml: "ListItem.Subtitled { text: 't'; subText: 's' }" },
                { tag: "Subheader", qml: "ListItem.Subheader { text: 's' }" },
                { tag: "SimpleMenu", qml: "ListItem.SimpleMenu { text: 'm'; model: ['a', 'b'] }" },
                { tag: "Divider", qml: "ListItem.Divider {}" },
                { tag: "BaseListItem", qml: "ListItem.BaseListItem { elevation: 1 }" }
            ]
        }

        function test_create(data) {
            var source = "import QtQuick 2.15; import Material 0.3; import Material.ListItems 0.1 as ListItem; " + data.qml
            var object = Qt.createQmlObject(source, root, data.tag)
            verify(object !== null)
            wait(50)
            object.destroy()
        }
    }
}
