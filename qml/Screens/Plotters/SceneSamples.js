.pragma library

// Single samples at the plotter page's cursor, as the 3-D views read them. A cursor below 0, a
// missing measurement, unit or track read as "no sample".

function usable(measurement, serial, trackId, sampleNumber) {
    return measurement !== null && measurement !== undefined && serial !== "" && sampleNumber >= 0
           && measurement.hasDeviceTrack(serial, trackId)
}

// The vector sample at or before the sample number; with `limitToLast` the number is first
// limited to the track's last sample. An empty list when there is none.
function vectorAt(measurement, serial, trackId, sampleNumber, limitToLast) {
    if (!usable(measurement, serial, trackId, sampleNumber))
        return []
    var n = Math.floor(sampleNumber)
    if (limitToLast)
        n = Math.min(n, measurement.getMaxSample(trackId))
    return measurement.getVectorSampleQML(serial, trackId, n)
}

// The quaternion (w, x, y, z) of a vector track, limited to its last sample; the identity when
// there is no sample or it is all zero.
function quaternionAt(measurement, serial, trackId, sampleNumber) {
    var v = vectorAt(measurement, serial, trackId, sampleNumber, true)
    if (v.length < 4 || (v[0] === 0 && v[1] === 0 && v[2] === 0 && v[3] === 0))
        return Qt.quaternion(1, 0, 0, 0)
    return Qt.quaternion(v[0], v[1], v[2], v[3])
}

// The scalar sample at or before the sample number; 0 when there is none.
function scalarAt(measurement, serial, trackId, sampleNumber) {
    if (!usable(measurement, serial, trackId, sampleNumber))
        return 0
    return measurement.getScalarSampleQML(serial, trackId, Math.floor(sampleNumber))
}

// Three scalar tracks at the sample number as a vector.
function vector3dAt(measurement, serial, trackIds, sampleNumber) {
    return Qt.vector3d(scalarAt(measurement, serial, trackIds[0], sampleNumber),
                       scalarAt(measurement, serial, trackIds[1], sampleNumber),
                       scalarAt(measurement, serial, trackIds[2], sampleNumber))
}
