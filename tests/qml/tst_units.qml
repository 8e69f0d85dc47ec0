import QtQuick 2.15
import QtTest 1.15
import Material 0.3

Item {
    id: root
    width: 200
    height: 200

    Item {
        id: sized
        width: Units.dp(10)
    }

    TestCase {
        name: "Units"

        function cleanup() {
            Units.setMultiplier(1.0)
        }

        function test_multiplierScalesSizesAndBindings() {
            compare(Units.dp(10), 10)
            Units.setMultiplier(1.5)
            compare(Units.multiplier, 1.5)
            compare(Units.dp(10), 15)
            // Sizes bound to dp() follow a later change of the multiplier.
            compare(sized.width, 15)
            Units.setMultiplier(0.6)
            compare(sized.width, 6)
        }

        // A missing scaling setting arrives as undefined or NaN; such values keep the old multiplier.
        function test_invalidMultiplierIsRefused_data() {
            return [
                { tag: "zero", value: 0 },
                { tag: "negative", value: -1 },
                { tag: "NaN", value: NaN },
                { tag: "undefined", value: undefined },
                { tag: "infinite", value: Infinity },
                { tag: "text", value: "abc" }
            ]
        }

        function test_invalidMultiplierIsRefused(data) {
            Units.setMultiplier(1.25)
            Units.setMultiplier(data.value)
            compare(Units.multiplier, 1.25)
            compare(Units.dp(8), 10)
        }

        function test_numericTextIsAccepted() {
            // Settings reach QML as text; a numeric text is a valid multiplier.
            Units.setMultiplier("1.2")
            compare(Units.multiplier, 1.2)
        }
    }
}
