// SPDX-License-Identifier: MIT
// LoadOnceFastObj.cpp - one whole-process load with fast_obj (one thread):
// fast_obj_read, the mesh destroyed before exit. fast_obj keeps a dummy
// entry at index 0 of its positions, texture coordinates and normals; the
// counts leave it out.
#include "LoadOnce.h"

#include <fast_obj.h>

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool wantCounts = false;
    if (!readLoadOnceArguments(argc, argv, path, wantCounts)) return 2;
    fastObjMesh* mesh = fast_obj_read(path);
    if (mesh == nullptr) {
        std::fprintf(stderr, "%s: fast_obj could not read it\n", path);
        return 1;
    }
    if (wantCounts) {
        SLoadCounts counts;
        counts.vertices = static_cast<long long>(mesh->position_count) - 1;
        counts.texCoords = static_cast<long long>(mesh->texcoord_count) - 1;
        counts.normals = static_cast<long long>(mesh->normal_count) - 1;
        counts.faces = static_cast<long long>(mesh->face_count);
        counts.corners = static_cast<long long>(mesh->index_count);
        printCounts(counts);
    }
    fast_obj_destroy(mesh);
    return 0;
}
