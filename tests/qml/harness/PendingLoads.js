.pragma library

// True while a Loader below `item` still builds its page asynchronously. A page still being
// built when a test's engine goes away is reported as a QML warning, which fails the test.
function pending(item) {
    if (!item)
        return false
    if (item.asynchronous !== undefined && item.status === 2 /* Loader.Loading */)
        return true
    var children = item.children || []
    for (var i = 0; i < children.length; ++i) {
        if (pending(children[i]))
            return true
    }
    return false
}
