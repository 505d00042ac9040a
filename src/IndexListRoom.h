// SPDX-License-Identifier: MIT
// IndexListRoom.h - what a load knows of the index lists of the faces it
// made: their room all together, and which faces have room left over.
//
// Every face of a load is made by the reader, which sees each face's lists
// when they are complete. Tallying them there gives the closing steps the
// mesh's size before trimming without a pass over millions of faces, and
// tells them the few faces that trimming changes at all: a face starts with
// room for three corners and one of more corners gets exactly its count, so
// only faces of fewer than three corners have room left.
#ifndef TESSALOOM_INDEXLISTROOM_H
#define TESSALOOM_INDEXLISTROOM_H

#include "PolygonFace.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SIndexListRoom {
    // Entries reserved in the three lists of every face tallied.
    std::int64_t capacity = 0;
    // Positions in m_faces of the faces whose lists hold more room than
    // entries, in increasing order.
    std::vector<std::size_t> facesWithRoom;

    // Tallies the complete face at position index of m_faces.
    void addFace(const SPolygonFace& face, std::size_t index) {
        const std::size_t room = face.vertIndices.capacity() + face.texIndices.capacity() + face.normIndices.capacity();
        const std::size_t used = face.vertIndices.size() + face.texIndices.size() + face.normIndices.size();
        capacity += static_cast<std::int64_t>(room);
        if (room != used) facesWithRoom.push_back(index);
    }

    // Adds a tally of faces made apart, whose positions count from offset.
    void append(const SIndexListRoom& other, std::size_t offset) {
        capacity += other.capacity;
        for (std::size_t index : other.facesWithRoom) facesWithRoom.push_back(offset + index);
    }
};

#endif
