import QtQuick 2.15 as QQ2
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15

// The sensor unit: its housing mesh in a translucent material, placed by `translation` and turned
// by `rotation`. With `showNormalDots` it marks its own x, y and z axes with red, green and blue
// dots at distance 10.
Entity {
    id: unit

    property vector3d translation: Qt.vector3d(0, 0, 0)
    property quaternion rotation: Qt.quaternion(1, 0, 0, 0)
    property real scale: 1
    property bool showNormalDots: false
    property MaterialCollection materials: null

    Transform { id: place; translation: unit.translation; rotation: unit.rotation; scale: unit.scale }
    components: [place]

    Entity {
        Mesh { id: housing; source: "qrc:/qml/3dModels/Rivedore.obj" }
        PhongAlphaMaterial { id: shell; ambient: "#404850"; diffuse: "#8090a0"; alpha: 0.7 }
        components: [housing, shell]
    }

    Single3DvalueDot { enabled: unit.showNormalDots; x: 10; radius: 5; material: unit.materials ? unit.materials.red : null }
    Single3DvalueDot { enabled: unit.showNormalDots; y: 10; radius: 5; material: unit.materials ? unit.materials.green : null }
    Single3DvalueDot { enabled: unit.showNormalDots; z: 10; radius: 5; material: unit.materials ? unit.materials.blue : null }
}
