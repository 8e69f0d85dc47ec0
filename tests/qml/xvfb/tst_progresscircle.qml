import QtQuick 2.15
import QtTest 1.15
import Material 0.3

// Drawing checks need a real window system: they run under Xvfb.
Item {
    id: root
    width: 200
    height: 200

    ProgressCircle {
        id: circle
        width: 100
        height: 100
        indeterminate: false
        dashThickness: 10
        color: "#ff0000"
    }

    TestCase {
        name: "ProgressCircle"
        when: windowShown

        // The arc starts at twelve o'clock and runs clockwise over value x 360 degrees.
        function test_progressCircleArc_data() {
            return [
                { tag: "0.3", value: 0.3, painted: [30, 90], clear: [180, 270, 330] },
                { tag: "0.8", value: 0.8, painted: [30, 90, 180, 270], clear: [315] },
                { tag: "over 1 is full", value: 1.5, painted: [30, 90, 180, 270, 330], clear: [] },
                { tag: "0", value: 0, painted: [], clear: [30, 90, 180, 270] }
            ]
        }

        function test_progressCircleArc(data) {
            circle.value = data.value
            waitForRendering(circle)
            var image = grabImage(circle)
            var r = 45
            function redAt(degrees) {
                // Degrees clockwise from twelve o'clock.
                var a = (degrees - 90) * Math.PI / 180
                var p = image.pixel(Math.round(50 + r * Math.cos(a)), Math.round(50 + r * Math.sin(a)))
                return p.r > 0.5 && p.g < 0.3
            }
            for (var i = 0; i < data.painted.length; ++i)
                verify(redAt(data.painted[i]), "painted at " + data.painted[i])
            for (var j = 0; j < data.clear.length; ++j)
                verify(!redAt(data.clear[j]), "clear at " + data.clear[j])
        }

    }
}
