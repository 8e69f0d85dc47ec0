import QtQuick 2.15

// Stand-in for the proximity mapper: tag names by address, the address itself otherwise.
QtObject {
    property var names: ({})

    function getTagName(address) { return names[address] !== undefined ? names[address] : address }
}
