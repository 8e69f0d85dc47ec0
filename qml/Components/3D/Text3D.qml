import QtQuick 2.15 as QQ2
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15

// Extruded text at (x, y, z).
Entity {
    id: label

    property string text: "3D text"
    property real x: 0
    property real y: 0
    property real z: 0
    property real depth: 1
    property real scale: 5
    property Material material: null

    ExtrudedTextMesh { id: textMesh; text: label.text; depth: label.depth; font.family: "DejaVu Sans" }
    Transform { id: place; translation: Qt.vector3d(label.x, label.y, label.z); scale: label.scale }

    components: label.material ? [textMesh, place, label.material] : [textMesh, place]
}
