import QtQuick 2.15 as QQ2
import Qt3D.Core 2.15

// The scene's axes as dots: a white centre and red, green and blue dots at 25 along x, y and z.
Entity {
    id: dots

    property real distance: 25
    property MaterialCollection materials: null

    Single3DvalueDot { radius: 2; material: dots.materials ? dots.materials.white : null }
    Single3DvalueDot { x: dots.distance; radius: 2; material: dots.materials ? dots.materials.red : null }
    Single3DvalueDot { y: dots.distance; radius: 2; material: dots.materials ? dots.materials.green : null }
    Single3DvalueDot { z: dots.distance; radius: 2; material: dots.materials ? dots.materials.blue : null }
}
