import QtQuick 2.15
import Material 0.3

// Product, build date, revision and IP addresses of the program, with the contact links.
Dialog {
    id: versionInfo
    objectName: "versionInfo"

    hasActions: false
    minimumWidth: Units.dp(300)

    onAboutToShow: addresses.model = helper.getIpAddresses()

    Column {
        width: versionInfo.minimumWidth - versionInfo.leftPadding - versionInfo.rightPadding
        spacing: Units.dp(8)

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.dp(250)
            fillMode: Image.PreserveAspectFit
            source: "qrc:/qml/images/Velkor.png"
        }

        Label { text: qsTr("Product"); color: Theme.accentColor; style: "subheading" }
        Label { objectName: "versionProduct"; text: helper.nameHostSoftware() }
        Label { text: qsTr("Version"); color: Theme.accentColor; style: "subheading" }
        Label { objectName: "versionBuild"; text: helper.buildDateHostSoftware() }
        Label { text: qsTr("Revision"); color: Theme.accentColor; style: "subheading" }
        Label { objectName: "versionRevision"; text: helper.revisionHostSoftware() }
        Label { text: qsTr("IP Address"); color: Theme.accentColor; style: "subheading" }
        Repeater {
            id: addresses
            objectName: "versionAddresses"
            Label { text: modelData }
        }
        Label { text: qsTr("Contact"); color: Theme.accentColor; style: "subheading" }
        Label {
            objectName: "versionWebLink"
            textFormat: Text.StyledText
            text: "<a href=\"https://www.velkor.com\">www.velkor.com</a>"
            onLinkActivated: Qt.openUrlExternally(link)
        }
        Label {
            objectName: "versionMailLink"
            textFormat: Text.StyledText
            text: "<a href=\"mailto:support@velkor.com\">support@velkor.com</a>"
            onLinkActivated: Qt.openUrlExternally(link)
        }
    }
}
