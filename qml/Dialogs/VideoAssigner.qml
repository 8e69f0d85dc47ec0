import QtQuick 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem

// The video files attached to a measurement: each listed with a delete icon, more added through
// the file chooser (several at once).
Dialog {
    id: dialog
    objectName: "videoAssigner"

    property var measurmentObj: null
    property alias fileChooser: videoChooser
    property alias list: list

    title: qsTr("Video Mappings")
    hasActions: false
    minimumWidth: Units.dp(400)
    dismissOnTap: false

    function assign(urls) {
        console.log("assigning video files: " + urls)
        if (!measurmentObj)
            return
        for (var i = 0; i < urls.length; ++i)
            measurmentObj.addVideoMapping(urls[i])
    }

    Column {
        width: parent.width
        spacing: Units.dp(8)

        Item {
            width: parent.width
            height: Units.dp(200)

            ListView {
                id: list
                objectName: "videoList"
                anchors.fill: parent
                clip: true
                model: dialog.measurmentObj ? dialog.measurmentObj.videoMappings : []
                delegate: ListItem.Standard {
                    width: ListView.view.width
                    text: qsTr("File: ") + modelData.videoFileName
                    interactive: false
                    secondaryItem: IconButton {
                        objectName: "videoDelete_" + index
                        y: parent ? (parent.height - height) / 2 : 0
                        iconName: "content/delete_sweep"
                        onClicked: {
                            console.log("user wants to delete video item " + index)
                            dialog.measurmentObj.deleteVideoMapping(index)
                        }
                    }
                }
            }
            Scrollbar { flickableItem: list }
        }

        Row {
            anchors.right: parent.right
            spacing: Units.dp(8)
            ActionButton {
                objectName: "addVideoButton"
                isMiniSize: true
                action: Action {
                    name: qsTr("&New")
                    iconName: "content/add"
                    shortcut: "Ctrl+N"
                    onTriggered: videoChooser.open()
                }
            }
            Button {
                objectName: "videoDone"
                text: qsTr("Done")
                onClicked: dialog.close()
            }
        }
    }

    FileChooser {
        id: videoChooser
        title: qsTr("Choose Video")
        selectMultiple: true
        selectExisting: true
        onAccepted: dialog.assign(fileUrls)
    }
}
