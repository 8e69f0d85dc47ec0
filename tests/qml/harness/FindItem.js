.pragma library

// The first object named `name` below `root`, searched through visual children, the content of
// windows, popups and loaders (which TestCase.findChild does not enter from a window).
function find(root, name) {
    if (!root)
        return null
    if (root.objectName === name)
        return root
    var next = []
    if (root.contentItem !== undefined && root.contentItem !== null)
        next.push(root.contentItem)
    if (root.item !== undefined && root.item !== null)
        next.push(root.item)
    var kids = root.children || []
    for (var i = 0; i < kids.length; ++i)
        next.push(kids[i])
    for (var j = 0; j < next.length; ++j) {
        if (next[j] === root)
            continue
        var found = find(next[j], name)
        if (found)
            return found
    }
    return null
}
