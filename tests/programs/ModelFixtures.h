// ModelFixtures.h - small OBJ/MTL texts for the program tests.
#ifndef TESSALOOM_TEST_MODELFIXTURES_H
#define TESSALOOM_TEST_MODELFIXTURES_H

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
    for (const auto& c : corners) obj << "v " << c[0] << " " << (static_cast<float>(c[1]) + lift) << " " << c[2] << "\n";
    obj << "vn 0 0 -1\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\nvn 0 1 0\nvn 0 -1 0\n";
    if (textured) obj << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    // Counter-clockwise seen from outside.
    const int faces[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 5, 8, 4}, {2, 3, 7, 6}, {4, 8, 7, 3}, {1, 2, 6, 5}};
    for (int f = 0; f < 6; ++f) {
        obj << "f";
        for (int k = 0; k < 4; ++k) {
            obj << " " << faces[f][k];
            if (textured) obj << "/" << (k + 1) << "/" << (f + 1);
            else obj << "//" << (f + 1);
        }
        obj << "\n";
    }
    return obj.str();
}

inline std::string colourMtl(const std::string& name, float r, float g, float b, const std::string& texture = "") {
    std::ostringstream mtl;
    // A material library must open with a comment.
    mtl << "# test material\nnewmtl " << name << "\nKa 0 0 0\nKd " << r << " " << g << " " << b << "\nKs 0.2 0.2 0.2\nNs 20\n";
    if (!texture.empty()) mtl << "map_Kd " << texture << "\n";
    return mtl.str();
}

#endif
