import QtQuick 2.15 as QQ2
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15
import "../Geometry.js" as Geometry

// A body segment drawn with a bone mesh (`source`). The mesh is first aligned by the inner
// rotation (degrees about x, y and z), then the segment is placed at its joint (`translation`)
// and turned by `segmentEndRotation`. `segmentEndPoint` is where the next segment starts.
Entity {
    id: segment

    property url source
    property real innerRotateX: 0
    property real innerRotateY: 0
    property real innerRotateZ: 0
    property real segmentLength: 80
    property vector3d translation: Qt.vector3d(0, 0, 0)
    property quaternion segmentEndRotation: Qt.quaternion(1, 0, 0, 0)
    property Material material: null

    readonly property vector3d segmentEndPoint: Geometry.segmentEnd(translation, segmentEndRotation, segmentLength)

    Transform { id: joint; translation: segment.translation; rotation: segment.segmentEndRotation }
    components: [joint]

    Entity {
        enabled: segment.enabled
        Mesh { id: bone; source: segment.source }
        Transform {
            id: align
            rotationX: segment.innerRotateX
            rotationY: segment.innerRotateY
            rotationZ: segment.innerRotateZ
        }
        components: segment.material ? [bone, align, segment.material] : [bone, align]
    }
}
