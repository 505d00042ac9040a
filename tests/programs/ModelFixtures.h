// SPDX-License-Identifier: MIT
// ModelFixtures.h - small OBJ/MTL texts for the program tests.
#ifndef TESSALOOM_TEST_MODELFIXTURES_H
#define TESSALOOM_TEST_MODELFIXTURES_H

#include <cmath>
#include <sstream>
#include <string>

// A cube of side 2 centred at (0, lift, 0), with one normal per face and,
// when textured, texture coordinates on every face. header goes first (the
// mtllib and usemtl lines).
inline std::string cubeObj(const std::string& header, bool textured, float lift = 0.0f) {
    std::ostringstream obj;
    obj << header;
    const int corners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                               {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    for (const auto& c : corners)
        obj << "v " << c[0] << " " << (static_cast<float>(c[1]) + lift) << " " << c[2] << "\n";
    obj << "vn 0 0 -1\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\nvn 0 1 0\nvn 0 -1 0\n";
    if (textured) obj << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    // Counter-clockwise seen from outside.
    const int faces[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 5, 8, 4}, {2, 3, 7, 6}, {4, 8, 7, 3}, {1, 2, 6, 5}};
    for (int f = 0; f < 6; ++f) {
        obj << "f";
        for (int k = 0; k < 4; ++k) {
            obj << " " << faces[f][k];
            if (textured)
                obj << "/" << (k + 1) << "/" << (f + 1);
            else
                obj << "//" << (f + 1);
        }
        obj << "\n";
    }
    return obj.str();
}

// A UV sphere of radius 1 without normals, as scans and CAD exports come:
// stacks rings of quads between two poles of triangles, every point written
// once, wound outwards.
inline std::string sphereWithoutNormalsObj(int stacks, int slices) {
    std::ostringstream obj;
    obj << "v 0 1 0\n";
    for (int i = 1; i < stacks; ++i) {
        const double theta = M_PI * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double phi = 2.0 * M_PI * j / slices;
            obj << "v " << std::sin(theta) * std::cos(phi) << " " << std::cos(theta) << " "
                << std::sin(theta) * std::sin(phi) << "\n";
        }
    }
    obj << "v 0 -1 0\n";
    auto at = [slices](int ring, int j) { return 2 + (ring - 1) * slices + (j % slices); };
    const int bottom = 2 + (stacks - 1) * slices;
    for (int j = 0; j < slices; ++j) {
        obj << "f 1 " << at(1, j + 1) << " " << at(1, j) << "\n";
        for (int i = 1; i + 1 < stacks; ++i)
            obj << "f " << at(i, j) << " " << at(i, j + 1) << " " << at(i + 1, j + 1) << " " << at(i + 1, j) << "\n";
        obj << "f " << bottom << " " << at(stacks - 1, j) << " " << at(stacks - 1, j + 1) << "\n";
    }
    return obj.str();
}

inline std::string colourMtl(const std::string& name, float r, float g, float b, const std::string& texture = "") {
    std::ostringstream mtl;
    // A material library must open with a comment.
    mtl << "# test material\nnewmtl " << name << "\nKa 0 0 0\nKd " << r << " " << g << " " << b
        << "\nKs 0.2 0.2 0.2\nNs 20\n";
    if (!texture.empty()) mtl << "map_Kd " << texture << "\n";
    return mtl.str();
}

#endif
