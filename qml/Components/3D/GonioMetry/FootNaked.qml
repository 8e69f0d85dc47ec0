import QtQuick 2.15 as QQ2
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15

// The foot's skin: the mesh "Foot.obj" at scale 0.2, placed by `translation`, turned by `rotation`.
Entity {
    id: foot

    property vector3d translation: Qt.vector3d(0, 0, 0)
    property quaternion rotation: Qt.quaternion(1, 0, 0, 0)
    property real scale: 0.2
    property Material material: null

    Transform { id: place; translation: foot.translation; rotation: foot.rotation; scale: foot.scale }
    components: [place]

    Entity {
        enabled: foot.enabled
        Mesh { id: skin; source: "qrc:/qml/3dModels/Foot.obj" }
        components: foot.material ? [skin, foot.material] : [skin]
    }
}
