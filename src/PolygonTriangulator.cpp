#include "PolygonTriangulator.h"

#include <cmath>

const std::size_t CPolygonTriangulator::MAX_CLIPPED_CORNERS;

namespace {

bool samePoint(const SVertex& a, const SVertex& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

} // namespace

bool CPolygonTriangulator::triangulate(const SVertex* points, std::size_t count,
                                       std::vector<std::uint32_t>& triangles, SVertex& normal) {
    m_ring.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (!m_ring.empty() && samePoint(points[m_ring.back()], points[i])) continue;
        m_ring.push_back(static_cast<std::uint32_t>(i));
    }
    while (m_ring.size() > 1 && samePoint(points[m_ring.back()], points[m_ring.front()])) m_ring.pop_back();
    const std::size_t corners = m_ring.size();
    if (corners < 3) return false;

    // Newell's normal, in double precision: twice the polygon's area
    // projected on each coordinate plane.
    double nx = 0.0, ny = 0.0, nz = 0.0;
    for (std::size_t i = 0; i < corners; ++i) {
        const SVertex& p = points[m_ring[i]];
        const SVertex& q = points[m_ring[i + 1 == corners ? 0 : i + 1]];
        nx += (static_cast<double>(p.y) - q.y) * (static_cast<double>(p.z) + q.z);
        ny += (static_cast<double>(p.z) - q.z) * (static_cast<double>(p.x) + q.x);
        nz += (static_cast<double>(p.x) - q.x) * (static_cast<double>(p.y) + q.y);
    }
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    normal.set(static_cast<float>(nx / length), static_cast<float>(ny / length), static_cast<float>(nz / length));

    const std::size_t first = triangles.size();
    if (corners == 3) {
        triangles.insert(triangles.end(), {m_ring[0], m_ring[1], m_ring[2]});
        return true;
    }

    // Project along the normal's largest component; the sign of that
    // component is the orientation of the projected polygon.
    const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    const int dropped = az >= ax && az >= ay ? 2 : (ay >= ax ? 1 : 0);
    const double sign = (dropped == 2 ? nz : dropped == 1 ? ny : nx) > 0.0 ? 1.0 : -1.0;
    m_x.resize(corners);
    m_y.resize(corners);
    for (std::size_t i = 0; i < corners; ++i) {
        const SVertex& p = points[m_ring[i]];
        m_x[i] = dropped == 0 ? p.y : p.x;
        m_y[i] = dropped == 2 ? p.y : p.z;
    }
    // Dropping y keeps (x, z), whose orientation is the reverse of the
    // normal's y component.
    const double orientation = dropped == 1 ? -sign : sign;

    if (corners > MAX_CLIPPED_CORNERS)
        fan(triangles, orientation);
    else
        clipEars(triangles, orientation);
    return triangles.size() != first;
}

// Twice the signed area of the projected triangle (a, b, c), places in m_ring.
double CPolygonTriangulator::turn(std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
    return (m_x[b] - m_x[a]) * (m_y[c] - m_y[a]) - (m_y[b] - m_y[a]) * (m_x[c] - m_x[a]);
}

// Whether the corner at place point lies in the triangle (a, b, c), edges
// included, without being at the same spot as one of its corners.
bool CPolygonTriangulator::blocksEar(std::uint32_t point, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                     double sign) const {
    auto at = [this](std::uint32_t p, std::uint32_t q) { return m_x[p] == m_x[q] && m_y[p] == m_y[q]; };
    if (at(point, a) || at(point, b) || at(point, c)) return false;
    return sign * turn(a, b, point) >= 0.0 && sign * turn(b, c, point) >= 0.0 && sign * turn(c, a, point) >= 0.0;
}

void CPolygonTriangulator::fan(std::vector<std::uint32_t>& triangles, double sign) const {
    for (std::size_t i = 1; i + 1 < m_ring.size(); ++i) {
        const std::uint32_t b = static_cast<std::uint32_t>(i);
        if (sign * turn(0, b, b + 1) == 0.0) continue;
        triangles.insert(triangles.end(), {m_ring[0], m_ring[i], m_ring[i + 1]});
    }
}

void CPolygonTriangulator::clipEars(std::vector<std::uint32_t>& triangles, double sign) {
    const std::uint32_t corners = static_cast<std::uint32_t>(m_ring.size());
    m_previous.resize(corners);
    m_next.resize(corners);
    for (std::uint32_t i = 0; i < corners; ++i) {
        m_previous[i] = i == 0 ? corners - 1 : i - 1;
        m_next[i] = i + 1 == corners ? 0 : i + 1;
    }
    auto emit = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        triangles.insert(triangles.end(), {m_ring[a], m_ring[b], m_ring[c]});
    };
    auto unlink = [&](std::uint32_t b) {
        m_next[m_previous[b]] = m_next[b];
        m_previous[m_next[b]] = m_previous[b];
    };

    // Every test of a corner against an ear counts; a polygon that crosses
    // itself could otherwise cost the cube of its corners.
    std::uint64_t budget = 16ull * corners * corners + 4096ull;
    std::uint32_t left = corners;
    std::uint32_t current = 0;
    std::uint32_t failures = 0; // corners tried since the last cut
    while (left > 3) {
        const std::uint32_t a = m_previous[current];
        const std::uint32_t c = m_next[current];
        const double t = sign * turn(a, current, c);
        bool ear = t > 0.0;
        if (ear) {
            for (std::uint32_t p = m_next[c]; p != a; p = m_next[p]) {
                if (budget == 0) break;
                --budget;
                // Only a reflex (or straight) corner can reach into an ear.
                if (sign * turn(m_previous[p], p, m_next[p]) <= 0.0 && blocksEar(p, a, current, c, sign)) {
                    ear = false;
                    break;
                }
            }
        }
        if (budget == 0) break;
        if (ear) {
            emit(a, current, c);
            unlink(current);
            --left;
            current = a; // the neighbours' shapes have changed
            failures = 0;
            continue;
        }
        if (t == 0.0) { // straight or folded back: no area to cut
            unlink(current);
            --left;
            current = a;
            failures = 0;
            continue;
        }
        current = c;
        if (++failures < left) continue;

        // No ear in a whole round: the polygon crosses itself. Cut its
        // first convex corner, so that the rest still gets drawn.
        std::uint32_t convex = current;
        for (std::uint32_t i = 0; i < left; ++i, convex = m_next[convex])
            if (sign * turn(m_previous[convex], convex, m_next[convex]) > 0.0) break;
        if (sign * turn(m_previous[convex], convex, m_next[convex]) <= 0.0) break; // nothing convex left
        emit(m_previous[convex], convex, m_next[convex]);
        current = m_previous[convex];
        unlink(convex);
        --left;
        failures = 0;
    }
    if (left == 3) {
        const std::uint32_t a = m_previous[current];
        const std::uint32_t c = m_next[current];
        if (sign * turn(a, current, c) > 0.0) emit(a, current, c);
        return;
    }
    // Out of budget, or nothing convex left: the rest as a fan.
    const std::uint32_t start = current;
    for (std::uint32_t b = m_next[start]; m_next[b] != start; b = m_next[b])
        if (sign * turn(start, b, m_next[b]) != 0.0) emit(start, b, m_next[b]);
}
