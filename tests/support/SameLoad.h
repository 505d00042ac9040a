// SPDX-License-Identifier: MIT
// SameLoad.h - whether two loads left the same thing: the one comparison of
// the differential tests, the fuzz targets and the benchmark's check.
//
// "The same" is strict: every float bit for bit (so a NaN read from a file
// equals the same NaN, and 0 and -0 differ), every index, the capacity of
// every array and index list, the bounds, the mesh's material, every used
// material (with its extras) and material run, the line elements, the
// outcome and the log byte for byte. Each
// function returns an empty string when the two are the same, else what
// differs first. Needs no test framework, so fuzz targets and benchmarks use
// it as it is.
#ifndef TESSALOOM_TEST_SAMELOAD_H
#define TESSALOOM_TEST_SAMELOAD_H

#include <tessaloom/Material.h>
#include <tessaloom/Mesh.h>

#include <boost/shared_ptr.hpp>

#include <cstring>
#include <map>
#include <string>
#include <vector>

// What a load left: the mesh, everything logged, and the exception's
// message if one left the reader.
struct SObjLoad {
    boost::shared_ptr<CMesh> mesh;
    std::string log;
    bool threw = false;
    std::string message;
};

inline bool sameBytes(const void* a, const void* b, std::size_t size) {
    return size == 0 || std::memcmp(a, b, size) == 0;
}

// Same size, same capacity, same elements byte for byte. For arrays of
// floats and ints, which have no padding.
template <typename T>
bool sameArray(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && a.capacity() == b.capacity() && sameBytes(a.data(), b.data(), a.size() * sizeof(T));
}

inline std::string materialDifference(const SMaterial& a, const SMaterial& b) {
    if (a.name != b.name) return "name \"" + a.name + "\" vs \"" + b.name + "\"";
    if (a.textureFile != b.textureFile) return "texture \"" + a.textureFile + "\" vs \"" + b.textureFile + "\"";
    if (!sameBytes(&a.shininess, &b.shininess, sizeof a.shininess)) return "shininess";
    if (!sameBytes(a.ambient, b.ambient, sizeof a.ambient)) return "ambient";
    if (!sameBytes(a.diffuse, b.diffuse, sizeof a.diffuse)) return "diffuse";
    if (!sameBytes(a.specular, b.specular, sizeof a.specular)) return "specular";
    if (a.illum != b.illum) return "illum";
    if (!sameBytes(&a.dissolve, &b.dissolve, sizeof a.dissolve)) return "dissolve";
    return std::string();
}

// Two material tables as the MTL reader fills them.
inline std::string materialTableDifference(const std::map<std::string, SMaterial>& a,
                                           const std::map<std::string, SMaterial>& b) {
    if (a.size() != b.size()) return std::to_string(a.size()) + " vs " + std::to_string(b.size()) + " materials";
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first) return "material \"" + x->first + "\" vs \"" + y->first + "\"";
        const std::string difference = materialDifference(x->second, y->second);
        if (!difference.empty()) return "material \"" + x->first + "\": " + difference;
    }
    return std::string();
}

// Two extras tables as the MTL reader fills them beside the material table.
inline std::string materialExtrasTableDifference(const std::map<std::string, SMaterialExtras>& a,
                                                 const std::map<std::string, SMaterialExtras>& b) {
    if (a.size() != b.size())
        return std::to_string(a.size()) + " vs " + std::to_string(b.size()) + " materials' extras";
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first) return "extras of \"" + x->first + "\" vs \"" + y->first + "\"";
        if (!x->second.sameAs(y->second)) return "extras of \"" + x->first + "\" differ";
    }
    return std::string();
}

inline std::string meshDifference(const CMesh& a, const CMesh& b) {
    if (!sameArray(a.m_vertices, b.m_vertices)) return "positions differ";
    if (!sameArray(a.m_texCoords, b.m_texCoords)) return "texture coordinates differ";
    if (!sameArray(a.m_normals, b.m_normals)) return "normals differ";
    if (!sameBytes(&a.m_min, &b.m_min, sizeof a.m_min) || !sameBytes(&a.m_max, &b.m_max, sizeof a.m_max))
        return "bounds differ";
    if (a.m_faces.size() != b.m_faces.size() || a.m_faces.capacity() != b.m_faces.capacity())
        return "face counts or capacities differ";
    for (std::size_t i = 0; i < a.m_faces.size(); ++i) {
        const SPolygonFace& x = a.m_faces[i];
        const SPolygonFace& y = b.m_faces[i];
        if (!sameArray(x.vertIndices, y.vertIndices) || !sameArray(x.texIndices, y.texIndices) ||
            !sameArray(x.normIndices, y.normIndices))
            return "face " + std::to_string(i) + " differs";
    }
    if (a.getByteSize() != b.getByteSize()) return "byte sizes differ";
    std::string difference = materialDifference(a.m_material, b.m_material);
    if (!difference.empty()) return "materials differ: " + difference;
    if (a.m_usedMaterials.size() != b.m_usedMaterials.size() || a.m_materialRuns.size() != b.m_materialRuns.size())
        return "material runs differ";
    for (std::size_t i = 0; i < a.m_usedMaterials.size(); ++i) {
        difference = materialDifference(a.m_usedMaterials[i], b.m_usedMaterials[i]);
        if (!difference.empty()) return "used material " + std::to_string(i) + " differs: " + difference;
    }
    for (std::size_t i = 0; i < a.m_materialRuns.size(); ++i) {
        if (a.m_materialRuns[i].firstFace != b.m_materialRuns[i].firstFace ||
            a.m_materialRuns[i].material != b.m_materialRuns[i].material)
            return "material run " + std::to_string(i) + " differs";
    }
    if (a.m_usedMaterialExtras.size() != b.m_usedMaterialExtras.size()) return "used materials' extras differ";
    for (std::size_t i = 0; i < a.m_usedMaterialExtras.size(); ++i)
        if (!a.m_usedMaterialExtras[i].sameAs(b.m_usedMaterialExtras[i]))
            return "extras of used material " + std::to_string(i) + " differ";
    if (a.m_libraryFailures.size() != b.m_libraryFailures.size()) return "library failures differ";
    for (std::size_t i = 0; i < a.m_libraryFailures.size(); ++i)
        if (a.m_libraryFailures[i].path != b.m_libraryFailures[i].path ||
            a.m_libraryFailures[i].message != b.m_libraryFailures[i].message ||
            a.m_libraryFailures[i].kind != b.m_libraryFailures[i].kind)
            return "library failure " + std::to_string(i) + " differs";
    if (a.m_lines.size() != b.m_lines.size())
        return "line counts differ: " + std::to_string(a.m_lines.size()) + " vs " + std::to_string(b.m_lines.size());
    for (std::size_t i = 0; i < a.m_lines.size(); ++i) {
        const SLineElement& x = a.m_lines[i];
        const SLineElement& y = b.m_lines[i];
        if (!sameArray(x.vertIndices, y.vertIndices) || !sameArray(x.texIndices, y.texIndices) ||
            x.material != y.material)
            return "line " + std::to_string(i) + " differs";
        if (x.vertIndices.size() < 2 || x.texIndices.size() != x.vertIndices.size())
            return "line " + std::to_string(i) + " has fewer than two points or lists of unequal length";
    }
    return std::string();
}

// Outcome, log and mesh; firstName and secondName say which load is which.
inline std::string loadDifference(const SObjLoad& a, const SObjLoad& b, const char* firstName = "first",
                                  const char* secondName = "second") {
    if (a.threw != b.threw || a.message != b.message) return "outcome: \"" + a.message + "\" vs \"" + b.message + "\"";
    if (a.log != b.log)
        return std::string("log differs:\n--- ") + firstName + "\n" + a.log + "--- " + secondName + "\n" + b.log;
    if (!a.mesh || !b.mesh) return a.mesh == b.mesh ? std::string() : "one load has no mesh";
    return meshDifference(*a.mesh, *b.mesh);
}

#endif
