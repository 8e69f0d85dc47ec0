import QtQuick 2.15 as QQ2
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15
import "../Geometry.js" as Geometry

// A body segment drawn as a cuboid from its joint (at `translation`) along its x axis, turned by
// `rotation`. `segmentEndPoint` is where the next segment of a chain starts.
Entity {
    id: segment

    property real segmentLength: 20
    property real thickness: 4
    property vector3d translation: Qt.vector3d(0, 0, 0)
    property quaternion rotation: Qt.quaternion(1, 0, 0, 0)
    property Material material: null

    readonly property vector3d segmentEndPoint: Geometry.segmentEnd(translation, rotation, segmentLength)

    Transform { id: joint; translation: segment.translation; rotation: segment.rotation }
    components: [joint]

    Entity {
        enabled: segment.enabled
        CuboidMesh { id: block; xExtent: segment.segmentLength; yExtent: segment.thickness; zExtent: segment.thickness }
        Transform { id: half; translation: Qt.vector3d(segment.segmentLength / 2, 0, 0) }
        components: segment.material ? [block, half, segment.material] : [block, half]
    }
}
