// SPDX-License-Identifier: MIT
// LoadOnceAssimp.cpp - one whole-process load with assimp: a new importer,
// ReadFile without post-processing steps, the scene freed with the importer
// before exit. assimp keeps one vertex per corner; vertices counts those.
#include "LoadOnce.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool wantCounts = false;
    if (!readLoadOnceArguments(argc, argv, path, wantCounts)) return 2;
    {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (scene == nullptr) {
            std::fprintf(stderr, "%s: %s\n", path, importer.GetErrorString());
            return 1;
        }
        if (wantCounts) {
            SLoadCounts counts;
            for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
                const aiMesh* mesh = scene->mMeshes[i];
                counts.vertices += mesh->mNumVertices;
                counts.faces += mesh->mNumFaces;
                for (unsigned f = 0; f < mesh->mNumFaces; ++f) counts.corners += mesh->mFaces[f].mNumIndices;
            }
            printCounts(counts);
        }
    }
    return 0;
}
