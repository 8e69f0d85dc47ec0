import QtQuick 2.15
import Material 0.3

// The welcome dialog of the first start: a short introduction, the offer to import sample data
// and the choice to show the dialog again.
Dialog {
    id: firstStart
    objectName: "firstStart"

    title: qsTr("Welcome to Velkor KEVRO")
    positiveButtonText: qsTr("Done")
    negativeButtonText: ""
    dismissOnTap: false
    minimumWidth: Units.dp(600)

    onAccepted: {
        if (importSample.checked && typeof measurementController !== "undefined" && measurementController)
            measurementController.loadSampleData()
        helper.setSetting("Gui/GuiShowWelcomeScreen", showAgain.checked ? "true" : "false")
    }

    Column {
        width: firstStart.minimumWidth - firstStart.leftPadding - firstStart.rightPadding
        spacing: Units.dp(8)

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.dp(250)
            height: Units.dp(250)
            fillMode: Image.PreserveAspectFit
            source: "qrc:/qml/images/Velkor.png"
        }
        Label { text: qsTr("First Steps"); color: Theme.accentColor; style: "title" }
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Congratulations on your Velkor KEVRO installation!") + " "
                  + qsTr("Velkor KEVRO collects precise and relevant soldier activity data with minimum effort for the operator.") + " "
                  + qsTr("To start, obtain the definitions of your kits from your supplier and import them. "
                         + "If you have any questions, contact us through the link below.")
        }
        Label {
            objectName: "contactLink"
            textFormat: Text.StyledText
            text: "<a href=\"mailto:support@velkor.com\">support@velkor.com</a>"
            onLinkActivated: Qt.openUrlExternally(link)
        }
        Label { text: qsTr("Sample Data"); color: Theme.accentColor; style: "title" }
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("To quickly have an impression on how Velkor KEVRO works, we provide sample data of real soldier "
                       + "measurements to be imported and visualized. You always can delete this data later on.")
        }
        CheckBox {
            id: importSample
            objectName: "importSampleData"
            checked: true
            text: qsTr("Import sample data")
        }
        CheckBox {
            id: showAgain
            objectName: "showOnNextStart"
            checked: true
            text: qsTr("Show on next start")
        }
    }
}
