// SPDX-License-Identifier: MIT
// LoadOnceTessaloom.cpp - one whole-process load with Tessaloom's reader, as a
// host makes it: CObjMeshParser::parse into a new mesh, the log on (it goes to
// the standard error stream), the mesh freed before exit. The number of
// threads is whatever the process's default is (TESSALOOM_LOAD_THREADS).
#include "LoadOnce.h"

#include <tessaloom/Mesh.h>
#include <tessaloom/ObjMeshParser.h>

#include <boost/shared_ptr.hpp>

#include <exception>
#include <string>

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool wantCounts = false;
    if (!readLoadOnceArguments(argc, argv, path, wantCounts)) return 2;
    try {
        boost::shared_ptr<CMesh> mesh(new CMesh);
        CObjMeshParser::parse(mesh, path);
        if (wantCounts) {
            SLoadCounts counts;
            counts.vertices = static_cast<long long>(mesh->m_vertices.size()) - CMesh::FIRST_INDEX;
            counts.texCoords = static_cast<long long>(mesh->m_texCoords.size()) - CMesh::FIRST_INDEX;
            counts.normals = static_cast<long long>(mesh->m_normals.size()) - CMesh::FIRST_INDEX;
            counts.faces = static_cast<long long>(mesh->m_faces.size());
            for (const SPolygonFace& face : mesh->m_faces)
                counts.corners += static_cast<long long>(face.vertIndices.size());
            counts.meshBytes = static_cast<long long>(mesh->getByteSize());
            printCounts(counts);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path, e.what());
        return 1;
    }
    return 0;
}
