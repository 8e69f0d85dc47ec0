#!/usr/bin/python3
"""Writes the Wavefront OBJ meshes of the 3-D views into qml/3dModels/.

The shapes are simple stand-ins built from boxes, cylinders and wedges: the unit's housing
("Rivedore.obj", centred on the origin, its long side along x), the leg bones (along +x from the
origin, 80 units long, as the goniometry chain expects), the feet (along +x from the heel) and a
generic leg. Output is deterministic, so running the script again leaves the files unchanged.

Usage: scripts/make-meshes.py [output folder]
"""

import math
import os
import sys


class Mesh:
    def __init__(self):
        self.vertices = []
        self.normals = []
        self.faces = []  # lists of (vertex index, normal index), 1-based

    def quad(self, a, b, c, d):
        self.polygon([a, b, c, d])

    def polygon(self, points):
        # Face normal from the first three corners (counter-clockwise seen from outside).
        ux, uy, uz = (points[1][i] - points[0][i] for i in range(3))
        vx, vy, vz = (points[2][i] - points[0][i] for i in range(3))
        n = (uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx)
        length = math.sqrt(sum(c * c for c in n)) or 1.0
        self.normals.append(tuple(c / length for c in n))
        ni = len(self.normals)
        face = []
        for p in points:
            self.vertices.append(p)
            face.append((len(self.vertices), ni))
        self.faces.append(face)

    def box(self, x0, x1, y0, y1, z0, z1):
        self.quad((x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1))  # +z
        self.quad((x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0))  # -z
        self.quad((x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1))  # +x
        self.quad((x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0))  # -x
        self.quad((x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0))  # +y
        self.quad((x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1))  # -y

    def cylinder_x(self, x0, x1, r0, r1, segments=16):
        """A closed frustum along x from x0 (radius r0) to x1 (radius r1)."""
        ring = [(math.cos(2 * math.pi * k / segments), math.sin(2 * math.pi * k / segments))
                for k in range(segments)]
        for k in range(segments):
            c0, s0 = ring[k]
            c1, s1 = ring[(k + 1) % segments]
            self.quad((x0, r0 * c0, r0 * s0), (x0, r0 * c1, r0 * s1),
                      (x1, r1 * c1, r1 * s1), (x1, r1 * c0, r1 * s0))
        self.polygon([(x1, r1 * c, r1 * s) for c, s in ring])
        self.polygon([(x0, r0 * c, r0 * s) for c, s in reversed(ring)])

    def text(self, name):
        lines = ["# " + name + ": placeholder mesh written by scripts/make-meshes.py", "o " + name]
        lines += ["v %.4f %.4f %.4f" % v for v in self.vertices]
        lines += ["vn %.4f %.4f %.4f" % n for n in self.normals]
        lines += ["f " + " ".join("%d//%d" % corner for corner in face) for face in self.faces]
        return "\n".join(lines) + "\n"


def housing():
    m = Mesh()
    m.box(-20, 20, -12.5, 12.5, -5, 5)
    # A raised button on the top face marks the unit's +z side.
    m.box(8, 14, -3, 3, 5, 7)
    return m


def bone(length, head, shaft):
    m = Mesh()
    m.cylinder_x(0, length * 0.1, head, shaft)
    m.cylinder_x(length * 0.1, length * 0.9, shaft, shaft)
    m.cylinder_x(length * 0.9, length, shaft, head)
    return m


def foot(scale):
    """Heel at the origin, toes along +x, sole at y = 0."""
    m = Mesh()
    m.box(0, 18 * scale, 0, 8 * scale, -5 * scale, 5 * scale)
    m.box(18 * scale, 28 * scale, 0, 4 * scale, -5.5 * scale, 5.5 * scale)
    return m


def leg():
    m = Mesh()
    m.cylinder_x(0, 80, 7, 5)
    m.cylinder_x(80, 160, 5, 3)
    return m


MESHES = {
    "Rivedore.obj": housing,
    "leftupperleg.obj": lambda: bone(80, 6, 4),
    "rightupperleg.obj": lambda: bone(80, 6, 4),
    "leftlowerleg.obj": lambda: bone(80, 5, 3),
    "rightlowerleg.obj": lambda: bone(80, 5, 3),
    "leftFoot.obj": lambda: foot(1.0),
    "Foot.obj": lambda: foot(5.0),
    "Leg.obj": leg,
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "qml", "3dModels")
    os.makedirs(out, exist_ok=True)
    for name, make in sorted(MESHES.items()):
        path = os.path.join(out, name)
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(make().text(os.path.splitext(name)[0]))
        print("wrote " + path)


if __name__ == "__main__":
    main()
