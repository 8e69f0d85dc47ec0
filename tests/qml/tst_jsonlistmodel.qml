import QtQuick 2.15
import QtTest 1.15
import "../../qml/Utilities"
import "../../qml/Utilities/jsonpath.js" as JSONPath

// The JSON list model and the JSONPath evaluation beneath it.
Item {
    JSONListModel { id: listModel }

    readonly property string store: JSON.stringify({
        store: {
            book: [
                { category: "reference", author: "Rees", title: "Sayings", price: 8.95 },
                { category: "fiction", author: "Waugh", title: "Sword", price: 12.99 },
                { category: "fiction", author: "Melville", title: "Moby", isbn: "0-553", price: 8.99 },
                { category: "fiction", author: "Tolkien", title: "Rings", isbn: "0-395", price: 22.99 }
            ],
            bicycle: { color: "red", price: 19.95 }
        }
    })

    TestCase {
        name: "JSONListModel"

        function init() {
            listModel.query = ""
            listModel.json = ""
        }

        function titles() {
            var out = []
            for (var i = 0; i < listModel.model.count; ++i)
                out.push(listModel.model.get(i).title)
            return out
        }

        function test_emptySourceGivesNoRows() {
            compare(listModel.count, 0)
            listModel.query = "$.store.book[*]"
            compare(listModel.count, 0)
        }

        function test_arraySourceInOrder() {
            listModel.json = JSON.stringify([{ title: "a", n: 1 }, { title: "b", n: 2 }, { title: "c", n: 3 }])
            compare(listModel.count, 3)
            compare(titles(), ["a", "b", "c"])
            compare(listModel.model.get(1).n, 2)
        }

        function test_objectSourceInMemberOrder() {
            listModel.json = JSON.stringify({ first: { title: "x" }, second: { title: "y" } })
            compare(titles(), ["x", "y"])
        }

        function test_queryMatchingNothingGivesNoRows() {
            listModel.json = store
            listModel.query = "$.store.magazine[*]"
            compare(listModel.count, 0)
        }

        function test_queryRebuildsAndClears() {
            listModel.json = store
            listModel.query = "$.store.book[?(@.price < 10)]"
            compare(titles(), ["Sayings", "Moby"])
            listModel.query = "$.store.book[-1:]"
            compare(titles(), ["Rings"])
            listModel.json = ""
            compare(listModel.count, 0)
        }

        function test_invalidJsonGivesNoRows() {
            listModel.json = "{ not json"
            compare(listModel.count, 0)
        }

        function test_jsonPath_data() {
            var doc = JSON.parse(store)
            return [
                { tag: "dot children", doc: doc, path: "$.store.bicycle.color", expected: ["red"] },
                { tag: "bracket children", doc: doc, path: "$['store']['bicycle']['color']", expected: ["red"] },
                { tag: "wildcard", doc: doc, path: "$.store.book[*].author",
                  expected: ["Rees", "Waugh", "Melville", "Tolkien"] },
                { tag: "recursive descent", doc: doc, path: "$..price", expected: [8.95, 12.99, 8.99, 22.99, 19.95] },
                { tag: "index", doc: doc, path: "$.store.book[2].title", expected: ["Moby"] },
                { tag: "union", doc: doc, path: "$.store.book[0,3].title", expected: ["Sayings", "Rings"] },
                { tag: "slice", doc: doc, path: "$.store.book[1:3].title", expected: ["Sword", "Moby"] },
                { tag: "slice with step", doc: doc, path: "$.store.book[0:4:2].title", expected: ["Sayings", "Moby"] },
                { tag: "script expression", doc: doc, path: "$.store.book[(@.length-1)].title", expected: ["Rings"] },
                { tag: "filter on member", doc: doc, path: "$..book[?(@.isbn)].title", expected: ["Moby", "Rings"] },
                { tag: "no match", doc: doc, path: "$.store.car", expected: false },
                { tag: "index past end", doc: doc, path: "$.store.book[9]", expected: false },
            ]
        }
        function test_jsonPath(row) {
            compare(JSONPath.jsonPath(row.doc, row.path), row.expected)
        }
    }
}
