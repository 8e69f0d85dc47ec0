import QtQuick 2.15
import QtTest 1.15
import QtWebView 1.1

// The runner prepares the web view (shared OpenGL contexts) for files that import it; the web
// front-end page of the bedside monitor needs this.
Item {
    width: 400
    height: 300

    WebView {
        id: web
        anchors.fill: parent
        url: "data:text/html,<title>Velkor</title><p>ward</p>"
    }

    TestCase {
        name: "WebView"
        when: windowShown

        function test_pageLoads() {
            tryCompare(web, "loadProgress", 100, 20000)
            tryCompare(web, "title", "Velkor", 5000)
        }
    }
}
