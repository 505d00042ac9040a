// SPDX-License-Identifier: MIT
// ObjIndexListTally.h - what a load knows of the index lists of the faces it
// made: their capacity all together, and which faces have capacity to spare.
//
// Every face of a load is made by the reader, which sees each face's lists
// when they are complete. Tallying them there gives the closing steps the
// mesh's size before trimming without a pass over millions of faces, and
// tells them the few faces that trimming changes at all: a face starts with
// capacity for three corners and one of more corners gets exactly its
// count, so only faces of fewer than three corners have capacity to spare.
#ifndef TESSALOOM_OBJINDEXLISTTALLY_H
#define TESSALOOM_OBJINDEXLISTTALLY_H

#include "PolygonFace.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SObjIndexListTally {
    // Entries reserved in the three lists of every face tallied.
    std::int64_t capacity = 0;
    // Positions in m_faces of the faces whose lists hold more capacity than
    // entries, in increasing order.
    std::vector<std::size_t> facesWithSpareCapacity;

    // Tallies the complete face at position index of m_faces.
    void addFace(const SPolygonFace& face, std::size_t index) {
        const std::size_t reserved =
            face.vertIndices.capacity() + face.texIndices.capacity() + face.normIndices.capacity();
        const std::size_t used = face.vertIndices.size() + face.texIndices.size() + face.normIndices.size();
        capacity += static_cast<std::int64_t>(reserved);
        if (reserved != used) facesWithSpareCapacity.push_back(index);
    }

    // Adds a tally of faces made apart, whose positions count from offset.
    void append(const SObjIndexListTally& other, std::size_t offset) {
        capacity += other.capacity;
        for (std::size_t index : other.facesWithSpareCapacity) facesWithSpareCapacity.push_back(offset + index);
    }
};

#endif
