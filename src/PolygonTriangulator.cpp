// SPDX-License-Identifier: MIT
#include "PolygonTriangulator.h"

#include <algorithm>
#include <cmath>

const std::size_t CPolygonTriangulator::MAX_CLIPPED_CORNERS;
const std::uint64_t CPolygonTriangulator::WORK_PER_CORNER;

namespace {

bool samePoint(const SVertex& a, const SVertex& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

} // namespace

bool CPolygonTriangulator::triangulate(const SVertex* points, std::size_t count, std::vector<std::uint32_t>& triangles,
                                       SVertex& normal) {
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

void CPolygonTriangulator::buildGrid(double sign) {
    const std::uint32_t corners = static_cast<std::uint32_t>(m_ring.size());
    m_cellItems.clear();
    for (std::uint32_t p = 0; p < corners; ++p)
        if (sign * turn(p == 0 ? corners - 1 : p - 1, p, p + 1 == corners ? 0 : p + 1) <= 0.0) m_cellItems.push_back(p);
    double minX = m_x[0], maxX = m_x[0], minY = m_y[0], maxY = m_y[0];
    for (std::uint32_t p = 1; p < corners; ++p) {
        minX = std::min(minX, m_x[p]);
        maxX = std::max(maxX, m_x[p]);
        minY = std::min(minY, m_y[p]);
        maxY = std::max(maxY, m_y[p]);
    }
    // About one cell a reflex corner, square cells over the extent.
    const double width = maxX - minX;
    const double height = maxY - minY;
    const double cells = static_cast<double>(std::max<std::size_t>(m_cellItems.size(), 1));
    double side = std::sqrt(width * height / cells);
    if (!(side > 0.0) || !std::isfinite(side)) side = std::max(width, height) / cells;
    m_columns = width > 0.0 && side > 0.0 ? static_cast<std::size_t>(std::min(width / side, cells)) + 1 : 1;
    m_rows = height > 0.0 && side > 0.0 ? static_cast<std::size_t>(std::min(height / side, cells)) + 1 : 1;
    m_gridX = minX;
    m_gridY = minY;
    m_cellsPerX = width > 0.0 ? static_cast<double>(m_columns) / width : 0.0;
    m_cellsPerY = height > 0.0 ? static_cast<double>(m_rows) / height : 0.0;

    auto cellOf = [this](std::uint32_t p) {
        const std::size_t column = std::min(m_columns - 1, static_cast<std::size_t>((m_x[p] - m_gridX) * m_cellsPerX));
        const std::size_t row = std::min(m_rows - 1, static_cast<std::size_t>((m_y[p] - m_gridY) * m_cellsPerY));
        return row * m_columns + column;
    };
    m_cellStart.assign(m_columns * m_rows + 1, 0);
    for (std::uint32_t p : m_cellItems) ++m_cellStart[cellOf(p) + 1];
    for (std::size_t k = 0; k + 1 < m_cellStart.size(); ++k) m_cellStart[k + 1] += m_cellStart[k];
    std::vector<std::uint32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
    std::vector<std::uint32_t> items(m_cellItems.size());
    for (std::uint32_t p : m_cellItems) items[fill[cellOf(p)]++] = p;
    m_reflex.assign(corners, 0);
    for (std::uint32_t p : m_cellItems) m_reflex[p] = 1;
    m_live = m_cellItems;
    m_reflexLeft = m_cellItems.size();
    m_cellItems.swap(items);
}

void CPolygonTriangulator::dropReflex(std::uint32_t p) {
    if (!m_reflex[p]) return;
    m_reflex[p] = 0;
    --m_reflexLeft;
    // Compacted when most entries are stale, so that scanning it costs what
    // is left.
    if (m_live.size() > 2 * m_reflexLeft + 16) {
        std::size_t kept = 0;
        for (std::uint32_t q : m_live)
            if (m_reflex[q]) m_live[kept++] = q;
        m_live.resize(kept);
    }
}

bool CPolygonTriangulator::blocksAsReflex(std::uint32_t p, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                          double sign) const {
    if (p == a || p == b || p == c || m_removed[p] || !m_reflex[p]) return false;
    // Only a reflex (or straight) corner can reach into an ear.
    return sign * turn(m_previous[p], p, m_next[p]) <= 0.0 && blocksEar(p, a, b, c, sign);
}

bool CPolygonTriangulator::earBlocked(std::uint32_t a, std::uint32_t b, std::uint32_t c, double sign,
                                      std::uint64_t& budget) {
    if (m_reflexLeft == 0) return false;
    auto column = [this](double x) {
        const double at = (x - m_gridX) * m_cellsPerX;
        return at <= 0.0 ? std::size_t(0) : std::min(m_columns - 1, static_cast<std::size_t>(at));
    };
    auto row = [this](double y) {
        const double at = (y - m_gridY) * m_cellsPerY;
        return at <= 0.0 ? std::size_t(0) : std::min(m_rows - 1, static_cast<std::size_t>(at));
    };
    const std::size_t firstColumn = column(std::min(m_x[a], std::min(m_x[b], m_x[c])));
    const std::size_t lastColumn = column(std::max(m_x[a], std::max(m_x[b], m_x[c])));
    const std::size_t firstRow = row(std::min(m_y[a], std::min(m_y[b], m_y[c])));
    const std::size_t lastRow = row(std::max(m_y[a], std::max(m_y[b], m_y[c])));
    // A large ear (late in a convex rest) spans more cells than there are
    // reflex corners left: those are looked at instead.
    if ((lastRow - firstRow + 1) * (lastColumn - firstColumn + 1) > m_live.size()) {
        for (std::uint32_t p : m_live) {
            if (budget == 0) return true;
            --budget;
            if (blocksAsReflex(p, a, b, c, sign)) return true;
        }
        return false;
    }
    for (std::size_t r = firstRow; r <= lastRow; ++r) {
        for (std::size_t k = r * m_columns + firstColumn; k <= r * m_columns + lastColumn; ++k) {
            if (budget == 0) return true;
            --budget;
            for (std::uint32_t i = m_cellStart[k]; i < m_cellStart[k + 1]; ++i) {
                if (budget == 0) return true;
                --budget;
                if (blocksAsReflex(m_cellItems[i], a, b, c, sign)) return true;
            }
        }
    }
    return false;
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
    m_removed.assign(corners, 0);
    auto unlink = [&](std::uint32_t b) {
        const std::uint32_t a = m_previous[b];
        const std::uint32_t c = m_next[b];
        m_next[a] = c;
        m_previous[c] = a;
        m_removed[b] = 1;
        dropReflex(b);
        // Cutting b changes the corners at a and c; in a simple polygon a
        // reflex one may turn convex, never the other way.
        if (m_reflex[a] && sign * turn(m_previous[a], a, m_next[a]) > 0.0) dropReflex(a);
        if (m_reflex[c] && sign * turn(m_previous[c], c, m_next[c]) > 0.0) dropReflex(c);
    };
    buildGrid(sign);

    // Every corner and grid cell looked at counts: n log n, with room.
    std::uint64_t doublings = 1;
    while ((std::uint64_t(1) << doublings) < corners) ++doublings;
    std::uint64_t budget = WORK_PER_CORNER * corners * (doublings + 1) + 4096ull;
    std::uint32_t left = corners;
    std::uint32_t current = 0;
    std::uint32_t failures = 0; // corners tried since the last cut
    while (left > 3) {
        const std::uint32_t a = m_previous[current];
        const std::uint32_t c = m_next[current];
        const double t = sign * turn(a, current, c);
        if (budget == 0) break;
        --budget;
        const bool ear = t > 0.0 && !earBlocked(a, current, c, sign, budget);
        if (budget == 0) break;
        if (ear) {
            emit(a, current, c);
            unlink(current);
            --left;
            // On round the polygon, not back to a: cutting a convex stretch
            // ear after ear from one corner makes a fan of ever larger ears,
            // each tested against every reflex corner in its reach.
            current = m_next[c];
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
