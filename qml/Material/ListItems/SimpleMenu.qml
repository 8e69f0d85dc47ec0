import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Material 0.3

// A row with a label (`text`) and the current choice of `model` (a list of texts or an item
// model with `textRole`); a tap opens the list of choices. `selectedIndex` is settable,
// `selectedText` follows it, and a choice by the user emits itemSelected(index).
Standard {
    id: item

    property var model: []
    property string textRole
    property int selectedIndex: 0
    readonly property string selectedText: __textAt(selectedIndex)

    signal itemSelected(int index)

    function __count() {
        if (!model)
            return 0
        if (Array.isArray(model))
            return model.length
        if (typeof model === "number")
            return model
        return model.count !== undefined ? model.count : (model.rowCount ? model.rowCount() : 0)
    }

    function __textAt(index) {
        if (index < 0 || index >= __count())
            return ""
        var entry
        if (Array.isArray(model))
            entry = model[index]
        else if (model.get)
            entry = model.get(index)
        else if (model.data && model.index)
            return String(model.data(model.index(index, 0), Qt.DisplayRole))
        if (entry !== null && typeof entry === "object")
            return textRole !== "" && entry[textRole] !== undefined ? String(entry[textRole]) : ""
        return entry === undefined ? "" : String(entry)
    }

    valueText: selectedText
    onClicked: menu.open()

    QQC2.Menu {
        id: menu
        objectName: "simpleMenuPopup"
        x: item.width - width - item.margins
        y: 0

        Instantiator {
            model: item.__count()
            delegate: QQC2.MenuItem {
                text: item.__textAt(index)
                checkable: true
                checked: index === item.selectedIndex
                onTriggered: {
                    item.selectedIndex = index
                    item.itemSelected(index)
                }
            }
            onObjectAdded: menu.insertItem(index, object)
            onObjectRemoved: menu.removeItem(object)
        }
    }
}
