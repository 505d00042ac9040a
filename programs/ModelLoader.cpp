// ModelLoader.cpp - model loading for the programs.
#include "ModelLoader.h"

#include <tessaloom/Exception.h>
#include <tessaloom/ObjMeshParser.h>

#include <cmath>
#include <cstdlib>
#include <new>

void loadWithAllCpus() {
    if (std::getenv("TESSALOOM_LOAD_THREADS") == nullptr) CObjMeshParser::setLoadThreads(0);
}

boost::shared_ptr<CMesh> loadModel(const std::string& path) {
    boost::shared_ptr<CMesh> mesh(new CMesh);
    CObjMeshParser::parse(mesh, path);
    ensureNormals(*mesh);
    dropShapelessHighlight(mesh->m_material);
    return mesh;
}

bool ensureNormals(CMesh& mesh) {
    if (mesh.m_normals.size() > static_cast<std::size_t>(CMesh::FIRST_INDEX)) return false;
    if (mesh.m_faces.empty()) return false;
    mesh.generateFlatNormals();
    return true;
}

bool dropShapelessHighlight(SMaterial& material) {
    if (material.shininess >= 1.0f) return false;
    for (int i = 0; i < 3; ++i) material.specular[i] = 0.0f;
    return true;
}

bool loadShowableModel(const std::string& path, boost::shared_ptr<CMesh>& mesh, std::string& reason) {
    try {
        mesh = loadModel(path);
    } catch (const CException& error) {
        reason = std::string("cannot read the model: ") + error.getMessage();
        return false;
    } catch (const std::bad_alloc&) {
        reason = "cannot read the model " + path + ": out of memory";
        return false;
    }
    if (mesh->m_faces.empty()) {
        reason = path + " holds no faces: nothing to show";
        return false;
    }
    const float bounds[6] = {mesh->m_min.x, mesh->m_min.y, mesh->m_min.z, mesh->m_max.x, mesh->m_max.y, mesh->m_max.z};
    for (float bound : bounds) {
        if (!std::isfinite(bound)) {
            reason = path + " has coordinates that are not finite numbers: nothing to show";
            return false;
        }
    }
    // Finite bounds can still be too far apart for their distance to be a
    // number (near the float range's ends).
    const float dx = mesh->m_max.x - mesh->m_min.x;
    const float dy = mesh->m_max.y - mesh->m_min.y;
    const float dz = mesh->m_max.z - mesh->m_min.z;
    if (!std::isfinite(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz))) {
        reason = path + " spans more than can be framed: nothing to show";
        return false;
    }
    return true;
}
