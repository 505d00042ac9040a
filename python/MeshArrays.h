// SPDX-License-Identifier: MIT
// MeshArrays.h - a loaded mesh's faces in the flat layouts NumPy users expect.
//
// Python sees the mesh's arrays without the placeholder entry 0, so every
// index is shifted down by one: index i of the file's 1-based numbering is
// i - 1 here. -1 stands for "not given" (a face corner without texture
// coordinate or normal, a face before any material); an index that names no
// entry of its array (the library keeps what files write, unchecked) becomes
// -2, so that no consumer reads outside the arrays by trusting one.
#ifndef TESSALOOM_PYTHON_MESHARRAYS_H
#define TESSALOOM_PYTHON_MESHARRAYS_H

#include <tessaloom/Mesh.h>

#include <cstdint>
#include <vector>

const std::int32_t kNotGiven = -1;
const std::int32_t kNoSuchEntry = -2;

// The faces in compressed-sparse-row form: the corners of face k are
// offsets[k] up to offsets[k + 1] of the three corner arrays.
struct SFaceArrays {
    std::vector<std::int32_t> offsets; // one more than the faces
    std::vector<std::int32_t> positions;
    std::vector<std::int32_t> texCoords;
    std::vector<std::int32_t> normals;
    std::vector<std::int32_t> materials; // per face, into CMesh::m_usedMaterials; -1 for the default
};
SFaceArrays faceArrays(const CMesh& mesh);

// The triangles the renderer draws: each face with three or more corners
// that name a position, split in its own plane by the renderer's ear
// clipping, in face order; degenerate faces give none.
struct STriangleArrays {
    std::vector<std::int32_t> corners;   // three position indices a triangle
    std::vector<std::int32_t> faces;     // the face of each triangle
    std::vector<std::int32_t> materials; // as SFaceArrays::materials
};
STriangleArrays triangleArrays(const CMesh& mesh);

// The "l" elements (polylines) in the same layout: the points of line k are
// offsets[k] up to offsets[k + 1] of positions and texCoords.
struct SLineArrays {
    std::vector<std::int32_t> offsets;
    std::vector<std::int32_t> positions;
    std::vector<std::int32_t> texCoords;
    std::vector<std::int32_t> materials;
};
SLineArrays lineArrays(const CMesh& mesh);

// The material of every face, as SFaceArrays::materials.
std::vector<std::int32_t> faceMaterials(const CMesh& mesh);

#endif
