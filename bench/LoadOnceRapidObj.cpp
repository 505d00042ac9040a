// SPDX-License-Identifier: MIT
// LoadOnceRapidObj.cpp - one whole-process load with rapidobj: ParseFile,
// which reads a large file with one thread per CPU of the machine, without
// triangulation, its materials ignored (MaterialLibrary::Ignore): rapidobj
// fails a whole load on a usemtl name that its reading of the library does
// not find (" Ground" in a real scan's library, or any name when the library
// is missing), where the other loaders go on with a default material. The
// result freed before exit.
#include "LoadOnce.h"

#include <rapidobj.hpp>

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool wantCounts = false;
    if (!readLoadOnceArguments(argc, argv, path, wantCounts)) return 2;
    {
        rapidobj::Result result = rapidobj::ParseFile(path, rapidobj::MaterialLibrary::Ignore());
        if (result.error) {
            std::fprintf(stderr, "%s: %s (line %zu)\n", path, result.error.code.message().c_str(),
                         result.error.line_num);
            return 1;
        }
        if (wantCounts) {
            SLoadCounts counts;
            counts.vertices = static_cast<long long>(result.attributes.positions.size() / 3);
            counts.texCoords = static_cast<long long>(result.attributes.texcoords.size() / 2);
            counts.normals = static_cast<long long>(result.attributes.normals.size() / 3);
            for (const rapidobj::Shape& shape : result.shapes) {
                counts.faces += static_cast<long long>(shape.mesh.num_face_vertices.size());
                counts.corners += static_cast<long long>(shape.mesh.indices.size());
            }
            printCounts(counts);
        }
    }
    return 0;
}
