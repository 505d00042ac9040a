// SPDX-License-Identifier: MIT
// PolygonFace.h - one polygon of a mesh as three parallel index lists.
#ifndef TESSALOOM_POLYGONFACE_H
#define TESSALOOM_POLYGONFACE_H

#include "Export.h"

#include <cstddef>
#include <vector>

// Indices address CMesh's arrays directly (entry 0 is the placeholder). -1 as
// a texture-coordinate or normal index means the file gave none. Indices are
// not range-checked when stored: every consumer must check them where used.
struct TESSALOOM_API SPolygonFace {
    // Empty lists, each with room for three corners, so triangles never
    // reallocate.
    SPolygonFace();
    // Empty lists, each with room for exactly corners corners, so that a
    // polygon read whole is stored without a reallocation.
    explicit SPolygonFace(std::size_t corners);

    // Appends one corner to all three lists.
    void addVertTexNorm(int vertIndex, int texIndex, int normIndex) {
        vertIndices.push_back(vertIndex);
        texIndices.push_back(texIndex);
        normIndices.push_back(normIndex);
    }

    std::vector<int> vertIndices;
    std::vector<int> texIndices;
    std::vector<int> normIndices;
};

#endif
