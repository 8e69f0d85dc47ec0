import QtQuick 2.15 as QQ2
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15

// A sphere of `radius` at (x, y, z).
Entity {
    id: dot

    property real x: 0
    property real y: 0
    property real z: 0
    property real radius: 1
    property Material material: null

    SphereMesh { id: sphere; radius: dot.radius; rings: 12; slices: 16 }
    Transform { id: place; translation: Qt.vector3d(dot.x, dot.y, dot.z) }

    components: dot.material ? [sphere, place, dot.material] : [sphere, place]
}
