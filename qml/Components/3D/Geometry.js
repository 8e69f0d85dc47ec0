.pragma library

// Quaternion arithmetic for the 3-D scenes. With Qt 3D loaded, quaternion values in QML carry
// their components (scalar, x, y, z) but no arithmetic methods, so the scenes compute here.

// The Hamilton product a · b (b turned first, then a).
function product(a, b) {
    return Qt.quaternion(a.scalar * b.scalar - a.x * b.x - a.y * b.y - a.z * b.z,
                         a.scalar * b.x + a.x * b.scalar + a.y * b.z - a.z * b.y,
                         a.scalar * b.y - a.x * b.z + a.y * b.scalar + a.z * b.x,
                         a.scalar * b.z + a.x * b.y - a.y * b.x + a.z * b.scalar)
}

function conjugate(q) {
    return Qt.quaternion(q.scalar, -q.x, -q.y, -q.z)
}

// The vector v turned by q (q need not be of length 1; a zero q leaves v as it is).
function rotate(q, v) {
    var norm = q.scalar * q.scalar + q.x * q.x + q.y * q.y + q.z * q.z
    if (norm === 0)
        return Qt.vector3d(v.x, v.y, v.z)
    var r = product(product(q, Qt.quaternion(0, v.x, v.y, v.z)), conjugate(q))
    return Qt.vector3d(r.x / norm, r.y / norm, r.z / norm)
}

// The end of a segment of `length` along x from `start`, turned by q.
function segmentEnd(start, q, length) {
    var end = rotate(q, Qt.vector3d(length, 0, 0))
    return Qt.vector3d(start.x + end.x, start.y + end.y, start.z + end.z)
}
