import QtQuick 2.15
import QtTest 1.15

// Must fail: a binding error while the file loads (outside any test function) fails the run.
Item {
    property int broken: undefinedName.value

    TestCase {
        name: "LoadWarningFails"
        function test_nothingElse() { compare(1, 1) }
    }
}
