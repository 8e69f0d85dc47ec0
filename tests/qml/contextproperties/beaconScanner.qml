import QtQuick 2.15

// Stand-in for the beacon scanner: the addresses added to the white list, each with the number
// of unknown advertisers the detector listed at that moment (the order of the screens' calls).
QtObject {
    property var added: []
    property var unknownAtAdd: []

    function addTagAddress(address) {
        added = added.concat([address])
        unknownAtAdd = unknownAtAdd.concat([proximityDetector.getUnknownTags().length])
    }
}
