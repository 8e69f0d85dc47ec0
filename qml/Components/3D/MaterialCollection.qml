import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15

// The Phong materials the 3-D building blocks share: one instance per scene, handed to the
// blocks as `materials`, so a scene holds four materials however many arrows and dots it shows.
Entity {
    id: collection

    property Material white: PhongMaterial { ambient: "#b0b0b0"; diffuse: "white"; shininess: 20 }
    property Material red: PhongMaterial { ambient: "#a01010"; diffuse: "#ff2020"; shininess: 20 }
    property Material green: PhongMaterial { ambient: "#108010"; diffuse: "#20d020"; shininess: 20 }
    property Material blue: PhongMaterial { ambient: "#1010a0"; diffuse: "#2040ff"; shininess: 20 }
}
