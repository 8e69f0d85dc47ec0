import QtQuick 2.15
import Material 0.3

// The plotter as a page of its own on the page stack (the raw-data measurement page pushes it
// for one unit): the plotter page under an action bar with its title and the back arrow; Escape
// leaves it as well.
Page {
    id: plotPage
    objectName: "plotterPage"
    title: controller.titleText

    property alias plotterController: controller

    PlotterController {
        id: controller
        anchors.fill: parent
    }
}
