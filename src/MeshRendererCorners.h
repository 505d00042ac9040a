// SPDX-License-Identifier: MIT
// MeshRendererCorners.h - what the renderer's builds on one thread and in
// pieces share about the corners of faces: the table that finds a drawn
// vertex by its indices, the check of an index from a file, the file's
// normal of a corner as drawn, a face's points for the triangulator and a
// drawn vertex's record.
#ifndef TESSALOOM_MESHRENDERERCORNERS_H
#define TESSALOOM_MESHRENDERERCORNERS_H

#include "MeshRenderer.h"
#include "PolygonFace.h"
#include "Vertex.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace renderer_corners {

const std::uint32_t kNoVertex = 0xFFFFFFFFu;

// Finds the drawn vertex of a corner that the file gave a normal, by its
// (position, texture coordinate, normal) indices, so that corners shared by
// faces are one vertex, as in the file. Open addressing over a power-of-two
// table kept at most half full. Hashing, not a list per position, so that a
// file whose faces all share one position costs no more than any other.
class CCornerTable {
public:
    explicit CCornerTable(std::size_t expected) : m_size(0) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        m_slots.assign(capacity, SSlot{0, 0, 0, kNoVertex});
        m_mask = capacity - 1;
    }

    // The vertex stored for the key; kNoVertex for a new key, whose slot
    // the caller then fills through the returned reference.
    std::uint32_t& find(std::int32_t vertex, std::int32_t texCoord, std::int32_t normal) {
        if (2 * (m_size + 1) > m_slots.size()) grow();
        SSlot* slot = probe(vertex, texCoord, normal);
        if (slot->vertex == kNoVertex) {
            slot->position = vertex;
            slot->texCoord = texCoord;
            slot->normal = normal;
            ++m_size;
        }
        return slot->vertex;
    }

private:
    struct SSlot {
        std::int32_t position;
        std::int32_t texCoord;
        std::int32_t normal;
        std::uint32_t vertex; // kNoVertex: empty
    };

    static std::size_t hash(std::int32_t a, std::int32_t b, std::int32_t c) {
        std::uint64_t h = static_cast<std::uint32_t>(a) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint32_t>(b) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<std::uint32_t>(c) * 0x165667B19E3779F9ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }

    SSlot* probe(std::int32_t a, std::int32_t b, std::int32_t c) {
        std::size_t i = hash(a, b, c) & m_mask;
        for (;;) {
            SSlot& slot = m_slots[i];
            if (slot.vertex == kNoVertex || (slot.position == a && slot.texCoord == b && slot.normal == c))
                return &slot;
            i = (i + 1) & m_mask;
        }
    }

    void grow() {
        std::vector<SSlot> old(m_slots.size() * 2, SSlot{0, 0, 0, kNoVertex});
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (const SSlot& slot : old)
            if (slot.vertex != kNoVertex) *probe(slot.position, slot.texCoord, slot.normal) = slot;
    }

    std::vector<SSlot> m_slots;
    std::size_t m_mask;
    std::size_t m_size;
};

// The first drawn vertex of a position with the file's normal, and the
// indices it was made from (the texture coordinate's -1 where outside its
// array): most positions have one, found by the position's index alone,
// and only a position's others through a CCornerTable.
struct SFirstAtPosition {
    std::uint32_t vertex; // kNoVertex: none yet
    std::int32_t texKey;
    std::int32_t normIndex;
};

// The drawn vertex of a corner with the file's normal, of position vertIndex
// (inside firstAt) and the texture-coordinate key and normal index given:
// the position's first vertex where they match it, else the one others
// holds for them; make() numbers a new one where there is none yet.
template <typename TMake>
std::uint32_t vertexOfCorner(std::vector<SFirstAtPosition>& firstAt, CCornerTable& others, int vertIndex,
                             std::int32_t texKey, std::int32_t normIndex, TMake make) {
    SFirstAtPosition& first = firstAt[static_cast<std::size_t>(vertIndex)];
    if (first.vertex == kNoVertex) {
        first = SFirstAtPosition{make(), texKey, normIndex};
        return first.vertex;
    }
    if (first.texKey == texKey && first.normIndex == normIndex) return first.vertex;
    std::uint32_t& found = others.find(vertIndex, texKey, normIndex);
    if (found == kNoVertex) found = make();
    return found;
}

// An index from a file checked against its array: a negative index converts
// to a huge size_t, so one comparison rejects both ends.
inline bool inside(int index, const std::vector<SVertex>& entries) {
    return static_cast<std::size_t>(index) < entries.size();
}

// The file's normal of a corner made unit length; false for none, a zero
// normal or one from unreadable text, which light nothing: such a corner
// takes the face's normal (or a smooth one), like one without.
inline bool givenNormal(int normIndex, const std::vector<SVertex>& normals, SVertex& unit) {
    if (!inside(normIndex, normals)) return false;
    const SVertex& n = normals[static_cast<std::size_t>(normIndex)];
    const float squared = n.x * n.x + n.y * n.y + n.z * n.z;
    if (!(squared > 0.0f) || !std::isfinite(squared)) return false;
    const float scale = 1.0f / std::sqrt(squared);
    unit.set(n.x * scale, n.y * scale, n.z * scale);
    return true;
}

// The first `corners` corners of face whose positions exist, as points for
// the triangulator, with the corner each came from; false where fewer than
// three are left.
inline bool polygonPoints(const SPolygonFace& face, std::size_t corners, const std::vector<SVertex>& positions,
                          std::vector<SVertex>& points, std::vector<std::size_t>& cornerOf) {
    points.clear();
    cornerOf.clear();
    for (std::size_t c = 0; c < corners; ++c) {
        const int vertIndex = face.vertIndices[c];
        if (!inside(vertIndex, positions)) continue;
        points.push_back(positions[static_cast<std::size_t>(vertIndex)]);
        cornerOf.push_back(c);
    }
    return points.size() >= 3;
}

// A drawn vertex: its position, its normal, and the file's texture
// coordinate of texIndex, or (0, 0) for none.
inline void setVertexData(CMeshRenderer::SVertexData& vertex, const SVertex& position, const SVertex& normal,
                          int texIndex, const std::vector<SVertex>& texCoords) {
    vertex.position[0] = position.x;
    vertex.position[1] = position.y;
    vertex.position[2] = position.z;
    vertex.normal[0] = normal.x;
    vertex.normal[1] = normal.y;
    vertex.normal[2] = normal.z;
    const bool hasTexCoord = inside(texIndex, texCoords);
    vertex.texCoord[0] = hasTexCoord ? texCoords[static_cast<std::size_t>(texIndex)].x : 0.0f;
    vertex.texCoord[1] = hasTexCoord ? texCoords[static_cast<std::size_t>(texIndex)].y : 0.0f;
}

} // namespace renderer_corners

#endif
