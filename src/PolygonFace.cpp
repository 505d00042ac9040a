// SPDX-License-Identifier: MIT
#include "PolygonFace.h"

// Reserves capacity alike in the three parallel lists; their sizes stay zero.
SPolygonFace::SPolygonFace() {
    vertIndices.reserve(3);
    texIndices.reserve(3);
    normIndices.reserve(3);
}

// Corners beyond the reserved count still fit, by reallocation.
SPolygonFace::SPolygonFace(std::size_t corners) {
    vertIndices.reserve(corners);
    texIndices.reserve(corners);
    normIndices.reserve(corners);
}
