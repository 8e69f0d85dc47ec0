import QtQuick 2.15
import QtQuick.Dialogs 1.3 as QQD

// The one way the screens ask for files or a folder. open() shows the system's chooser; the
// choice arrives as accepted(url) with the first chosen URL, and `fileUrls` holds every chosen
// URL. choose(urls) delivers a choice the same way, so tests hand the screens files directly.
// The system chooser is only created when it is first opened.
Item {
    id: chooser
    objectName: "fileChooser"

    property string title
    property bool selectFolder: false
    property bool selectMultiple: false
    property bool selectExisting: true
    property var nameFilters: []
    property url folder
    // Every URL of the last choice, in order.
    property var fileUrls: []

    signal accepted(url fileUrl)
    signal rejected()

    visible: false

    function open() {
        if (!loader.active)
            loader.active = true
        else
            loader.item.open()
    }

    function choose(urls) {
        var list = []
        for (var i = 0; i < urls.length; ++i)
            list.push(urls[i])
        if (list.length === 0)
            return
        fileUrls = list
        accepted(list[0])
    }

    Loader {
        id: loader
        active: false
        sourceComponent: QQD.FileDialog {
            title: chooser.title
            selectFolder: chooser.selectFolder
            selectMultiple: chooser.selectMultiple
            selectExisting: chooser.selectExisting
            nameFilters: chooser.nameFilters
            folder: chooser.folder
            onAccepted: chooser.choose(selectFolder ? [fileUrl] : fileUrls)
            onRejected: chooser.rejected()
        }
        onLoaded: item.open()
    }
}
