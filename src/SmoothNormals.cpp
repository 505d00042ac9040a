// SPDX-License-Identifier: MIT
#include "SmoothNormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const std::uint32_t kNone = 0xFFFFFFFFu;

std::uint32_t bitsOf(float value) {
    value += 0.0f; // -0 and +0 are the same point
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The first position index of each distinct point, by its coordinates'
// bits: open addressing over a power-of-two table at most half full. A slot
// holds only the index (the coordinates are the positions'), so that the
// table of a million points stays in the cache.
class CPointTable {
public:
    CPointTable(const SVertex* positions, std::size_t expected) : m_positions(positions) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        m_slots.assign(capacity, kNone);
        m_mask = capacity - 1;
    }

    // The first index seen with the coordinates of index; index itself
    // when they are new. Called at most once per index, for at most the
    // expected number of indices.
    std::uint32_t find(std::uint32_t index) {
        const SVertex& point = m_positions[index];
        const std::uint32_t x = bitsOf(point.x), y = bitsOf(point.y), z = bitsOf(point.z);
        std::uint64_t h = x * 0x9E3779B97F4A7C15ull;
        h ^= y * 0xC2B2AE3D27D4EB4Full;
        h ^= z * 0x165667B19E3779F9ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        for (std::size_t i = static_cast<std::size_t>(h) & m_mask;; i = (i + 1) & m_mask) {
            std::uint32_t& slot = m_slots[i];
            if (slot == kNone) {
                slot = index;
                return index;
            }
            const SVertex& other = m_positions[slot];
            if (bitsOf(other.x) == x && bitsOf(other.y) == y && bitsOf(other.z) == z) return slot;
        }
    }

private:
    const SVertex* m_positions;
    std::vector<std::uint32_t> m_slots; // position indices; kNone: empty
    std::size_t m_mask;
};

// acos to within 7e-5 radians (Abramowitz and Stegun 4.4.45): the weights
// need no more, and a million triangles' three corners each call it. In
// double, so that the tiny angles of a fan of thousands of triangles keep
// their weight (relatively as exact: near 1 the square root decides).
double approximateAcos(double x) {
    x = std::min(1.0, std::max(-1.0, x));
    const double a = std::fabs(x);
    const double r = std::sqrt(1.0 - a) * (1.5707288 + a * (-0.2121144 + a * (0.0742610 + a * -0.0187293)));
    return x >= 0.0 ? r : M_PI - r;
}

// The angle between the vectors u and v, of lengths lu and lv; 0 when one
// has no length.
float angleBetween(const double* u, double lu, const double* v, double lv) {
    if (!(lu > 0.0) || !(lv > 0.0)) return 0.0f;
    const double cosine = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv);
    return static_cast<float>(approximateAcos(cosine));
}

struct SHalfEdge {
    std::uint32_t far;  // the larger point of the edge
    std::uint32_t edge; // 3 t + i: from corner i of triangle t to the next corner
};

} // namespace

void CSmoothNormals::compute(const SVertex* positions, std::size_t positionCount, const std::uint32_t* corners,
                             const SVertex* faceNormals, std::size_t triangleCount, float creaseAngle) {
    const std::size_t cornerCount = 3 * triangleCount;
    m_groupOfCorner.clear();
    m_groupNormals.clear();
    weld(positions, positionCount, corners, cornerCount);
    m_parent.resize(cornerCount);
    for (std::size_t c = 0; c < cornerCount; ++c) m_parent[c] = static_cast<std::uint32_t>(c);
    joinAtEdges(faceNormals, triangleCount, creaseAngle);
    std::vector<std::uint32_t>().swap(m_point);
    sumGroups(positions, corners, faceNormals, triangleCount);
    std::vector<std::uint32_t>().swap(m_parent);
}

void CSmoothNormals::weld(const SVertex* positions, std::size_t positionCount, const std::uint32_t* corners,
                          std::size_t cornerCount) {
    std::vector<std::uint32_t> pointOfPosition(positionCount, kNone);
    CPointTable table(positions, std::min(positionCount, cornerCount));
    m_point.resize(cornerCount);
    for (std::size_t c = 0; c < cornerCount; ++c) {
        const std::uint32_t position = corners[c];
        std::uint32_t& point = pointOfPosition[position];
        if (point == kNone) point = table.find(position);
        m_point[c] = point;
    }
}

std::uint32_t CSmoothNormals::root(std::uint32_t corner) {
    while (m_parent[corner] != corner) {
        m_parent[corner] = m_parent[m_parent[corner]]; // path halving
        corner = m_parent[corner];
    }
    return corner;
}

// The smaller root wins, so that every corner's root comes before it.
void CSmoothNormals::join(std::uint32_t a, std::uint32_t b) {
    a = root(a);
    b = root(b);
    if (a < b)
        m_parent[b] = a;
    else if (b < a)
        m_parent[a] = b;
}

void CSmoothNormals::joinAtEdges(const SVertex* faceNormals, std::size_t triangleCount, float creaseAngle) {
    const std::size_t cornerCount = 3 * triangleCount;
    // Faces meet smoothly when the cosine of their normals' angle is at
    // least this; 180 degrees and more lets everything through.
    const float limit = creaseAngle >= 180.0f ? -2.0f
                        : creaseAngle > 0.0f  ? static_cast<float>(std::cos(creaseAngle * M_PI / 180.0))
                                              : 2.0f;
    auto next = [](std::uint32_t c) { return c % 3 == 2 ? c - 2 : c + 1; };

    // Every edge under its smaller point (counting sort), then the edges of
    // each point sorted by their other point: equal neighbours are one edge.
    std::size_t pointCount = 0;
    for (std::uint32_t point : m_point) pointCount = std::max<std::size_t>(pointCount, point + 1u);
    std::vector<std::uint32_t> start(pointCount + 1, 0);
    for (std::uint32_t c = 0; c < cornerCount; ++c) {
        const std::uint32_t a = m_point[c], b = m_point[next(c)];
        if (a != b) ++start[std::min(a, b) + 1];
    }
    for (std::size_t p = 0; p < pointCount; ++p) start[p + 1] += start[p];
    std::vector<SHalfEdge> edges(start[pointCount]);
    {
        std::vector<std::uint32_t> cursor(start.begin(), start.end() - 1);
        for (std::uint32_t c = 0; c < cornerCount; ++c) {
            const std::uint32_t a = m_point[c], b = m_point[next(c)];
            if (a != b) edges[cursor[std::min(a, b)]++] = SHalfEdge{std::max(a, b), c};
        }
    }

    auto smoothly = [&](std::uint32_t e, std::uint32_t f) {
        const SVertex& m = faceNormals[e / 3];
        const SVertex& n = faceNormals[f / 3];
        // Faces of one polygon share its normal exactly, whatever rounding
        // does to the cosine.
        if (m.x == n.x && m.y == n.y && m.z == n.z) return true;
        return m.x * n.x + m.y * n.y + m.z * n.z >= limit;
    };
    auto joinEdges = [&](std::uint32_t e, std::uint32_t f) {
        if (!smoothly(e, f)) return;
        const std::uint32_t e2 = next(e), f2 = next(f);
        if (m_point[e] == m_point[f]) {
            join(e, f);
            join(e2, f2);
        } else {
            join(e, f2);
            join(e2, f);
        }
    };
    auto byFar = [](const SHalfEdge& a, const SHalfEdge& b) { return a.far < b.far; };

    for (std::size_t p = 0; p < pointCount; ++p) {
        SHalfEdge* first = edges.data() + start[p];
        SHalfEdge* last = edges.data() + start[p + 1];
        const std::size_t count = static_cast<std::size_t>(last - first);
        if (count < 2) continue;
        if (count <= 16) {
            for (SHalfEdge* i = first + 1; i < last; ++i) {
                const SHalfEdge moved = *i;
                SHalfEdge* j = i;
                for (; j > first && (j - 1)->far > moved.far; --j) *j = *(j - 1);
                *j = moved;
            }
        } else {
            std::sort(first, last, byFar);
        }
        for (SHalfEdge* run = first; run < last;) {
            SHalfEdge* end = run + 1;
            while (end < last && end->far == run->far) ++end;
            // An edge of more than two faces: each face against the ones
            // before it while that stays cheap, else against the first.
            const std::size_t faces = static_cast<std::size_t>(end - run);
            for (SHalfEdge* f = run + 1; f < end; ++f) {
                if (faces <= 8) {
                    for (SHalfEdge* e = run; e < f; ++e) joinEdges(e->edge, f->edge);
                } else {
                    joinEdges(run->edge, f->edge);
                }
            }
            run = end;
        }
    }
}

void CSmoothNormals::sumGroups(const SVertex* positions, const std::uint32_t* corners, const SVertex* faceNormals,
                               std::size_t triangleCount) {
    const std::size_t cornerCount = 3 * triangleCount;
    // Groups numbered in the order of their first corner, which is the
    // root, in place: a corner's parent comes before it and is in its set,
    // so by the time the corner is reached the parent's entry holds the
    // set's group.
    std::uint32_t groups = 0;
    for (std::uint32_t c = 0; c < cornerCount; ++c) {
        const std::uint32_t parent = m_parent[c];
        m_parent[c] = parent == c ? groups++ : m_parent[parent];
    }
    m_groupOfCorner.swap(m_parent);

    std::vector<float> sums(3 * static_cast<std::size_t>(groups), 0.0f);
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const SVertex& p0 = positions[corners[3 * t]];
        const SVertex& p1 = positions[corners[3 * t + 1]];
        const SVertex& p2 = positions[corners[3 * t + 2]];
        // In double: differences of large coordinates stay finite.
        const double e0[3] = {static_cast<double>(p1.x) - p0.x, static_cast<double>(p1.y) - p0.y,
                              static_cast<double>(p1.z) - p0.z};
        const double e1[3] = {static_cast<double>(p2.x) - p1.x, static_cast<double>(p2.y) - p1.y,
                              static_cast<double>(p2.z) - p1.z};
        const double e2[3] = {static_cast<double>(p0.x) - p2.x, static_cast<double>(p0.y) - p2.y,
                              static_cast<double>(p0.z) - p2.z};
        const double l0 = std::sqrt(e0[0] * e0[0] + e0[1] * e0[1] + e0[2] * e0[2]);
        const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        const double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
        const double b0[3] = {-e0[0], -e0[1], -e0[2]};
        const double b1[3] = {-e1[0], -e1[1], -e1[2]};
        const double b2[3] = {-e2[0], -e2[1], -e2[2]};
        const float angles[3] = {angleBetween(e0, l0, b2, l2), angleBetween(e1, l1, b0, l0),
                                 angleBetween(e2, l2, b1, l1)};
        const SVertex& n = faceNormals[t];
        for (int i = 0; i < 3; ++i) {
            float* sum = &sums[3 * static_cast<std::size_t>(m_groupOfCorner[3 * t + i])];
            sum[0] += angles[i] * n.x;
            sum[1] += angles[i] * n.y;
            sum[2] += angles[i] * n.z;
        }
    }

    m_groupNormals.resize(groups);
    std::vector<bool> cancelled;
    for (std::uint32_t g = 0; g < groups; ++g) {
        const float* sum = &sums[3 * static_cast<std::size_t>(g)];
        const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        SVertex& normal = m_groupNormals[g];
        // Too short to say a direction (normals that cancel leave rounding
        // dust): the corners keep their faces' normals.
        if (length > 1e-6f && std::isfinite(length)) {
            normal.set(sum[0] / length, sum[1] / length, sum[2] / length);
        } else {
            if (cancelled.empty()) cancelled.resize(groups, false);
            cancelled[g] = true;
            normal.set(0.0f, 0.0f, 0.0f);
        }
    }
    if (cancelled.empty()) return;
    for (std::size_t c = 0; c < cornerCount; ++c) {
        if (!cancelled[m_groupOfCorner[c]]) continue;
        m_groupOfCorner[c] = static_cast<std::uint32_t>(m_groupNormals.size());
        m_groupNormals.push_back(faceNormals[c / 3]);
    }
}
