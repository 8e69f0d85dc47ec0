import QtQuick 2.15
import QtQuick.Controls 2.15

// The empty window of the edition, shown until the edition's main screen is loaded.
ApplicationWindow {
    objectName: "editionWindow"
    visible: true
    width: 800
    height: 480
    title: editionName
}
