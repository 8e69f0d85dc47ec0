import QtQuick 2.15 as QQ2
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15

// An arrow along the local y axis: a cylinder shaft from the origin to `length` and a cone head
// of `headLength` beyond it. A negative length points the arrow (and its head) backwards; a zero
// length leaves the shaft out and shows only the head.
Entity {
    id: arrow

    property real length: 10
    property real radius: 1
    property real headLength: 5
    property Material material: null

    readonly property real direction: length < 0 ? -1 : 1
    readonly property real shaftLength: Math.abs(length)

    Entity {
        id: shaft
        enabled: arrow.shaftLength > 0.0001
        CylinderMesh { id: shaftMesh; radius: arrow.radius; length: Math.max(arrow.shaftLength, 0.0001); slices: 12 }
        Transform { id: shaftPlace; translation: Qt.vector3d(0, arrow.length / 2, 0) }
        components: arrow.material ? [shaftMesh, shaftPlace, arrow.material] : [shaftMesh, shaftPlace]
    }

    Entity {
        id: head
        // The cone's tip lies on its +y end; turned half round about x for negative lengths.
        ConeMesh { id: headMesh; topRadius: 0; bottomRadius: arrow.radius * 2; length: arrow.headLength; slices: 12 }
        Transform {
            id: headPlace
            translation: Qt.vector3d(0, arrow.length + arrow.direction * arrow.headLength / 2, 0)
            rotationX: arrow.direction < 0 ? 180 : 0
        }
        components: arrow.material ? [headMesh, headPlace, arrow.material] : [headMesh, headPlace]
    }
}
