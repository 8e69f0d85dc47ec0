import QtQuick 2.15
import "jsonpath.js" as JSONPath

// A list model filled from JSON text or from a URL: every element of the document (or of the
// result of the JSONPath `query`) becomes one row whose roles are the element's keys.
Item {
    id: jsonModel

    property string source: ""
    property string json: ""
    property string query: ""
    property ListModel model: ListModel { id: rows; dynamicRoles: true }
    property alias count: rows.count

    onSourceChanged: {
        if (source === "")
            return
        var request = new XMLHttpRequest()
        request.open("GET", source)
        request.onreadystatechange = function () {
            if (request.readyState === XMLHttpRequest.DONE)
                json = request.responseText
        }
        request.send()
    }

    onJsonChanged: rebuild()
    onQueryChanged: rebuild()

    function rebuild() {
        rows.clear()
        if (json === "")
            return
        var document
        try {
            document = JSON.parse(json)
        } catch (e) {
            console.log("JSONListModel: not a JSON document: " + e)
            return
        }
        var result = query !== "" ? JSONPath.jsonPath(document, query) : document
        if (!result || typeof result !== "object")
            return
        var keys = Array.isArray(result) ? null : Object.keys(result)
        var n = keys ? keys.length : result.length
        for (var i = 0; i < n; ++i) {
            var element = keys ? result[keys[i]] : result[i]
            if (element !== null && typeof element === "object" && !Array.isArray(element))
                rows.append(element)
        }
    }
}
