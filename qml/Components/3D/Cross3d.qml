import QtQuick 2.15 as QQ2
import Qt3D.Core 2.15
import Qt3D.Render 2.15

// Three arrows along x (red), y (green) and z (blue) whose lengths are the given values times
// `valueScale`, around a white sphere, placed by `translation` and turned by `rotation`.
Entity {
    id: cross

    property real xLength: 1
    property real yLength: 1
    property real zLength: 1
    property real valueScale: 10
    property vector3d translation: Qt.vector3d(0, 0, 0)
    property quaternion rotation: Qt.quaternion(1, 0, 0, 0)
    property MaterialCollection materials: null

    Transform { id: place; translation: cross.translation; rotation: cross.rotation }
    components: [place]

    Single3DvalueDot { radius: 1.5; material: cross.materials ? cross.materials.white : null }

    // Arrows point along y; the x arrow is turned about z, the z arrow about x.
    Entity {
        Transform { id: toX; rotationZ: -90 }
        components: [toX]
        Arrow { length: cross.xLength * cross.valueScale; material: cross.materials ? cross.materials.red : null }
    }
    Arrow { length: cross.yLength * cross.valueScale; material: cross.materials ? cross.materials.green : null }
    Entity {
        Transform { id: toZ; rotationX: 90 }
        components: [toZ]
        Arrow { length: cross.zLength * cross.valueScale; material: cross.materials ? cross.materials.blue : null }
    }
}
