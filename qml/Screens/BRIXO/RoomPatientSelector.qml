import QtQuick 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem

// The ward position of the bed in the mobility monitor's bottom bar: department, room and
// patient. A click in a list only chooses (the lists then show the rooms of the chosen department
// and the patients of the chosen room); "Save" writes the choice through the controller, and so
// into the reports, "Cancel" writes nothing. Another room takes none of the old room's patient
// and bed: choosing it clears them. Bed number and bed id are written only when the selector
// holds values for them or the room changed (the monitoring report sends the bed id as the bed).
Item {
    id: selector
    objectName: "roomPatientSelector"

    // Set by the bar that holds the selector; the edit button asks the bar to expand or collapse
    // (toggleRequested), and the bar calls onOpen() when it expands.
    property bool expanded: false

    property string departmentID: ""
    property string departmentName: qsTr("Not assigned")
    property string roomId: ""
    property string roomNumber: qsTr("Not assigned")
    property string sectionsID: ""
    property string sectionsName: ""
    property string patientId: ""
    property string patientName: ""

    property string oldDepartmentID
    property string oldDepartmentName
    property string oldRoomId
    property string oldRoomNumber
    property string oldSectionsID
    property string oldSectionsName
    property string oldPatientId
    property string oldPatientName

    signal accepted()
    signal toggleRequested()

    implicitHeight: head.height + (expanded ? body.height : 0)
    clip: true

    // The bar opens: remember what the controller holds now, and start the choice from it, so
    // that "Save" without a click keeps the ward position instead of writing "Not assigned".
    function onOpen() {
        oldDepartmentID = departmentID = hospitalController.departmentID
        oldDepartmentName = departmentName = hospitalController.departmentName
        oldRoomId = roomId = hospitalController.roomId
        oldRoomNumber = roomNumber = hospitalController.roomNumber
        oldSectionsName = sectionsName = hospitalController.bedNumber
        oldSectionsID = sectionsID = hospitalController.bedId
        oldPatientId = patientId = hospitalController.patientId
        oldPatientName = patientName = hospitalController.patientName
        patientNameField.text = ""
        patientCaseField.text = ""
    }

    function chooseDepartment(id, name) {
        departmentID = id
        departmentName = name
        hospitalController.loadRoomsOfDepartment(id)
    }

    function chooseRoom(id, number) {
        if (id !== roomId || number !== roomNumber) {
            patientId = ""
            patientName = ""
            sectionsID = ""
            sectionsName = ""
        }
        roomId = id
        roomNumber = number
        hospitalController.loadPatientsOfRoom(number)
    }

    function save() {
        var roomChanged = roomId !== oldRoomId || roomNumber !== oldRoomNumber
        hospitalController.setDepartment(departmentID, departmentName)
        hospitalController.setRoom(roomId, roomNumber)
        if (sectionsName !== "" || roomChanged)
            hospitalController.setBedNumber(sectionsName)
        if (sectionsID !== "" || roomChanged)
            hospitalController.setBedId(sectionsID)
        hospitalController.setPatient(patientId, patientName)
        accepted()
    }

    // Nothing was written: the lists show the stored choice's rooms and patients again.
    function cancel() {
        hospitalController.loadRoomData()
        hospitalController.loadPatientData()
        accepted()
    }

    function autoSelect() {
        departmentID = ""
        departmentName = ""
        hospitalController.loadRoomsOfDepartment("")
        chooseRoom(hospitalBedParams.roomIdDetected, hospitalBedParams.roomNumberDetected)
    }

    Row {
        id: head
        width: parent.width
        height: Units.dp(50)

        readonly property real columnWidth: (width - editButton.width) / 4

        Repeater {
            model: [
                { caption: qsTr("Department"), value: hospitalController.departmentName, name: "headDepartment" },
                { caption: qsTr("Room"), value: hospitalController.roomNumber, name: "headRoom" },
                { caption: qsTr("Patient"), value: hospitalController.patientName, name: "headPatient" }
            ]
            delegate: Column {
                width: head.columnWidth
                anchors.verticalCenter: parent.verticalCenter
                Label { text: modelData.caption; style: "caption" }
                Label { objectName: modelData.name; text: modelData.value; style: "subheading" }
            }
        }
        Item { width: head.columnWidth; height: 1 }
        IconButton {
            id: editButton
            objectName: "editButton"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "editor/mode_edit"
            visible: !selector.expanded
            onClicked: selector.toggleRequested()
        }
    }

    Column {
        id: body
        y: head.height
        width: parent.width
        visible: selector.expanded
        spacing: Units.dp(5)

        Rectangle {
            width: parent.width
            height: Units.dp(55)
            color: "transparent"
            border.width: 1
            border.color: Theme.light.dividerColor

            Row {
                anchors.fill: parent
                anchors.margins: Units.dp(5)
                spacing: Units.dp(10)

                Button {
                    objectName: "autoSelectButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Auto select: ") + hospitalBedParams.roomNumberDetected
                    onClicked: selector.autoSelect()
                }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "action/search"
                }
                TextField {
                    id: patientNameField
                    objectName: "patientNameField"
                    width: Units.dp(160)
                    placeholderText: qsTr("Patient Name")
                }
                TextField {
                    id: patientCaseField
                    objectName: "patientCaseField"
                    width: Units.dp(160)
                    placeholderText: qsTr("Patient Case")
                }
                Button {
                    objectName: "selectorCancelButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Cancel")
                    onClicked: selector.cancel()
                }
                Button {
                    objectName: "selectorSaveButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Save")
                    onClicked: selector.save()
                }
            }
        }

        Row {
            id: lists
            height: Units.dp(250)
            spacing: Units.dp(10)

            ListView {
                id: departmentList
                objectName: "departmentList"
                width: Units.dp(250)
                height: parent.height
                clip: true
                model: hospitalController.departmentData
                delegate: ListItem.Standard {
                    objectName: "departmentRow"
                    width: departmentList.width
                    text: modelData.DepartmentName
                    secondaryItem: Icon {
                        objectName: "departmentCheck"
                        name: "navigation/check"
                        visible: modelData.DepartmentID === selector.departmentID
                    }
                    onClicked: selector.chooseDepartment(modelData.DepartmentID, modelData.DepartmentName)
                }
                Label {
                    anchors.centerIn: parent
                    visible: departmentList.count === 0
                    text: qsTr("No departments defined")
                }
            }

            ListView {
                id: roomList
                objectName: "roomList"
                width: Units.dp(200)
                height: parent.height
                clip: true
                model: hospitalController.roomData
                delegate: ListItem.Standard {
                    id: roomRow
                    objectName: "roomRow"
                    readonly property bool current: modelData.RoomNumber === selector.roomNumber
                    width: roomList.width
                    text: modelData.RoomNumber
                    backgroundColor: modelData.RoomNumber === hospitalBedParams.roomNumberDetected
                                     ? Theme.tabHighlightColor : "transparent"
                    secondaryItem: Icon {
                        objectName: "roomCheck"
                        name: "navigation/check"
                        color: roomRow.iconColor
                        visible: current
                    }
                    onCurrentChanged: if (current) roomList.positionViewAtIndex(index, ListView.Center)
                    Component.onCompleted: if (current) roomList.positionViewAtIndex(index, ListView.Center)
                    onClicked: selector.chooseRoom(modelData.Id, modelData.RoomNumber)
                }
                Label {
                    anchors.centerIn: parent
                    visible: roomList.count === 0
                    text: qsTr("No rooms defined")
                }
            }

            ListView {
                id: patientList
                objectName: "patientList"
                // The rest of the bar's width, so that the list ends inside a small screen.
                width: Math.min(Units.dp(280), body.width - departmentList.width - roomList.width - 2 * lists.spacing)
                height: parent.height
                clip: true
                model: hospitalController.patientData
                delegate: ListItem.Standard {
                    id: patientRow
                    objectName: "patientRow"
                    // A choice is stored as first name, blank, last name.
                    readonly property string storedName: modelData.Firstname + " " + modelData.Lastname
                    width: patientList.width
                    text: modelData.Lastname + " " + modelData.Firstname
                    backgroundColor: modelData.RoomNumber === selector.roomNumber
                                     && modelData.BedNumber === selector.sectionsName
                                     ? Theme.tabHighlightColor : "transparent"
                    secondaryItem: Icon {
                        objectName: "patientCheck"
                        name: "navigation/check"
                        color: patientRow.iconColor
                        visible: selector.patientName === storedName
                    }
                    onClicked: {
                        selector.patientId = modelData.Id
                        selector.patientName = storedName
                    }
                }
                Label {
                    anchors.centerIn: parent
                    visible: patientList.count === 0
                    text: qsTr("No patients defined")
                }
            }
        }
    }
}
