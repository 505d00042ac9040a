// SPDX-License-Identifier: MIT
// MeshArrays.cpp - faces as CSR arrays, triangles by the renderer's ear clipping.
#include "MeshArrays.h"

#include "PolygonTriangulator.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// The tests run in order: an absent corner is recognised first, and where absence is not allowed
// -1 falls through to kNoSuchEntry. size counts the placeholder, so with 8 real positions it is 9:
// index 8 becomes 7, while 0 and 9 both become -2.
std::int32_t shifted(int index, std::size_t size, bool mayBeAbsent) {
    if (mayBeAbsent && index == -1) return kNotGiven;
    if (index < CMesh::FIRST_INDEX || static_cast<std::size_t>(index) >= size) return kNoSuchEntry;
    return index - CMesh::FIRST_INDEX;
}

// The three lists are filled together; a host may have written them unequal.
std::size_t cornersOf(const SPolygonFace& face) {
    return std::min(face.vertIndices.size(), std::min(face.texIndices.size(), face.normIndices.size()));
}

// NumPy's int32 arrays hold the offsets: a mesh with more corners than that
// is refused rather than given wrapped numbers.
void checkFits(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("the mesh has more face corners than 32-bit indices can number");
}

} // namespace

// Walks faces and runs side by side in one pass, which relies on the runs being in ascending order
// of firstFace. Faces before the first run keep kNotGiven.
std::vector<std::int32_t> faceMaterials(const CMesh& mesh) {
    const std::vector<SMaterialRun>& runs = mesh.m_materialRuns;
    const std::size_t materials = mesh.m_usedMaterials.size();
    std::vector<std::int32_t> result(mesh.m_faces.size(), kNotGiven);
    std::size_t run = 0;
    std::int32_t material = kNotGiven;
    for (std::size_t f = 0; f < mesh.m_faces.size(); ++f) {
        // As the renderer reads the runs: one naming no used material means the default.
        while (run < runs.size() && runs[run].firstFace <= f) {
            // Several runs may start at one face, and the loop then leaves the last of them in
            // force: runs at faces 0, 3 and 3 with materials 0, 1 and 2 give faces 0 to 2 material
            // 0 and the later ones material 2.
            material = runs[run].material < materials ? static_cast<std::int32_t>(runs[run].material) : kNotGiven;
            ++run;
        }
        result[f] = material;
    }
    return result;
}

SFaceArrays faceArrays(const CMesh& mesh) {
    SFaceArrays arrays;
    // The corners are counted before anything is reserved, so a mesh too large for the offsets is
    // refused without the arrays being built.
    std::size_t total = 0;
    for (const SPolygonFace& face : mesh.m_faces) total += cornersOf(face);
    checkFits(total);
    checkFits(mesh.m_faces.size());
    arrays.offsets.reserve(mesh.m_faces.size() + 1);
    arrays.positions.reserve(total);
    arrays.texCoords.reserve(total);
    arrays.normals.reserve(total);
    arrays.offsets.push_back(0);
    for (const SPolygonFace& face : mesh.m_faces) {
        const std::size_t corners = cornersOf(face);
        for (std::size_t c = 0; c < corners; ++c) {
            arrays.positions.push_back(shifted(face.vertIndices[c], mesh.m_vertices.size(), false));
            arrays.texCoords.push_back(shifted(face.texIndices[c], mesh.m_texCoords.size(), true));
            arrays.normals.push_back(shifted(face.normIndices[c], mesh.m_normals.size(), true));
        }
        // Faces of 4 and 3 corners give the offsets 0, 4, 7. A face without corners repeats the
        // offset before it, so its range is empty and the numbering of the faces holds.
        arrays.offsets.push_back(static_cast<std::int32_t>(arrays.positions.size()));
    }
    arrays.materials = faceMaterials(mesh);
    return arrays;
}

STriangleArrays triangleArrays(const CMesh& mesh) {
    STriangleArrays arrays;
    checkFits(mesh.m_faces.size());
    const std::vector<std::int32_t> materials = faceMaterials(mesh);
    const std::vector<SVertex>& positions = mesh.m_vertices;
    CPolygonTriangulator triangulator;
    std::vector<SVertex> points;
    std::vector<std::int32_t> pointIndex;
    std::vector<std::uint32_t> local;
    for (std::size_t f = 0; f < mesh.m_faces.size(); ++f) {
        const SPolygonFace& face = mesh.m_faces[f];
        const std::size_t corners = cornersOf(face);
        if (corners < 3) continue;
        points.clear();
        pointIndex.clear();
        for (std::size_t c = 0; c < corners; ++c) {
            const std::int32_t index = shifted(face.vertIndices[c], positions.size(), false);
            // A corner naming no position is left out and its neighbours close up, so a pentagon
            // with one such corner is triangulated as a quad.
            if (index < 0) continue;
            // The index was shifted for Python, while positions still has its placeholder, so the
            // shift is undone for the lookup.
            points.push_back(positions[static_cast<std::size_t>(index) + CMesh::FIRST_INDEX]);
            pointIndex.push_back(index);
        }
        if (points.size() < 3) continue;
        local.clear();
        SVertex normal;
        if (!triangulator.triangulate(points.data(), points.size(), local, normal)) continue;
        checkFits(arrays.corners.size() + local.size());
        // The triangulator answers with places in points, which may have skipped corners.
        // pointIndex turns them back into position indices: with pointIndex 4, 7, 9, place 2
        // becomes 9.
        for (std::uint32_t place : local) arrays.corners.push_back(pointIndex[place]);
        for (std::size_t t = 0; t < local.size() / 3; ++t) {
            arrays.faces.push_back(static_cast<std::int32_t>(f));
            arrays.materials.push_back(materials[f]);
        }
    }
    return arrays;
}

SLineArrays lineArrays(const CMesh& mesh) {
    SLineArrays arrays;
    std::size_t total = 0;
    for (const SLineElement& line : mesh.m_lines) total += std::min(line.vertIndices.size(), line.texIndices.size());
    checkFits(total);
    arrays.offsets.push_back(0);
    for (const SLineElement& line : mesh.m_lines) {
        const std::size_t points = std::min(line.vertIndices.size(), line.texIndices.size());
        for (std::size_t p = 0; p < points; ++p) {
            arrays.positions.push_back(shifted(line.vertIndices[p], mesh.m_vertices.size(), false));
            arrays.texCoords.push_back(shifted(line.texIndices[p], mesh.m_texCoords.size(), true));
        }
        arrays.offsets.push_back(static_cast<std::int32_t>(arrays.positions.size()));
        // A line element carries its own material number, so no runs are walked here; a number
        // past the used materials means the default.
        arrays.materials.push_back(
            line.material < mesh.m_usedMaterials.size() ? static_cast<std::int32_t>(line.material) : kNotGiven);
    }
    return arrays;
}
