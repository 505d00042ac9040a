// SPDX-License-Identifier: MIT
// ModelLoader.cpp - model loading for the programs.
#include "ModelLoader.h"

#include <tessaloom/Camera.h>
#include <tessaloom/Exception.h>
#include <tessaloom/ObjMeshParser.h>
#include <tessaloom/SceneObject.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>

void loadWithAllCpus() {
    if (std::getenv("TESSALOOM_LOAD_THREADS") == nullptr) CObjMeshParser::setLoadThreads(0);
    // A load read on one thread (a small model, or one thread chosen) takes a
    // fault for every 4 KiB of its faces' lists without huge pages.
    if (std::getenv("TESSALOOM_HUGE_PAGES") == nullptr) CObjMeshParser::setHugePageHeap(true);
}

void limitLoadMemory(unsigned long long addressSpace) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    unsigned long long memory = pages > 0 && pageSize > 0
                                    ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize)
                                    : 0;
    if (addressSpace != 0 && (memory == 0 || addressSpace < memory)) memory = addressSpace;
    CObjMeshParser::setLoadMemoryLimit(memory / 2);
}

boost::shared_ptr<CMesh> loadModel(const std::string& path) {
    // The library keeps every material it has read for the rest of the
    // process, by name: a model whose own library is missing would take the
    // colours of an earlier model's material of the same name (in a batch,
    // or the previous version of a model read again). Each model is read as
    // if it were the first. The programs run one load at a time.
    CObjMeshParser::m_materialMap.clear();
    // The extras too, or a model would take another's normal or emission map.
    CObjMeshParser::m_materialExtrasMap.clear();
    // Wireframes, curves and outlines are drawn too.
    CObjMeshParser::setReadLineElements(true);
    boost::shared_ptr<CMesh> mesh(new CMesh);
    CObjMeshParser::parse(mesh, path);
    fitFramingToFloats(mesh);
    // The programs draw through CMeshRenderer, which gives faces without
    // normals their normals itself (smooth, or flat in each face's own plane).
    dropShapelessHighlight(mesh->m_material);
    for (SMaterial& material : mesh->m_usedMaterials) dropShapelessHighlight(material);
    return mesh;
}

bool dropShapelessHighlight(SMaterial& material) {
    if (material.shininess >= 1.0f) return false;
    for (int i = 0; i < 3; ++i) material.specular[i] = 0.0f;
    return true;
}

bool checkModelFile(const std::string& path, std::string& reason) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return true;
    if (S_ISDIR(status.st_mode)) {
        reason = path + " is a directory";
        return false;
    }
    if (!S_ISREG(status.st_mode)) return true;
    std::ifstream file(path, std::ios::binary);
    unsigned char head[128];
    file.read(reinterpret_cast<char*>(head), sizeof head);
    const std::size_t length = static_cast<std::size_t>(file.gcount());
    bool utf16 = length >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF));
    // Without a byte-order mark: text of ASCII characters in UTF-16 has a
    // zero byte in every pair, always on the same side; UTF-8 text has none.
    if (!utf16 && length >= 4) {
        bool zeroFirst = true;
        bool zeroSecond = true;
        for (std::size_t i = 0; i + 1 < length; i += 2) {
            zeroFirst = zeroFirst && head[i] == 0 && head[i + 1] != 0;
            zeroSecond = zeroSecond && head[i] != 0 && head[i + 1] == 0;
        }
        utf16 = zeroFirst || zeroSecond;
    }
    if (utf16) {
        reason = path + " is UTF-16 text: save it as UTF-8";
        return false;
    }
    return true;
}

bool checkDrawableFaces(const CMesh& mesh, const std::string& path, std::string& reason) {
    bool lines = false;
    for (const SLineElement& line : mesh.m_lines) lines = lines || line.vertIndices.size() >= 2;
    if (mesh.m_faces.empty() && !lines) {
        reason = path + " holds no faces: nothing to show";
        return false;
    }
    // The positions start with the placeholder entry.
    if (mesh.m_vertices.size() <= static_cast<std::size_t>(CMesh::FIRST_INDEX)) {
        reason = path + " holds faces but no positions: nothing to show";
        return false;
    }
    bool surface = false;
    for (const SPolygonFace& face : mesh.m_faces) surface = surface || face.vertIndices.size() >= 3;
    if (!surface && !lines) {
        reason = path + " holds no face with three corners: nothing to show";
        return false;
    }
    return true;
}

bool loadShowableModel(const std::string& path, boost::shared_ptr<CMesh>& mesh, std::string& reason) {
    if (!checkModelFile(path, reason)) return false;
    try {
        mesh = loadModel(path);
    } catch (const CException& error) {
        reason = std::string("cannot read the model: ") + error.getMessage();
        return false;
    } catch (const std::bad_alloc&) {
        reason = "cannot read the model " + path + ": out of memory";
        return false;
    }
    return isShowable(path, *mesh, reason);
}

bool isShowable(const std::string& path, const CMesh& mesh, std::string& reason) {
    if (!checkDrawableFaces(mesh, path, reason)) return false;
    const float bounds[6] = {mesh.m_min.x, mesh.m_min.y, mesh.m_min.z, mesh.m_max.x, mesh.m_max.y, mesh.m_max.z};
    for (float bound : bounds) {
        if (!std::isfinite(bound)) {
            reason = path + " has coordinates that are not finite numbers: nothing to show";
            return false;
        }
    }
    // Finite bounds can still be too far apart for their distance to be a
    // number (near the float range's ends).
    const float dx = mesh.m_max.x - mesh.m_min.x;
    const float dy = mesh.m_max.y - mesh.m_min.y;
    const float dz = mesh.m_max.z - mesh.m_min.z;
    if (!std::isfinite(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz))) {
        reason = path + " spans more than can be framed: nothing to show";
        return false;
    }
    return true;
}

namespace {

bool isFinite(const SVertex& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The largest power of two that the largest coordinate may reach once fitted.
const int kFittedExponent = 20;

} // namespace

int framingShift(const boost::shared_ptr<CMesh>& mesh) {
    if (!mesh) return 0;
    CMesh& m = *mesh;
    // No positions (inverted bounds) or bounds that are not numbers: nothing
    // that scaling would make show.
    if (!(m.m_min.x <= m.m_max.x && m.m_min.y <= m.m_max.y && m.m_min.z <= m.m_max.z)) return 0;
    if (!isFinite(m.m_min) || !isFinite(m.m_max)) return 0;

    // Exactly the framing the viewer will compute.
    CSceneObject object;
    object.setMesh(mesh);
    SCamera camera;
    camera.init(object);
    const float radius = object.getRadius();
    if (std::isfinite(radius) && isFinite(camera.position) && isFinite(camera.target) && std::isfinite(camera.zNear) &&
        std::isfinite(camera.zFar))
        return 0;

    const float largest = std::fmax(std::fmax(std::fmax(std::fabs(m.m_min.x), std::fabs(m.m_max.x)),
                                              std::fmax(std::fabs(m.m_min.y), std::fabs(m.m_max.y))),
                                    std::fmax(std::fabs(m.m_min.z), std::fabs(m.m_max.z)));
    const int shift = std::ilogb(largest) - kFittedExponent;
    return shift > 0 ? shift : 0;
}

bool fitFramingToFloats(const boost::shared_ptr<CMesh>& mesh) {
    const int shift = framingShift(mesh);
    if (shift == 0) return false;
    CMesh& m = *mesh;
    // Multiplying by a power of two is exact (short of the subnormal range,
    // where coordinates that small against the largest do not show anyway)
    // and keeps the order, so the scaled bounds are the bounds of the
    // scaled positions.
    auto scale = [shift](SVertex& v) {
        v.x = std::ldexp(v.x, -shift);
        v.y = std::ldexp(v.y, -shift);
        v.z = std::ldexp(v.z, -shift);
    };
    for (SVertex& vertex : m.m_vertices) scale(vertex);
    scale(m.m_min);
    scale(m.m_max);
    return true;
}
