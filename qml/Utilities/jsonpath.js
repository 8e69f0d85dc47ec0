.pragma library

// JSONPath evaluation (notation version 0.8.5): "$" the root, child members by dot or bracket,
// ".." recursive descent, "*" wildcard, array indexes, slices [start:end:step], unions [a,b],
// script expressions (expr) and filters ?(expr) in which "@" is the current element.
// Returns the list of matching values, or false when nothing matches.

function jsonPath(obj, expr) {
    if (!expr || obj === undefined)
        return false
    var results = []
    var segments = normalize(String(expr))
    if (segments.length > 0 && segments[0] === "$")
        segments.shift()
    trace(segments, obj, results)
    return results.length > 0 ? results : false
}

// Splits the expression into segments; bracket contents (filters and scripts included) stay whole.
function normalize(expr) {
    var segments = []
    var i = 0
    var current = ""
    function flush() {
        if (current !== "")
            segments.push(current)
        current = ""
    }
    while (i < expr.length) {
        var c = expr.charAt(i)
        if (c === "[") {
            flush()
            var depth = 1
            var j = i + 1
            var quote = null
            while (j < expr.length && depth > 0) {
                var d = expr.charAt(j)
                if (quote) {
                    if (d === quote)
                        quote = null
                } else if (d === "'" || d === "\"") {
                    quote = d
                } else if (d === "[") {
                    ++depth
                } else if (d === "]") {
                    --depth
                }
                ++j
            }
            var inner = expr.substring(i + 1, j - 1).trim()
            segments.push(stripQuotes(inner))
            i = j
        } else if (c === ".") {
            flush()
            if (expr.charAt(i + 1) === ".") {
                segments.push("..")
                ++i
            }
            ++i
        } else {
            current += c
            ++i
        }
    }
    flush()
    return segments
}

function stripQuotes(text) {
    if (text.length >= 2 && (text.charAt(0) === "'" || text.charAt(0) === "\"")
            && text.charAt(text.length - 1) === text.charAt(0) && text.indexOf(",") < 0)
        return text.substring(1, text.length - 1)
    return text
}

function evaluate(code, current) {
    var f = new Function("_v", "return (" + code.replace(/@/g, "_v") + ");")
    try {
        return f(current)
    } catch (e) {
        return undefined
    }
}

function isObject(value) {
    return value !== null && typeof value === "object"
}

function keysOf(value) {
    if (Array.isArray(value)) {
        var indexes = []
        for (var i = 0; i < value.length; ++i)
            indexes.push(i)
        return indexes
    }
    return isObject(value) ? Object.keys(value) : []
}

function trace(segments, value, results) {
    if (segments.length === 0) {
        results.push(value)
        return
    }
    var seg = segments[0]
    var rest = segments.slice(1)
    if (seg === "..") {
        trace(rest, value, results)
        var keys = keysOf(value)
        for (var k = 0; k < keys.length; ++k) {
            if (isObject(value[keys[k]]))
                trace(segments, value[keys[k]], results)
        }
        return
    }
    if (!isObject(value))
        return
    if (seg === "*") {
        var all = keysOf(value)
        for (var a = 0; a < all.length; ++a)
            trace(rest, value[all[a]], results)
        return
    }
    if (seg.charAt(0) === "?" && seg.charAt(1) === "(") {
        var filter = seg.substring(2, seg.length - 1)
        var candidates = keysOf(value)
        for (var f = 0; f < candidates.length; ++f) {
            if (evaluate(filter, value[candidates[f]]))
                trace(rest, value[candidates[f]], results)
        }
        return
    }
    if (seg.charAt(0) === "(") {
        var key = evaluate(seg.substring(1, seg.length - 1), value)
        if (key !== undefined && value[key] !== undefined)
            trace(rest, value[key], results)
        return
    }
    if (seg.indexOf(",") >= 0) {
        var parts = seg.split(",")
        for (var p = 0; p < parts.length; ++p)
            trace([stripQuotes(parts[p].trim())].concat(rest), value, results)
        return
    }
    if (Array.isArray(value) && /^-?\d*:-?\d*(:-?\d*)?$/.test(seg)) {
        var bounds = seg.split(":")
        var len = value.length
        var start = bounds[0] !== "" ? parseInt(bounds[0], 10) : 0
        var end = bounds[1] !== "" ? parseInt(bounds[1], 10) : len
        var step = bounds.length > 2 && bounds[2] !== "" ? parseInt(bounds[2], 10) : 1
        start = start < 0 ? Math.max(0, start + len) : Math.min(len, start)
        end = end < 0 ? Math.max(0, end + len) : Math.min(len, end)
        if (step <= 0)
            return
        for (var s = start; s < end; s += step)
            trace(rest, value[s], results)
        return
    }
    if (Array.isArray(value) && /^-?\d+$/.test(seg)) {
        var index = parseInt(seg, 10)
        if (index < 0)
            index += value.length
        if (index >= 0 && index < value.length)
            trace(rest, value[index], results)
        return
    }
    if (Object.prototype.hasOwnProperty.call(value, seg))
        trace(rest, value[seg], results)
}
