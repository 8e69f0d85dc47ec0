import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtTest 1.15
import Material 0.3
import "../../qml/Components"

// The collapsible panel in a layout, and the captioned label.
Item {
    width: 400
    height: 600

    ColumnLayout {
        width: 400
        MenuCollapser {
            id: collapser
            Layout.fillWidth: true
            title: "Filters"
            animated: false
            showCloseButton: true
            Rectangle { width: 100; height: 200 }
        }
    }

    LabelSubtitled {
        id: label
        maintext: "Language"
        subtitled: "Applied on next application start"
    }

    SignalSpy { id: closeSpy; target: collapser; signalName: "closeClicked" }

    TestCase {
        name: "MenuCollapser"
        when: windowShown

        function test_expandAndCollapse() {
            var header = Units.dp(30)
            compare(collapser.collapsedHeight, header)
            compare(collapser.expandedHeight, 200 + header)
            compare(collapser.Layout.maximumHeight, 200 + 2 * header)
            compare(collapser.Layout.minimumHeight, header)
            var expand = findChild(collapser, "menuCollapserExpand")
            compare(expand.iconName, "navigation/expand_less")
            mouseClick(expand)
            verify(!collapser.expanded)
            compare(expand.iconName, "navigation/expand_more")
            compare(collapser.Layout.maximumHeight, header)
            tryCompare(collapser, "height", header)
            mouseClick(expand)
            verify(collapser.expanded)
            tryCompare(collapser, "height", 200 + 2 * header)
        }

        function test_closeButton() {
            mouseClick(findChild(collapser, "menuCollapserClose"))
            compare(closeSpy.count, 1)
            compare(findChild(collapser, "menuCollapserTitle").text, "Filters")
        }

        function test_labelSubtitled() {
            compare(findChild(label, "labelSubtitledMain").text, "Language")
            var caption = findChild(label, "labelSubtitledCaption")
            compare(caption.text, "Applied on next application start")
            verify(Qt.colorEqual(caption.color, "#AAAAAA"))
            var main = findChild(label, "labelSubtitledMain")
            compare(caption.y, main.implicitHeight - Units.dp(5))
            compare(label.implicitHeight, caption.y + caption.implicitHeight)
        }
    }
}
