// SPDX-License-Identifier: MIT
// PolygonTriangulator.h - splits one polygon of a mesh into triangles in its
// own plane, by ear clipping, so that a concave polygon covers exactly the
// area it encloses.
//
// The polygon's plane is given by its Newell normal (the sum over its edges
// of the cross products of their end points, M. E. Newell's method), which
// is exact for planar polygons and the least-squares plane for slightly bent
// ones. The corners are projected onto the coordinate plane most nearly
// parallel to it, and ears are cut there: an ear is a convex corner whose
// triangle holds no reflex corner (one at the very same point as a corner of
// the triangle does not count, so a ring cut open along a slit, whose slit
// corners come twice, is filled as a ring). Corners at the same point as the
// corner before them are left out; corners that lie on a straight line are
// dropped without a triangle. A polygon that has no ear left (it crosses
// itself) goes on with its first convex corner, so something is always
// drawn and the work stays bounded; one of more than MAX_CLIPPED_CORNERS
// corners is cut as a fan from its first corner, as GL draws a GL_POLYGON.
//
// The reflex corners, the only ones that can reach into an ear, are kept in
// a grid of about as many cells over the polygon's extent (and dropped as
// they turn convex), so that an ear is tested against the few near it, not
// against every corner, and the ears are cut round the polygon: for the
// polygons of real files ear clipping costs about n log n rather than n
// squared (10 MB of 2048-corner polygons took 12 s). The work of one
// polygon is bounded, WORK_PER_CORNER tests for each corner and doubling of
// corners; one that needs more (it crosses itself, or is shaped so that
// most ears reach across most of its reflex corners: a comb of thousands of
// teeth, a long spiral band) has the rest of it cut as a fan, whose area
// then differs from the polygon's.
#ifndef TESSALOOM_POLYGONTRIANGULATOR_H
#define TESSALOOM_POLYGONTRIANGULATOR_H

#include "Vertex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CPolygonTriangulator {
public:
    // Larger polygons (rare in real files) take the fan at once.
    static const std::size_t MAX_CLIPPED_CORNERS = 131072;
    static const std::uint64_t WORK_PER_CORNER = 32;

    // Appends the triangles of the polygon points[0..count) to triangles, as
    // positions in points, three a triangle, in the polygon's own winding.
    // Returns false, appending nothing, for a degenerate polygon: fewer than
    // three distinct corners, no area, or a coordinate that is not finite.
    // normal receives the polygon's unit normal (right-hand rule over the
    // corner order) when it returns true.
    bool triangulate(const SVertex* points, std::size_t count, std::vector<std::uint32_t>& triangles, SVertex& normal);

private:
    void clipEars(std::vector<std::uint32_t>& triangles, double sign);
    void fan(std::vector<std::uint32_t>& triangles, double sign) const;
    double turn(std::uint32_t a, std::uint32_t b, std::uint32_t c) const;
    bool blocksEar(std::uint32_t point, std::uint32_t a, std::uint32_t b, std::uint32_t c, double sign) const;
    void buildGrid(double sign);
    // Whether a reflex corner still in the ring lies in the ear (a, b, c);
    // every corner and cell looked at is taken from budget.
    bool earBlocked(std::uint32_t a, std::uint32_t b, std::uint32_t c, double sign, std::uint64_t& budget);
    // A corner of the grid is reflex no more (cut off, or turned convex).
    void dropReflex(std::uint32_t p);
    bool blocksAsReflex(std::uint32_t p, std::uint32_t a, std::uint32_t b, std::uint32_t c, double sign) const;
    // Scratch, kept from polygon to polygon so that a mesh of many
    // polygons allocates once.
    std::vector<std::uint32_t> m_ring; // positions in points of the corners kept
    std::vector<double> m_x;           // their projected coordinates, by place in m_ring
    std::vector<double> m_y;
    std::vector<std::uint32_t> m_previous;
    std::vector<std::uint32_t> m_next;
    std::vector<char> m_removed;            // by place: cut off the ring
    std::vector<char> m_reflex;             // by place: in the grid and still reflex
    std::vector<std::uint32_t> m_live;      // places that were reflex when last compacted
    std::size_t m_reflexLeft = 0;           // places with m_reflex set
    std::vector<std::uint32_t> m_cellStart; // the grid: cell k holds m_cellItems[m_cellStart[k] .. m_cellStart[k + 1])
    std::vector<std::uint32_t> m_cellItems; // places of the reflex corners
    std::size_t m_columns = 0;
    std::size_t m_rows = 0;
    double m_gridX = 0.0; // the grid's lower corner and cells per unit
    double m_gridY = 0.0;
    double m_cellsPerX = 0.0;
    double m_cellsPerY = 0.0;
};

#endif
