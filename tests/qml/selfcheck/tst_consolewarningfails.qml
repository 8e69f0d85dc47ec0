import QtQuick 2.15
import QtTest 1.15

// Must fail: a console warning inside a test function fails it, although every check passes.
TestCase {
    name: "ConsoleWarningFails"

    function test_consoleWarning() {
        wait(0)
        console.warn("deliberate warning")
        compare(1, 1)
    }
}
