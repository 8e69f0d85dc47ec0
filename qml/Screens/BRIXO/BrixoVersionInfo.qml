import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3

// The bedside monitor's version dialog: product, build date, revision, the network addresses of
// the computer and the support contact.
Dialog {
    id: dialog
    objectName: "brixoVersionInfo"
    positiveButtonText: qsTr("Close")
    negativeButtonText: ""
    minimumWidth: Units.dp(300)

    readonly property string supportWeb: "https://velkor.example/support"
    readonly property string supportMail: "support@velkor.example"
    property var networkList: []

    onAboutToShow: networkList = helper.getInterfacesAndAddresses()

    ColumnLayout {
        spacing: Units.dp(4)

        Image {
            objectName: "versionLogo"
            Layout.preferredWidth: Units.dp(250)
            Layout.preferredHeight: Units.dp(250) * (sourceSize.width > 0 ? sourceSize.height / sourceSize.width : 0.4)
            fillMode: Image.PreserveAspectFit
            source: "qrc:/qml/images/imagelogo_100.png"
        }
        Label { text: qsTr("Product"); style: "subheading" }
        Label { objectName: "productText"; text: helper.nameHostSoftware() }
        Label { text: qsTr("Version"); style: "subheading" }
        Label { objectName: "versionText"; text: helper.buildDateHostSoftware() }
        Label { text: qsTr("Revision"); style: "subheading" }
        Label { objectName: "revisionText"; text: helper.revisionHostSoftware() }
        Label { text: qsTr("Network Address"); style: "subheading" }
        Repeater {
            objectName: "networkRepeater"
            model: dialog.networkList
            delegate: Label { text: modelData }
        }
        Label { text: qsTr("Contact"); style: "subheading" }
        Label {
            objectName: "supportWebLink"
            text: "<a href=\"" + dialog.supportWeb + "\">" + dialog.supportWeb + "</a>"
            textFormat: Text.RichText
            onLinkActivated: Qt.openUrlExternally(link)
        }
        Label {
            objectName: "supportMailLink"
            text: "<a href=\"mailto:" + dialog.supportMail + "\">" + dialog.supportMail + "</a>"
            textFormat: Text.RichText
            onLinkActivated: Qt.openUrlExternally(link)
        }
    }
}
