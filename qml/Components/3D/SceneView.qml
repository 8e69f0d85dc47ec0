import QtQuick 2.15
import QtQuick.Scene3D 2.15
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15

// The 3-D scene of a plot item: a camera looking from `cameraPosition` at `cameraCenter`, a light
// shining from the camera, the shared materials (`materials`) and the item's entities as content.
Scene3D {
    id: view
    objectName: "sceneView"

    property vector3d cameraPosition: Qt.vector3d(0, 200, 5)
    property vector3d cameraCenter: Qt.vector3d(0, 0, 0)
    property vector3d cameraUp: Qt.vector3d(0, 1, 0)
    property color clearColor: "white"
    property alias camera: sceneCamera
    property alias materials: sharedMaterials
    default property alias content: sceneRoot.data

    cameraAspectRatioMode: Scene3D.AutomaticAspectRatio

    Entity {
        id: sceneRoot

        components: [
            RenderSettings {
                activeFrameGraph: ForwardRenderer {
                    camera: sceneCamera
                    clearColor: view.clearColor
                }
            }
        ]

        Camera {
            id: sceneCamera
            projectionType: CameraLens.PerspectiveProjection
            fieldOfView: 45
            nearPlane: 0.1
            farPlane: 5000
            position: view.cameraPosition
            viewCenter: view.cameraCenter
            upVector: view.cameraUp
        }

        Entity {
            DirectionalLight {
                id: light
                color: "white"
                intensity: 0.9
                worldDirection: view.cameraCenter.minus(view.cameraPosition).normalized()
            }
            components: [light]
        }

        MaterialCollection { id: sharedMaterials }
    }
}
