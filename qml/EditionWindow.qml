import QtQuick 2.15
import QtQuick.Controls 2.15

// The empty window of the edition, shown when the edition's main screen did not load, with the
// line that says so.
ApplicationWindow {
    objectName: "editionWindow"
    visible: true
    width: 800
    height: 480
    title: editionName

    Label {
        objectName: "loadFailure"
        anchors.centerIn: parent
        width: parent.width - 32
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: loadFailure
    }
}
