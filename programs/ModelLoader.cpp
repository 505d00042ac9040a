// ModelLoader.cpp - model loading for the programs.
#include "ModelLoader.h"

#include <tessaloom/ObjMeshParser.h>

boost::shared_ptr<CMesh> loadModel(const std::string& path) {
    boost::shared_ptr<CMesh> mesh(new CMesh);
    CObjMeshParser::parse(mesh, path);
    ensureNormals(*mesh);
    return mesh;
}

bool ensureNormals(CMesh& mesh) {
    if (mesh.m_normals.size() > static_cast<std::size_t>(CMesh::FIRST_INDEX)) return false;
    if (mesh.m_faces.empty()) return false;
    mesh.generateFlatNormals();
    return true;
}
