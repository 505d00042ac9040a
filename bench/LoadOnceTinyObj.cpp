// SPDX-License-Identifier: MIT
// LoadOnceTinyObj.cpp - one whole-process load with tinyobjloader, asked for
// the least work it can do (no triangulation, no fallback vertex colours),
// as the in-process load benchmark asks it; the result freed before exit.
#include "LoadOnce.h"

#include <tiny_obj_loader.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool wantCounts = false;
    if (!readLoadOnceArguments(argc, argv, path, wantCounts)) return 2;
    const std::string file(path);
    const std::size_t slash = file.rfind('/');
    const std::string base = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning;
        std::string error;
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, path,
                              base.empty() ? nullptr : base.c_str(), false, false)) {
            std::fprintf(stderr, "%s: %s\n", path, error.c_str());
            return 1;
        }
        if (wantCounts) {
            SLoadCounts counts;
            counts.vertices = static_cast<long long>(attrib.vertices.size() / 3);
            counts.texCoords = static_cast<long long>(attrib.texcoords.size() / 2);
            counts.normals = static_cast<long long>(attrib.normals.size() / 3);
            for (const tinyobj::shape_t& shape : shapes) {
                counts.faces += static_cast<long long>(shape.mesh.num_face_vertices.size());
                counts.corners += static_cast<long long>(shape.mesh.indices.size());
            }
            printCounts(counts);
        }
    }
    return 0;
}
