import QtQuick 2.15
import QtTest 1.15

// Must fail: a binding that breaks inside a test function fails it, although every check passes.
Item {
    id: root

    Item {
        id: item
        property var source: ({ size: { width: 10 } })
        width: source.size.width
    }

    TestCase {
        name: "EngineWarningFails"

        function test_bindingError() {
            item.source = null
            verify(true)
        }
    }
}
